#!/usr/bin/env python3
"""Writes the small seed corpora under fuzz/corpus/ (the command seeds come from the command
table itself: fuzz_seed_commands). Run from anywhere; the seeds written here are replaced, seeds
added by hand (inputs that once found a fault) are kept."""
import glob
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
# The tests' byte-by-byte ZIP writer: zstd entries, links, lying sizes, unflagged names.
CRAFT_ZIP = os.path.join(HERE, "..", "tests", "packages", "data", "craft_zip.py")


def write_set(target, items):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in items:
        if isinstance(data, str):
            data = data.encode("utf-8")
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def json_seeds():
    return [
        ("literals", '[null,true,false]'),
        ("numbers", '[0,-0,1.5,-2.5e-3,1E+2,18446744073709551615,-9223372036854775808,'
                    '18446744073709551616,1e308,1e-400,0.1,123456789012345678901234567890]'),
        ("strings", r'["plain","esc \" \\ \/ \b \f \n \r \t","\u00e9\u4e2d\ud83d\ude00","Grüße",""]'),
        ("object", '{"id":"t1","words":[{"word":"Good","start":0.5,"end":1.0}],"meta":{"judge":"J"},"n":null}'),
        ("nested", '[[[[{"a":[{"b":[[]]}]}]]]]'),
        ("spaced", ' \n\t{ "a" : [ 1 , 2 ] ,\r\n "b" : { } }\n'),
        ("duplicate", '{"k":1,"k":2}'),
        ("scalar", '"only a string"'),
    ]


def record_seeds():
    speaker = {"name": "Clerk", "channel": 2, "offsets": [0.5, 1.25], "role": "clerk"}
    hearing = {"id": -7, "room": 4294967295, "bytes": 18446744073709551615, "sealed": True, "gain": 0.5,
               "presiding": {"name": "J", "role": "judge"}, "speakers": [speaker, ["W", None, [], "witness"]],
               "note": None, "extra": {"any": [1, "x"]}, "tags": ["a", None]}
    return [
        ("hearing", json.dumps(hearing)),
        ("hearing_array", json.dumps([1, 2, 3, False, 1.5, None, [], "n", None, None])),
        ("section", json.dumps({"title": "A", "children": [{"title": "B", "children": [{"title": "C"}]}]})),
        ("speakers", json.dumps([speaker, speaker])),
        ("scalars", json.dumps([2147483648, -2147483649, 4294967296, 1e39, "judge", "bailiff"])),
        ("wrong", json.dumps({"id": 1.0, "room": -1, "speakers": {}, "tags": [1]})),
    ]


def fls_seeds():
    desc = ("<session><location room=\"3\">  Court 5  </location><date>2024-03-01</date>"
            "<description>\nMagistrate J Smith\r\nPros Sgt Brown\n  CO Jane Doe\nMON Bob\n</description>\n"
            "<note><time>10:01</time><text>Seq 1 theft charge</text></note>\n"
            "<note><time>10:05</time><text>Matter: 123/2024</text></note>\n"
            "<note><text>charge about the matter</text></note></session>\n")
    return [
        ("session", desc),
        ("dateline", "<dateline>Mon</dateline><date>Tue</date><date\nkind=\"x\">  2024 \n</date>"),
        ("unicode", "<location>\u3000Gericht Grüße\u00a0</location><description>Clerk: Ann\nCOURT CO-ORDINATOR</description>"),
        ("open_only", "<note><text>Seq A</text>\n<note><text>Seq B</text></note><date>open only"),
        ("named", "witness\0<witness a=1>Jones</witness><witness>"),
    ]


def package(entries, compression=zipfile.ZIP_STORED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression) as z:
        for name, data in entries:
            # A fixed time stamp keeps the seeds the same from one run to the next.
            info = zipfile.ZipInfo(name, date_time=(2024, 3, 1, 10, 0, 0))
            info.compress_type = compression
            z.writestr(info, data)
    return buf.getvalue()


def crafted(entries):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "c.zip")
        subprocess.run([sys.executable, CRAFT_ZIP], input=json.dumps({"out": out, "entries": entries}).encode(),
                       check=True)
        with open(out, "rb") as f:
            return f.read()


class _Unseekable(io.RawIOBase):
    """A sink zipfile cannot seek back in, so it writes data descriptors after each entry."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def streamed_package(entries):
    sink = _Unseekable()
    with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            with z.open(zipfile.ZipInfo(name, date_time=(2024, 3, 1, 10, 0, 0)), "w") as w:
                w.write(data.encode() if isinstance(data, str) else data)
    return bytes(sink.data)


def zip64_package(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 3, 1, 10, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with z.open(info, "w", force_zip64=True) as w:
                w.write(data.encode() if isinstance(data, str) else data)
    return buf.getvalue()


def encrypted_flag(archive, entry_index=0):
    """Sets the encryption bit of one entry in its local and central headers."""
    data = bytearray(archive)
    for sig, flag_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = -1
        for _ in range(entry_index + 1):
            at = data.find(sig, at + 1)
        flags = struct.unpack_from("<H", data, at + flag_at)[0]
        struct.pack_into("<H", data, at + flag_at, flags | 1)
    return bytes(data)


def package_seeds():
    manifest = {"kind": "qeb-package", "version": 1, "createdAt": "2024-03-01T10:00:00Z",
                "primaryAudioOriginalPath": "/e/hearing.wav",
                "assets": [{"originalPath": "/e/hearing.wav", "entryPath": "audio/000_hearing.wav",
                            "fileName": "hearing.wav"}]}
    payload = {"version": 2, "audioPath": "/e/hearing.wav",
               "words": [{"word": "Good", "start": 0.5, "end": 1.0, "speaker": "A"}, {"word": "morning"}],
               "paragraphs": [{"speaker": "A", "text": "Good morning"}],
               "caseMetadata": {"judge": "J", "defendant": "D"}, "scheduledStartAt": None, "duration": 12.5,
               "selectionHistory": [], "checkpoints": None, "stepResults": [{"step": 1}], "status": "COMPLETED",
               "reviewerStatus": "R", "progressPercent": 100.0,
               "channelFiles": {"channelPaths": ["/e/ch1.wav"]}, "activityAnalysis": None,
               "audioChunks": [{"channelIndex": 0, "chunkIndex": 0, "filePath": "/e/c0.wav", "globalStartSec": 0.0,
                                "globalEndSec": 1.0, "durationSec": 1.0, "sourceFile": None},
                               [1, 0, "/e/c1.wav", 1.0, 2.0, 1.0, "/e/hearing.wav"]],
               "waveformPeaks": {"bins": 2, "duration": None, "min": [-0.5, None], "max": [0.25, 1.0]},
               "channelPeaks": {"0": {"bins": 2}}}
    wav = b"RIFF$\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\0\0\0\0"
    docs = [("manifest.json", json.dumps(manifest, indent=2)), ("transcript.json", json.dumps(payload, indent=2))]
    return [
        ("manifest_doc", docs[0][1]),
        ("payload_doc", docs[1][1]),
        ("payload_small", '{"version":2,"words":[],"waveformPeaks":[1,0.5,[0.0],[null]],"audioChunks":[]}'),
        ("stored", package([("audio/000_hearing.wav", wav)] + docs)),
        ("deflated", package([("audio/000_hearing.wav", wav * 4)] + docs, zipfile.ZIP_DEFLATED)),
        ("bzip2", package(docs, zipfile.ZIP_BZIP2)),
        ("minimal", package([("manifest.json", '{"kind":"qeb-package","version":1,"createdAt":"","assets":[]}'),
                             ("transcript.json", '{"audioPath":"/e/a.wav"}')])),
        ("folders", package([("audio/", b""), ("manifest.json", "[\"qeb-package\",1,\"\",null,[]]"),
                             ("transcript.json", "{}"), ("transcript.json", "[]")])),
        # What the reader must hold to account: sizes, links, damage, encryption, names, layouts.
        ("zstd", crafted([{"name": "audio/000_hearing.wav", "hex": (wav * 8).hex(), "method": 93},
                          {"name": docs[0][0], "text": docs[0][1], "method": 93},
                          {"name": docs[1][0], "text": docs[1][1], "method": 8}])),
        ("names", crafted([{"name": "audio/000_Grüße.wav", "hex": wav.hex(), "method": 0},
                           {"name_hex": "617564696f2f3030315f81612e776176", "hex": wav.hex(), "method": 0,
                            "utf8_flag": False},
                           {"name": "Manifest.json", "text": "{}", "method": 0}] +
                          [{"name": n, "text": t} for n, t in docs])),
        ("lying_sizes", crafted([{"name": "audio/000_hearing.wav", "hex": wav.hex(), "declared_size": 10000000000},
                                 {"name": "audio/001_short.wav", "hex": (wav * 4).hex(), "declared_size": 20},
                                 {"name": docs[0][0], "text": docs[0][1], "method": 0},
                                 {"name": docs[1][0], "text": docs[1][1], "declared_size": 3}])),
        ("link_and_damage", crafted([{"name": "audio/000_hearing.wav", "text": "/etc/passwd", "symlink": True},
                                     {"name": "audio/001_x.wav", "hex": wav.hex(), "method": 0, "flip_byte": 5},
                                     {"name": docs[0][0], "text": docs[0][1], "method": 0},
                                     {"name": docs[1][0], "text": docs[1][1], "method": 0}])),
        ("encrypted", encrypted_flag(package([("audio/000_hearing.wav", wav)] + docs))),
        ("descriptors", streamed_package([("audio/000_hearing.wav", wav)] + docs)),
        ("zip64", zip64_package([("audio/000_hearing.wav", wav)] + docs)),
        # Bytes before the archive (as a self-extracting archive has) and a comment after it.
        ("prefixed", b"#!/bin/sh\nexit 0\n" + package([("audio/000_hearing.wav", wav)] + docs) + b""),
        ("many_of_one_name", package(docs + [("audio/a.wav", bytes([i])) for i in range(200)])),
    ]

AI_TOKEN = "r8_FuzzToken0123456789abcdefABCDEF01"  # as fuzz/ai_reply.cpp sends it
CLOUD_KEY = "kv_FuzzCloudKey_0123456789abcdefXYZ"  # as fuzz/cloud_reply.cpp sends it


def u_escaped(text):
    return "".join("\\u%04x" % ord(c) for c in text)


def ai_reply_seeds():
    t = AI_TOKEN
    ok, err = b"\x00", b"\x08"  # statuses 200 and 500
    return [
        ("prediction", ok + json.dumps({"id": "p1", "status": "starting", "output": None, "error": None,
                                         "created_at": "2026-01-01T00:00:00Z"}).encode()),
        ("id_escaped", ok + ('{"id":"%s","status":"succeeded","output":{"segments":[]}}' % u_escaped(t)).encode()),
        ("error_plain", ok + ('{"id":"p","status":"failed","error":"token %s"}' % t).encode()),
        ("output_split", ok + ('{"status":"succeeded","output":["%s","%s"]}' % (t[:10], t[10:])).encode()),
        ("output_mixed", ok + ('{"status":"succeeded","output":"a %s\\/b","metrics":{"k":"%s"}}'
                               % (u_escaped(t[:5]) + t[5:], t)).encode()),
        ("status_body", err + ('{"detail":"bad token %s"}' % u_escaped(t)).encode()),
        ("not_json", err + ("<html>%s</html>" % t).encode()),
    ]


def cloud_reply_seeds():
    k = CLOUD_KEY
    ok, unauthorized, err = b"\x00", b"\x04", b"\x08"  # statuses 200, 401 and 500
    return [
        ("status", ok + json.dumps({"ok": True, "account": {"email": "a@b.c", "echo": k}}).encode()),
        ("status_escaped", ok + ('{"ok":true,"k":"%s","%s":1}' % (u_escaped(k), k)).encode()),
        ("server_error", err + ('{"error":"bad key %s","message":"%s"}' % (u_escaped(k), k[:8])).encode()),
        ("server_text", err + ("plain text with %s" % k).encode()),
        ("unauthorized", unauthorized + b'{"error":"unauthorized"}'),
        ("link", ok + b'{"code":"QK7-M2PD","pollUrl":"/api/auth/desktop/poll?code=QK7-M2PD","expiresAt":"E"}'),
        ("poll", ok + b'["approved","k"]'),
    ]


def main():
    # Doubled names are what some seeds are for.
    warnings.filterwarnings("ignore", "Duplicate name")
    write_set("json_reader", json_seeds())
    write_set("record_reader", record_seeds())
    write_set("fls_parser", fls_seeds())
    write_set("package_reader", package_seeds())
    write_set("ai_reply", ai_reply_seeds())
    write_set("cloud_reply", cloud_reply_seeds())
    tool = sys.argv[1] if len(sys.argv) > 1 else None
    if tool:
        folder = os.path.join(CORPUS, "command_args")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        dict_path = os.path.join(HERE, "command_args.dict")
        subprocess.run([tool, folder, dict_path], check=True)
        # Field names of the records the owners' argument readers take.
        fields = set()
        for path in glob.glob(os.path.join(HERE, "..", "src", "*", "*.cpp")):
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            fields.update(re.findall(r'field\("(\w+)"', text))
            fields.update(re.findall(r'\{"(\w+)", (?:true|false),', text))
        with open(dict_path, "a") as f:
            f.write("# Record field names (from the readers in src/).\n")
            for name in sorted(fields):
                f.write('"\\"%s\\""\n' % name)


if __name__ == "__main__":
    main()
