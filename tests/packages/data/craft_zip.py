#!/usr/bin/env python3
"""Writes a ZIP archive byte by byte from a JSON description on standard input, for archives no
common tool makes: zstd entries, symbolic-link entries, lying sizes, names without the UTF-8 flag.

{"out": "x.zip", "entries": [{"name": "a.txt", "text": "hi", "method": 8,
  "symlink": false, "declared_size": null, "utf8_flag": null, "name_hex": null, "flip_byte": null}]}
"""
import bz2
import json
import struct
import subprocess
import sys
import zlib


def compress(data, method):
    if method == 0:
        return data
    if method == 8:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush()
    if method == 12:
        return bz2.compress(data)
    if method == 93:
        return subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout
    raise ValueError(method)


def main():
    spec = json.load(sys.stdin)
    out = bytearray()
    central = bytearray()
    for e in spec["entries"]:
        name = bytes.fromhex(e["name_hex"]) if e.get("name_hex") else e["name"].encode("utf-8")
        data = bytes.fromhex(e["hex"]) if "hex" in e else e.get("text", "").encode("utf-8")
        method = e.get("method", 8)
        comp = bytearray(compress(data, method))
        if e.get("flip_byte") is not None and comp:
            comp[e["flip_byte"]] ^= 0xFF
        crc = zlib.crc32(data) & 0xFFFFFFFF
        size = e.get("declared_size") if e.get("declared_size") is not None else len(data)
        flags = 0x0800 if e.get("utf8_flag", not name.isascii()) else 0
        extra = b""
        usize_field = size
        if size > 0xFFFFFFFF:
            usize_field = 0xFFFFFFFF
            extra = struct.pack("<HHQ", 1, 8, size)
        need = 63 if method == 93 else (46 if method == 12 else 20)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, need, flags, method, 0, 0x21, crc, len(comp),
                           usize_field, len(name), len(extra)) + name + extra + comp
        mode = 0o120777 if e.get("symlink") else 0o100644
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 63, need, flags, method, 0, 0x21,
                               crc, len(comp), usize_field, len(name), len(extra), 0, 0, 0, mode << 16,
                               offset) + name + extra
    cd_offset = len(out)
    out += central
    n = len(spec["entries"])
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(central), cd_offset, 0)
    with open(spec["out"], "wb") as f:
        f.write(out)


main()
