#!/bin/sh
# Sixteen players of a camera recording at once, through the exported interface
# (engine_bench): decode-only players of a 1080p recording, then playing players
# in sixteen 480x270 windows on Xvfb, of a 720p recording and of a 1080p one.
# The recordings are what a camera writes: 25 fps, noisy moving picture (ffmpeg
# testsrc2 with temporal noise), x264 High profile CABAC, no B frames (IPPP),
# key frame every 50 frames, 80 seconds (longer than a 60-s run, so that no player
# is made again while measuring), wrapped by sdvtool make; 4 Mbit/s at 1080p
# and the same bits per pixel at 720p (1.8 Mbit/s), as cameras are set up.
# They are made once and kept in DATA_DIR (default BUILD_DIR/bench-data).
# Usage: engine.sh [BUILD_DIR] [SECONDS] [PLAYERS] [DATA_DIR]
set -eu
build=${1:-$(dirname "$0")/../../build}
seconds=${2:-60}
players=${3:-16}
data=${4:-$build/bench-data}
for p in ffmpeg x264 Xvfb; do
    command -v $p >/dev/null || { echo "$p not installed"; exit 77; }
done
for t in bin/sdvtool bin/engine_bench; do
    [ -x "$build/$t" ] || { echo "no $t in $build (ninja -C $build sdvtool engine_bench)"; exit 1; }
done
mkdir -p "$data"

# 80 s: longer than a 60-s run, so that no player is made again while measuring.
frames=2000
# recording NAME WIDTH HEIGHT KBITS: $data/NAME.sdv, made when missing.
recording() {
    out=$data/$1.sdv
    [ -s "$out" ] && return 0
    echo "making $out ($((frames / 25)) s of ${2}x$3, takes a while)"
    tmp=$data/$1.264
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${2}x$3:rate=25,noise=alls=8:allf=t" -frames:v $frames \
        -pix_fmt yuv420p -f rawvideo - |
        x264 --quiet --preset fast --profile high --bframes 0 --ref 1 --bitrate $4 --vbv-maxrate $4 \
            --vbv-bufsize $(($4 * 2)) --keyint 50 --min-keyint 50 --no-scenecut --input-res "${2}x$3" --fps 25 \
            -o "$tmp" - 2>/dev/null
    "$build/bin/sdvtool" make "$tmp" -o "$out.part" --size "${2}x$3" --fps 25 >/dev/null
    mv "$out.part" "$out"
    rm -f "$tmp"
}
recording camera1080-80s 1920 1080 4000
recording camera720-1800k-80s 1280 720 1800

work=$(mktemp -d)
xpid=
trap '[ -n "$xpid" ] && kill "$xpid" 2>/dev/null; rm -rf "$work"' EXIT

# play REC: playing players on an Xvfb screen of their own that holds the sixteen
# windows side by side (4 x 4 of 480x270), with the server's processor time.
play() {
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
    xpid=$!
    i=0
    while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    [ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
    rec=$1
    shift
    DISPLAY=:$(head -1 "$work/display") "$build/bin/engine_bench" play "$data/$rec.sdv" --players "$players" \
        --seconds "$seconds" --window 480x270 --server-pid "$xpid" "$@"
    kill "$xpid"
    wait "$xpid" 2>/dev/null || true
    xpid=
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo
"$build/bin/engine_bench" decode "$data/camera1080-80s.sdv" --players "$players" --seconds "$seconds"
echo
play camera720-1800k-80s
echo
echo "the same with all players started together, so that their key frames come due at once:"
play camera720-1800k-80s --spread 0
echo
play camera1080-80s
