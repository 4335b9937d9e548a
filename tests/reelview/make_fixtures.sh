#!/bin/sh
# Makes the player tests' recordings from a conformance stream: four that
# overlap in time (start times 5 s apart, 25 frames per second, 20.4 s long),
# sixteen for the sixteen panels, a 10 MB one for the stream feeding, one with
# the recording's bytes cut short, and files that are not recordings at all.
set -eu
sdvtool=$1
data=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
cd "$out"
# 30 copies of a 17-picture stream: 510 pictures, 20.4 s at 25 per second.
for i in $(seq 30); do cat "$data/BA1_Sony_D.jsv"; done >long.264
# The first has sound (G.711 A-law), for the volume and sound button checks.
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=21" -ac 1 -c:a pcm_s16le tone.wav
"$sdvtool" make long.264 -o sync0.sdv --size 176x144 --fps 25 --audio tone.wav --codec 1 \
    --time "2026-03-01 12:00:00" >/dev/null
for i in 1 2 3; do
    "$sdvtool" make long.264 -o "sync$i.sdv" --size 176x144 --fps 25 --time "2026-03-01 12:00:$((i * 5))" >/dev/null
done
for i in $(seq 0 15); do cp "sync$((i % 4)).sdv" "panel$i.sdv"; done
"$sdvtool" make "$data/BA1_Sony_D.jsv" -o short.sdv --size 176x144 --fps 25 >/dev/null
# A stream file of 10 MB for the feeding's pace: four 2 MiB pushes take a
# stream player's queue past three quarters of its 10 MB.
for i in $(seq 6); do cat long.264; done >big.264
"$sdvtool" make big.264 -o big.sdv --size 176x144 --fps 25 >/dev/null
rm -f big.264
printf 'this is not a recording\n' >notrec.sdv
head -c 176 sync0.sdv >truncated.sdv
# A raw I420 file of three 176x144 pictures for the YUV player.
"$sdvtool" decode "$data/BA1_Sony_D.jsv" -o pictures.yuv >/dev/null
head -c $((176 * 144 * 3 / 2 * 3)) pictures.yuv >three.yuv
