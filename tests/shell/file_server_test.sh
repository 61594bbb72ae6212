#!/usr/bin/env bash
# The file server over real HTTP (curl), on a free port: statuses, headers, bodies, ranges, the
# token and Host checks, which files it serves at all, streaming of a 2 GB file, and a port that
# is already taken; then raw requests curl cannot send and connection floods (file_server_probe.py).
#   file_server_test.sh <path of qeb_file_server_tool>
set -euo pipefail
TOOL=$1
PROBE="$(dirname "$0")/file_server_probe.py"
T=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$T"
}
trap cleanup EXIT

fails=0
check() {  # check <description> <expected> <actual>
  if [ "$2" == "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected [$2], got [$3]"; fails=$((fails + 1)); fi
}

# start_server <name> <port> [env...]: runs the tool with standard input held open by a FIFO;
# its process id is left in LAST_PID.
start_server() {
  local name=$1 port=$2; shift 2
  mkfifo "$T/$name.in"
  env "$@" "$TOOL" "$port" "$TOKEN" "qeb://localhost" --referenced="$T/refs" <"$T/$name.in" >"$T/$name.out" 2>&1 &
  PIDS+=($!)
  LAST_PID=$!
  exec {fd}>"$T/$name.in"
  for _ in $(seq 100); do
    grep -qE '^(PORT|BIND-FAILED)' "$T/$name.out" 2>/dev/null && break
    sleep 0.05
  done
}

TOKEN=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
mkdir -p "$T/files/dir" "$T/data"
head -c 100000 /dev/urandom >"$T/files/a.mp3"
cp "$T/files/a.mp3" "$T/files/A.MP3"
cp "$T/files/a.mp3" "$T/files/.mp3"
cp "$T/files/a.mp3" "$T/files/sp ace é.wav"
cp "$T/files/a.mp3" "$T/files/p+q.m4a"
: >"$T/files/empty.trm"
truncate -s 2G "$T/files/big.wav"
SIZE=$(stat -c %s "$T/files/a.mp3")
# What the transcripts name (the store's stand-in), and audio in the program's own folders.
for f in a.mp3 A.MP3 .mp3 "sp ace é.wav" p+q.m4a empty.trm big.wav dir; do echo "$T/files/$f"; done >"$T/refs"
head -c 100 /dev/urandom >"$T/files/unnamed.mp3"
mkdir -p "$T/data/.local/share/QebII/t1/channels" "$T/tmp/qeb_outputs"
cp "$T/files/a.mp3" "$T/data/.local/share/QebII/t1/channels/ch0.mp3"
cp "$T/files/a.mp3" "$T/tmp/qeb_outputs/out.wav"

start_server main 0 XDG_DATA_HOME="$T/data" HOME="$T/data" TMPDIR="$T/tmp"
SERVER_PID=$LAST_PID
PORT=$(sed -n 's/^PORT //p' "$T/main.out")
[ -n "$PORT" ] || { cat "$T/main.out"; exit 1; }
BASE="http://127.0.0.1:$PORT"

enc() {  # percent-encodes every byte but the unreserved ones
  local LC_ALL=C s=$1 out= c h i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in
      [a-zA-Z0-9.~_-]) out+=$c ;;
      *) printf -v h '%%%02X' "'$c"; out+=$h ;;
    esac
  done
  echo "$out"
}
# req <method> <url> [curl args...] -> status; headers in $T/h, body in $T/b
req() {
  local m=$1 u=$2; shift 2
  local head=()
  [ "$m" == HEAD ] && head=(-I) || head=(-X "$m")
  curl -s "${head[@]}" -D "$T/h" -o "$T/b" -w '%{http_code}' "$@" "$u" || true
}
hdr() { grep -i "^$1:" "$T/h" | head -1 | cut -d' ' -f2- | tr -d '\r'; }
files() { echo "$BASE/files?path=$(enc "$1")&token=$TOKEN"; }

check "GET status" 200 "$(req GET "$(files "$T/files/a.mp3")")"
check "GET body identical" same "$(cmp -s "$T/b" "$T/files/a.mp3" && echo same || echo differs)"
check "GET content type" audio/mpeg "$(hdr Content-Type)"
check "GET content length" "$SIZE" "$(hdr Content-Length)"
check "GET cache control" no-cache "$(hdr Cache-Control)"
check "GET allow-origin is the app origin" qeb://localhost "$(hdr Access-Control-Allow-Origin)"
check "GET allow-methods" "GET, HEAD, OPTIONS" "$(hdr Access-Control-Allow-Methods)"
check "GET allow-headers" "*" "$(hdr Access-Control-Allow-Headers)"
check "GET accept-ranges" bytes "$(hdr Accept-Ranges)"

req GET "$(files "$T/files/A.MP3")" >/dev/null
check "upper-case extension" audio/mpeg "$(hdr Content-Type)"
check "dot file has no extension: not audio" 404 "$(req GET "$(files "$T/files/.mp3")")"
check "spaces and non-ASCII, percent-encoded" 200 "$(req GET "$(files "$T/files/sp ace é.wav")")"
check "wav type" audio/wav "$(hdr Content-Type)"
check "+ reads as a space" 200 "$(req GET "$BASE/files?path=$(enc "$T/files/sp")+ace%20%C3%A9.wav&token=$TOKEN")"
check "%2B reads as +" 200 "$(req GET "$(files "$T/files/p+q.m4a")")"
check "empty file" "200 0" "$(req GET "$(files "$T/files/empty.trm")") $(hdr Content-Length)"
check "other query keys ignored" 200 "$(req GET "$(files "$T/files/a.mp3")&x=1")"

check "HEAD status" 200 "$(req HEAD "$(files "$T/files/a.mp3")")"
check "HEAD content length" "$SIZE" "$(hdr Content-Length)"
check "HEAD of a folder refused" 404 "$(req HEAD "$(files "$T/files/dir")")"
check "GET of a folder refused" "404 Not found" "$(req GET "$(files "$T/files/dir")") $(cat "$T/b")"
check "missing file" "404 Not found" "$(req GET "$(files "$T/files/nope.mp3")") $(cat "$T/b")"

# Only audio the pages have a reason to play; everything else looks missing.
check "a system file" "404 Not found" "$(req GET "$(files /etc/passwd)") $(cat "$T/b")"
check "a system file through .." 404 "$(req GET "$(files "$T/files/../../../../../../etc/passwd")")"
check "audio no transcript names" 404 "$(req GET "$(files "$T/files/unnamed.mp3")")"
check "a named file through .." 200 "$(req GET "$(files "$T/files/dir/../a.mp3")")"
check "audio in the data folder" 200 "$(req GET "$(files "$T/data/.local/share/QebII/t1/channels/ch0.mp3")")"
check "audio in the program's temporary folder" "200 audio/wav" \
  "$(req GET "$(files "$T/tmp/qeb_outputs/out.wav")") $(hdr Content-Type)"

check "empty path" "400 Invalid path" "$(req GET "$BASE/files?path=&token=$TOKEN") $(cat "$T/b")"
check "relative path" "400 Invalid path" "$(req GET "$(files audio/a.mp3)") $(cat "$T/b")"
check "refusal carries CORS" qeb://localhost "$(hdr Access-Control-Allow-Origin)"
check "no path" '400 Failed to deserialize query string: missing field `path`' \
  "$(req GET "$BASE/files?token=$TOKEN") $(cat "$T/b")"
check "query refusal without CORS" "" "$(hdr Access-Control-Allow-Origin)"
check "path twice" '400 Failed to deserialize query string: duplicate field `path`' \
  "$(req GET "$(files "$T/files/a.mp3")&path=/x") $(cat "$T/b")"

check "OPTIONS without query" 204 "$(req OPTIONS "$BASE/files")"
check "OPTIONS max age" 86400 "$(hdr Access-Control-Max-Age)"
check "OPTIONS allow-origin" qeb://localhost "$(hdr Access-Control-Allow-Origin)"
check "POST not allowed" 405 "$(req POST "$(files "$T/files/a.mp3")")"
check "405 names the methods" "GET, HEAD, OPTIONS" "$(hdr Allow)"
check "other path" "404 0" "$(req GET "$BASE/other?token=$TOKEN") $(stat -c %s "$T/b")"

check "range" 206 "$(req GET "$(files "$T/files/a.mp3")" -H 'Range: bytes=0-9')"
check "range content-range" "bytes 0-9/$SIZE" "$(hdr Content-Range)"
check "range body" same "$(cmp -s "$T/b" <(head -c 10 "$T/files/a.mp3") && echo same || echo differs)"
check "suffix range" "206 bytes $((SIZE - 5))-$((SIZE - 1))/$SIZE" \
  "$(req GET "$(files "$T/files/a.mp3")" -H 'Range: bytes=-5') $(hdr Content-Range)"
check "suffix range body" same "$(cmp -s "$T/b" <(tail -c 5 "$T/files/a.mp3") && echo same || echo differs)"
check "range past the end" "416 bytes */$SIZE" \
  "$(req GET "$(files "$T/files/a.mp3")" -H "Range: bytes=$SIZE-") $(hdr Content-Range)"

check "no token" 403 "$(req GET "$BASE/files?path=$(enc "$T/files/a.mp3")")"
# The last digit changed (one token in sixteen ends in "0" already).
WRONG_TOKEN=${TOKEN%?}$([ "${TOKEN: -1}" = 0 ] && echo 1 || echo 0)
check "wrong token" 403 "$(req GET "$BASE/files?path=$(enc "$T/files/a.mp3")&token=$WRONG_TOKEN")"
check "token twice" 403 "$(req GET "$(files "$T/files/a.mp3")&token=$TOKEN")"
check "HEAD without token" 403 "$(req HEAD "$BASE/files?path=$(enc "$T/files/a.mp3")")"
check "foreign Host" 403 "$(req GET "$(files "$T/files/a.mp3")" -H "Host: evil.example:$PORT")"
check "Host with another port" 403 "$(req GET "$(files "$T/files/a.mp3")" -H "Host: 127.0.0.1:1")"
check "Host localhost" 200 "$(req GET "$(files "$T/files/a.mp3")" -H "Host: localhost:$PORT")"

# Requests that must never reach a file: a NUL cutting the path short, a second Host header, a
# request line naming another host.
check "NUL in the path" "400 Invalid path" \
  "$(req GET "$BASE/files?path=$(enc "$T/files/a.mp3")%00.html&token=$TOKEN") $(cat "$T/b")"
OK_TARGET="/files?path=$(enc "$T/files/a.mp3")&token=$TOKEN"
check "raw request served" 200 \
  "$(python3 "$PROBE" status "$PORT" "GET $OK_TARGET HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\nConnection: close\r\n\r\n")"
check "foreign Host first, ours second" 403 \
  "$(python3 "$PROBE" status "$PORT" "GET $OK_TARGET HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1:$PORT\r\nConnection: close\r\n\r\n")"
check "our Host twice" 403 \
  "$(python3 "$PROBE" status "$PORT" "GET $OK_TARGET HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\nHost: 127.0.0.1:$PORT\r\nConnection: close\r\n\r\n")"
check "absolute-form request line" 400 \
  "$(python3 "$PROBE" status "$PORT" "GET http://other.example$OK_TARGET HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\nConnection: close\r\n\r\n")"
check "HTTP/1.0 without Host" 403 \
  "$(python3 "$PROBE" status "$PORT" "GET $OK_TARGET HTTP/1.0\r\n\r\n")"

# Idle and trickling connections: 1,100 connections that send nothing neither lock the page out
# nor stop the listener, and a request head must arrive within a few seconds.
check "answered beside 1,100 idle connections" 200 "$(python3 "$PROBE" flood "$PORT" 1100 "$OK_TARGET")"
check "answered once they are gone" 200 "$(req GET "$(files "$T/files/a.mp3")")"
check "a trickled request head is cut off" closed "$(python3 "$PROBE" trickle "$PORT")"

# Few file descriptors: the connection cap shrinks to fit, so a flood still leaves room.
mkfifo "$T/lowfd.in"
(ulimit -n 48; exec env XDG_DATA_HOME="$T/data" HOME="$T/data" "$TOOL" 0 "$TOKEN" "qeb://localhost" --referenced="$T/refs" <"$T/lowfd.in" >"$T/lowfd.out" 2>&1) &
PIDS+=($!)
exec {lowfd}>"$T/lowfd.in"
for _ in $(seq 100); do grep -q '^PORT' "$T/lowfd.out" 2>/dev/null && break; sleep 0.05; done
LOW_PORT=$(sed -n 's/^PORT //p' "$T/lowfd.out")
check "answered beside idle connections with few descriptors" 200 "$(python3 "$PROBE" flood "$LOW_PORT" 120 "$OK_TARGET")"

# Out of file descriptors altogether: accepting fails until some are free again, and then the
# listener carries on (it used to stop for good).
mkfifo "$T/hog.in"
(ulimit -n 64; exec env QEB_DEBUG= XDG_DATA_HOME="$T/hog" HOME="$T/hog" "$TOOL" 0 "$TOKEN" "qeb://localhost" --referenced="$T/refs" --hog-descriptors <"$T/hog.in" >"$T/hog.out" 2>&1) &
PIDS+=($!)
exec {hogfd}>"$T/hog.in"
for _ in $(seq 100); do grep -q '^HOGGED' "$T/hog.out" 2>/dev/null && break; sleep 0.05; done
HOG_PORT=$(sed -n 's/^PORT //p' "$T/hog.out")
python3 "$PROBE" status "$HOG_PORT" "GET $OK_TARGET HTTP/1.1\r\nHost: 127.0.0.1:$HOG_PORT\r\nConnection: close\r\n\r\n" >"$T/hog.status" &
PIDS+=($!)
HOG_LOG="$T/hog/com.qebii.app/logs/QEB-II.log"
for _ in $(seq 100); do grep -q 'cannot accept a connection' "$HOG_LOG" 2>/dev/null && break; sleep 0.05; done
check "a failed accept is logged" 1 "$(grep -c 'file server cannot accept a connection: .*; retrying' "$HOG_LOG" || true)"
echo release >&$hogfd
for _ in $(seq 200); do [ -s "$T/hog.status" ] && break; sleep 0.05; done
check "the request waiting meanwhile is answered" 200 "$(cat "$T/hog.status")"
check "and the next one" 200 "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$HOG_PORT$OK_TARGET" || true)"

# A 2 GB file streams through without being held in memory.
hwm() { awk '/^VmHWM/ {print $2}' "/proc/$SERVER_PID/status"; }
before=$(hwm)
got=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "$(files "$T/files/big.wav")")
after=$(hwm)
check "2 GB file served whole" "200 $((2 * 1024 * 1024 * 1024))" "$got"
check "2 GB file served in bounded memory" yes "$([ $((after - before)) -lt 200000 ] && echo yes || echo "no: +$((after - before)) kB")"

# Port taken (another window of the program, or any other process): the second server listens
# on a free port instead, and its Host check follows the port it has.
start_server taken "$PORT" QEB_DEBUG= XDG_DATA_HOME="$T/data" HOME="$T/data"
TAKEN_PORT=$(sed -n 's/^PORT //p' "$T/taken.out")
check "taken port: another one bound" yes "$([ -n "$TAKEN_PORT" ] && [ "$TAKEN_PORT" != "$PORT" ] && echo yes || cat "$T/taken.out")"
check "fallback logged" 1 "$(grep -c "local file server port $PORT unavailable (Address already in use (os error 98)); using a free port" "$T/data/com.qebii.app/logs/QEB-II.log")"
check "second server serves on its own port" 200 \
  "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$TAKEN_PORT/files?path=$(enc "$T/files/a.mp3")&token=$TOKEN" || true)"
check "second server's Host check follows its port" 403 \
  "$(curl -s -o /dev/null -w '%{http_code}' -H "Host: 127.0.0.1:$PORT" "http://127.0.0.1:$TAKEN_PORT/files?path=$(enc "$T/files/a.mp3")&token=$TOKEN" || true)"
check "first server still serves" 200 "$(req GET "$(files "$T/files/a.mp3")")"

[ "$fails" -eq 0 ] || { echo "$fails check(s) failed"; exit 1; }
