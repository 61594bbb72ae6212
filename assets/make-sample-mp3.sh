#!/usr/bin/env bash
# Builds the audio of the built-in sample transcript: a synthetic voice reading the sample's six
# words, as MPEG-1 layer III, 32 kHz, mono, 96 kbit/s, 5.1 s, with a small ID3 v2.4 tag.
# Generated at build time so no recording from outside the project is ever carried.
# Usage: make-sample-mp3.sh OUTPUT.mp3
set -euo pipefail
out=${1:?usage: make-sample-mp3.sh OUTPUT.mp3}
for tool in espeak-ng ffmpeg; do
  command -v "$tool" >/dev/null || { echo "make-sample-mp3: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Words and pauses roughly follow the sample transcript's timings (0.1 s to 3.5 s).
espeak-ng -v en-us -s 150 -w "$work/speech.wav" \
  "Browser sample. Four channels. Waveforms overlay." </dev/null
# Bit-exact flags keep the bytes identical from build to build, so the embedded assets only
# change when this script does.
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/speech.wav" \
  -af "adelay=100|100,apad=whole_dur=5.1,atrim=duration=5.1" \
  -ar 32000 -ac 1 -c:a libmp3lame -b:a 96k \
  -fflags +bitexact -flags:a +bitexact -map_metadata -1 \
  -id3v2_version 4 -metadata title="QEB-II proofreader sample" \
  "$work/sample.mp3"
mv "$work/sample.mp3" "$out"
