#!/bin/sh
# Decoding speed of a decode-only player (`sdvtool decode` on a recording) against
# the decoder module driven directly (`sdvtool decode` on the same H.264 stream
# before it was wrapped) and `ffmpeg -threads 1`, on a 1080p Main-profile CAVLC
# stream without B frames. Best of several runs, whole process.
# Usage: decode_only.sh [SDVTOOL] [RUNS] [FRAMES]
# Prints each time, the player's pictures per second, and the ratios peer / player
# (above 1: the player is faster).
set -eu
tool=${1:-$(dirname "$0")/../../build/bin/sdvtool}
runs=${2:-5}
frames=${3:-120}
for p in ffmpeg x264; do
    command -v $p >/dev/null || { echo "$p not installed"; exit 77; }
done
[ -x "$tool" ] || { echo "no sdvtool at $tool"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stream=$work/bench1080.264
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v "$frames" -pix_fmt yuv420p -f rawvideo - |
    x264 --quiet --profile main --no-cabac --bframes 0 --keyint 50 --input-res 1920x1080 --fps 25 \
         --weightp 0 -o "$stream" - 2>/dev/null
"$tool" make "$stream" -o "$work/bench1080.sdv" --size 1920x1080 --fps 25 >/dev/null 2>&1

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

# The player must give the same pictures as the module before its speed means anything.
"$tool" decode "$work/bench1080.sdv" -o "$work/player.yuv" 2>"$work/player.log"
"$tool" decode "$stream" -o "$work/module.yuv" 2>/dev/null
cmp -s "$work/player.yuv" "$work/module.yuv" || echo "warning: the player's pictures differ from the module's"
pictures=$(cut -d' ' -f1 "$work/player.log")
rm -f "$work/player.yuv" "$work/module.yuv"

# Processor time (user + system) as well, when GNU time is there: on a shared
# machine the wall clock also measures the neighbours.
best_cpu_ms() {
    [ -x /usr/bin/time ] || { echo 0; return; }
    best=
    i=0
    while [ $i -lt "$runs" ]; do
        ms=$(/usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%d", ($1 + $2) * 1000 }')
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
        i=$((i + 1))
    done
    echo "$best"
}

player=$(best_ms "$tool" decode "$work/bench1080.sdv" -o /dev/null)
module=$(best_ms "$tool" decode "$stream" -o /dev/null)
peer=$(best_ms ffmpeg -v error -threads 1 -i "$stream" -f rawvideo -pix_fmt yuv420p -y /dev/null)
player_cpu=$(best_cpu_ms "$tool" decode "$work/bench1080.sdv" -o /dev/null)
module_cpu=$(best_cpu_ms "$tool" decode "$stream" -o /dev/null)
peer_cpu=$(best_cpu_ms ffmpeg -v error -threads 1 -i "$stream" -f rawvideo -pix_fmt yuv420p -y /dev/null)
echo "recording: 1920x1080, $pictures pictures, Main CAVLC, no B frames ($(wc -c <"$work/bench1080.sdv") bytes)"
echo "decode-only player (sdvtool decode REC.sdv): ${player} ms (best of $runs)"
echo "module directly (sdvtool decode REC.264):   ${module} ms"
echo "ffmpeg -threads 1:                          ${peer} ms"
awk -v n="$pictures" -v a="$player" -v m="$module" -v f="$peer" -v ac="$player_cpu" -v mc="$module_cpu" -v fc="$peer_cpu" 'BEGIN {
    if (a > 0) printf "decode-only player: %.1f pictures per second (wall clock)\n", n * 1000 / a
    if (a > 0) printf "ratio module / player: %.2f\n", m / a
    if (a > 0) printf "ratio ffmpeg / player: %.2f\n", f / a
    if (ac > 0) printf "processor time: player %d ms (%.1f pictures per second), module %d ms, ratio module / player %.2f\n", ac, n * 1000 / ac, mc, mc / ac
    if (ac > 0 && fc > 0) printf "processor time: ffmpeg -threads 1 %d ms, ratio ffmpeg / player %.2f\n", fc, fc / ac
}'
