#!/bin/sh
# Holding step-back on a 1080p camera-like recording with 50-frame key intervals
# (noisy synthetic picture, x264 IPPP as recorders write it, wrapped by sdvtool):
# pictures per second with the picture cache and without it, and the MD5 check
# that every step showed the same picture either way.
# Usage: step_back.sh [BUILD_DIR] [FRAMES]
set -eu
build=${1:-$(dirname "$0")/../../build}
frames=${2:-60}
command -v ffmpeg >/dev/null || { echo "ffmpeg not installed"; exit 77; }
for t in bin/sdvtool bin/step_back_bench; do
    [ -x "$build/$t" ] || { echo "no $t in $build (ninja -C $build sdvtool step_back_bench)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -vf noise=alls=10:allf=t -frames:v "$frames" \
    -c:v libx264 -preset veryfast -profile:v main -bf 0 -g 50 -keyint_min 50 -sc_threshold 0 -b:v 4M \
    -f h264 "$work/camera1080.264"
"$build/bin/sdvtool" make "$work/camera1080.264" -o "$work/camera1080.sdv" --size 1920x1080 --fps 25 >/dev/null
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$build/bin/step_back_bench" "$work/camera1080.sdv" 50
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
