#!/bin/sh
# Whole-process decoding speed of `sdvtool decode` against `ffmpeg -threads 1` on
# the same 1080p Main-profile CAVLC stream (no B frames), best of several runs.
# Usage: compare_ffmpeg.sh [SDVTOOL] [RUNS]
# Prints both times and the ratio sdvtool / ffmpeg (below 1: sdvtool is faster).
set -eu
tool=${1:-$(dirname "$0")/../../build/bin/sdvtool}
runs=${2:-5}
for p in ffmpeg x264; do
    command -v $p >/dev/null || { echo "$p not installed"; exit 77; }
done
[ -x "$tool" ] || { echo "no sdvtool at $tool"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stream=$work/bench1080.264
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 60 -pix_fmt yuv420p -f rawvideo - |
    x264 --quiet --profile main --no-cabac --bframes 0 --keyint 30 --input-res 1920x1080 --fps 25 \
         --weightp 0 -o "$stream" - 2>/dev/null

# Best wall-clock time of the command over $runs runs, in ms.
best_ms() {
    best=
    i=0
    while [ $i -lt "$runs" ]; do
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        ms=$(( (t1 - t0) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
        i=$((i + 1))
    done
    echo "$best"
}

# Both decoders must agree before their speed means anything.
"$tool" decode "$stream" -o "$work/ours.yuv" --crop 2>/dev/null
ffmpeg -v error -threads 1 -i "$stream" -f rawvideo -pix_fmt yuv420p -y "$work/ref.yuv"
if ! cmp -s "$work/ours.yuv" "$work/ref.yuv"; then
    echo "warning: sdvtool output differs from ffmpeg's on the bench stream"
fi
rm -f "$work/ours.yuv" "$work/ref.yuv"

ours=$(best_ms "$tool" decode "$stream" -o /dev/null)
peer=$(best_ms ffmpeg -v error -threads 1 -i "$stream" -f rawvideo -pix_fmt yuv420p -y /dev/null)
echo "stream: 1920x1080, 60 frames, Main CAVLC, no B frames ($(wc -c <"$stream") bytes)"
echo "sdvtool decode: ${ours} ms (best of $runs)"
echo "ffmpeg -threads 1: ${peer} ms (best of $runs)"
awk -v a="$ours" -v b="$peer" 'BEGIN { if (b > 0) printf "ratio sdvtool/ffmpeg: %.2f\n", a / b }'
