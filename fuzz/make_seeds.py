#!/usr/bin/env python3
"""Writes the small seed corpora under fuzz/corpus/ (the command seeds come from the command
table itself: fuzz_seed_commands). Run from anywhere; existing seeds are replaced."""
import glob
import io
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write_set(target, items):
    folder = os.path.join(CORPUS, target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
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
