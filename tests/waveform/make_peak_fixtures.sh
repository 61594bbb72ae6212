#!/bin/sh
# The recordings of the peak tests, written into the folder given as the only argument: the
# shared audio fixtures plus
#   levels4.wav      10 s, 16 kHz, s16, 4 channels peaking at +-0.5, +-0.25, 0 and a flat -0.75
#   video_first.mp4  2 s: a video track first, then the audio track
#   noise.mp3        12 s stereo pink noise (MP3, 44.1 kHz)
#   noise.flac       12 s stereo pink noise (FLAC, 48 kHz, s16)
#   noise.m4a        12 s mono pink noise (AAC in MP4)
# The noise has fixed seeds: the damaged-file tests must see the same bytes on every run.
set -eu
out=${1:?usage: make_peak_fixtures.sh <folder>}
here=$(cd "$(dirname "$0")" && pwd)
sh "$here/../fixtures/audio/make_audio_fixtures.sh" "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*440*t)|0|-0.75+0*t:s=16000:d=10" -c:a pcm_s16le levels4.wav
ff -f lavfi -i "testsrc=size=64x48:rate=5:duration=2" -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" \
   -map 0:v -map 1:a -c:v mpeg4 -c:a aac video_first.mp4
ff -f lavfi -i "anoisesrc=d=12:c=pink:r=44100:a=0.3:seed=11" -ac 2 -c:a libmp3lame -b:a 128k noise.mp3
ff -f lavfi -i "anoisesrc=d=12:c=pink:r=48000:a=0.3:seed=12" -ac 2 -c:a flac -sample_fmt s16 noise.flac
ff -f lavfi -i "anoisesrc=d=12:c=pink:r=44100:a=0.3:seed=13" -ac 1 -c:a aac noise.m4a
