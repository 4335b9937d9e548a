#!/bin/sh
# Makes the converter tests' recordings and media files from the conformance
# streams: video only, with G.711 A-law and mu-law audio (Header Modes 21 and 31),
# with every other voice codec one after another, with A-law then mu-law, with B
# pictures, MPEG-4 with compact frame headers (Mode 11), a longer one, and an MP4 file
# with AAC audio.
set -eu
sdvtool=$1
data=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=3" -ac 1 -c:a pcm_s16le tone.wav
"$sdvtool" make "$data/BA1_Sony_D.jsv" -o v21.sdv --size 176x144 --fps 25 >/dev/null
"$sdvtool" make "$data/BA1_Sony_D.jsv" -o a21.sdv --size 176x144 --fps 25 --audio tone.wav --codec 1 >/dev/null
"$sdvtool" make "$data/BA1_Sony_D.jsv" -o u31.sdv --size 176x144 --fps 15 --mode 31 --audio tone.wav --codec 2 >/dev/null
"$sdvtool" make "$data/Cisco_Men_whisper_640x320_CABAC_Bframe_9.264" -o b21.sdv --size 640x320 >/dev/null
"$sdvtool" make "$data/LS_SVA_D.264" -o long21.sdv --size 176x144 --fps 30 >/dev/null
# Segments of 17 frames with running frame numbers, each with its own codec.
joined() {
    name=$1
    shift
    start=1
    cp v21.sdv "$name"
    truncate -s 88 "$name"
    : >"${name%.sdv}.264"  # the same pictures as a plain stream, for comparison
    for codec in "$@"; do
        cat "$data/BA1_Sony_D.jsv" >>"${name%.sdv}.264"
        "$sdvtool" make "$data/BA1_Sony_D.jsv" -o part.sdv --size 176x144 --fps 25 --start $start \
            --audio tone.wav --codec "$codec" >/dev/null
        tail -c +89 part.sdv >>"$name"
        start=$((start + 17))
    done
    rm part.sdv
}
joined voices.sdv 3 4 7 21 35 38
joined mixed.sdv 1 2
ff -f lavfi -i testsrc=size=176x144:rate=25:duration=2 -c:v mpeg4 -g 12 -q:v 6 -f m4v m.m4v
"$sdvtool" make m.m4v -o m11.sdv --size 176x144 --mode 11 --title "MPEG-4 RECORDING" >/dev/null
ff -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i "sine=frequency=300:sample_rate=44100:duration=2" \
    -c:v libx264 -preset ultrafast -bf 2 -g 25 -c:a aac -shortest src.mp4
echo "fixtures made in $out"
