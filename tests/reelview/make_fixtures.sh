#!/bin/sh
# Makes the player tests' recordings from a conformance stream: four that
# overlap in time (start times 5 s apart, 25 frames per second), sixteen for
# the sixteen panels, one with the recording's bytes cut short, and files that
# are not recordings at all.
set -eu
sdvtool=$1
data=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
cd "$out"
for i in 0 1 2 3; do
    "$sdvtool" make "$data/LS_SVA_D.264" -o "sync$i.sdv" --size 176x144 --fps 25 \
        --time "2026-03-01 12:00:$((i * 5))" >/dev/null
done
for i in $(seq 0 15); do cp "sync$((i % 4)).sdv" "panel$i.sdv"; done
"$sdvtool" make "$data/BA1_Sony_D.jsv" -o short.sdv --size 176x144 --fps 25 >/dev/null
printf 'this is not a recording\n' >notrec.sdv
head -c 176 sync0.sdv >truncated.sdv
# A raw I420 file of three 176x144 pictures for the YUV player.
"$sdvtool" decode "$data/BA1_Sony_D.jsv" -o pictures.yuv >/dev/null
head -c $((176 * 144 * 3 / 2 * 3)) pictures.yuv >three.yuv
