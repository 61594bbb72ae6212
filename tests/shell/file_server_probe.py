#!/usr/bin/env python3
"""Raw-socket probes of the file server, for what curl cannot send or hold:
  status <port> <request>            sends the request (\\r\\n written as such) and prints the status
  flood <port> <count> <target>      holds <count> idle connections (no bytes sent), then prints
                                     the status of one valid GET of <target>, then closes them all
  trickle <port>                     sends a request head one byte a second; prints "closed" when
                                     the server ends the connection first, else "open"
Every loop and wait is bounded.
"""
import resource
import socket
import sys
import time


def status_of(sock, request, timeout=10.0):
    sock.settimeout(timeout)
    sock.sendall(request)
    data = b""
    deadline = time.monotonic() + timeout
    while b"\r\n" not in data and time.monotonic() < deadline:
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    line = data.split(b"\r\n", 1)[0].split()
    return line[1].decode() if len(line) > 1 else "none"


def connect(port, timeout=10.0):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


def get(port, target):
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % (target, port)).encode()


def main():
    cmd, port = sys.argv[1], int(sys.argv[2])
    if cmd == "status":
        request = sys.argv[3].encode("latin-1").decode("unicode_escape").encode("latin-1")
        with connect(port) as s:
            print(status_of(s, request))
    elif cmd == "flood":
        count, target = int(sys.argv[3]), sys.argv[4]
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        want = min(hard, count + 64) if hard != resource.RLIM_INFINITY else count + 64
        if soft < want:
            resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
        idle, failed = [], 0
        for _ in range(count):
            try:
                idle.append(connect(port, timeout=5.0))
            except OSError:
                failed += 1
        try:
            with connect(port) as s:
                result = status_of(s, get(port, target))
        except OSError as e:
            result = "error %s" % e.__class__.__name__
        for s in idle:
            s.close()
        print(result)
        sys.stderr.write("held %d idle connections, %d failed to connect\n" % (len(idle), failed))
    elif cmd == "trickle":
        head = get(port, "/files")
        with connect(port) as s:
            s.settimeout(1.0)
            for i in range(len(head)):
                try:
                    s.send(head[i:i + 1])
                    if s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b"":
                        print("closed")
                        return
                except BlockingIOError:
                    pass
                except OSError:
                    print("closed")
                    return
                if i >= 15:
                    print("open")
                    return
                time.sleep(1.0)
            print("open")
    else:
        sys.exit("unknown probe " + cmd)


if __name__ == "__main__":
    main()
