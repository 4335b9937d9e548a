#!/bin/sh
# Whole-process decoding speed of `sdvtool decode` against `ffmpeg -threads 1` on
# the same 1080p streams, made with x264 from synthetic noisy moving content:
#   main_cavlc  Main profile, CAVLC, no B frames
#   camera      High profile, CABAC, about 4 Mbit/s, no B frames (what a camera records)
#   bpyramid    High profile, CABAC, B pyramid, weighted prediction
# Usage: compare_ffmpeg.sh [SDVTOOL] [RUNS] [STREAM...]
# For each stream it prints the best wall-clock and the best CPU (user + sys) time
# of each decoder over RUNS runs (taken in turn on one processor, see BENCH_CPU),
# the frames per second they make, and the ratios ffmpeg / sdvtool (above 1:
# sdvtool is faster). CPU time is the steadier figure on a shared machine.
set -eu
tool=${1:-$(dirname "$0")/../../build/bin/sdvtool}
runs=${2:-5}
[ $# -ge 2 ] && shift 2 || shift $#
streams=${*:-main_cavlc camera bpyramid}
for p in ffmpeg x264; do
    command -v $p >/dev/null || { echo "$p not installed"; exit 77; }
done
[ -x "$tool" ] || { echo "no sdvtool at $tool"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make NAME: writes $work/NAME.264 (100 frames of 1920x1080 at 25 fps).
make() {
    src="testsrc2=size=1920x1080:rate=25,noise=alls=8:allf=t"
    case $1 in
        main_cavlc) opts="--profile main --no-cabac --bframes 0 --weightp 0 --keyint 30" ;;
        camera) opts="--profile high --bframes 0 --ref 1 --bitrate 4000 --vbv-maxrate 4000 --vbv-bufsize 8000 --keyint 50" ;;
        bpyramid) opts="--profile high --bframes 3 --b-pyramid normal --weightp 2 --ref 3 --bitrate 4000 --keyint 50" ;;
        *) echo "unknown stream $1"; exit 1 ;;
    esac
    # shellcheck disable=SC2086
    ffmpeg -nostdin -v error -f lavfi -i "$src" -frames:v 100 -pix_fmt yuv420p -f rawvideo - |
        x264 --quiet --preset fast $opts --input-res 1920x1080 --fps 25 -o "$work/$1.264" - 2>/dev/null
}

# Both decoders run on the same processor, one run of each in turn, so that a
# change of machine speed during the session (or between the two processors of a
# shared machine, which can differ by a third) falls on both alike.
# BENCH_CPU picks the processor (default 0); empty: no pinning.
cpu=${BENCH_CPU-0}
pin=
if [ -n "$cpu" ] && command -v taskset >/dev/null; then pin="taskset -c $cpu"; fi

# timed CMD...: sets wall and cpu (ms) of one run.
timed() {
    t0=$(date +%s%N)
    # shellcheck disable=SC2086
    /usr/bin/time -o "$work/time" -f "%U %S" $pin "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    wall=$(( (t1 - t0) / 1000000 ))
    cpu_ms=$(awk '{ printf "%d", ($1 + $2) * 1000 }' "$work/time")
}

# keep_best PREFIX: folds wall and cpu_ms into PREFIX_wall and PREFIX_cpu (minimum).
keep_best() {
    eval "bw=\${$1_wall:-} bc=\${$1_cpu:-}"
    if [ -z "$bw" ] || [ "$wall" -lt "$bw" ]; then eval "$1_wall=$wall"; fi
    if [ -z "$bc" ] || [ "$cpu_ms" -lt "$bc" ]; then eval "$1_cpu=$cpu_ms"; fi
}

for s in $streams; do
    make "$s"
    stream=$work/$s.264
    # Both decoders must agree before their speed means anything.
    "$tool" decode "$stream" -o "$work/ours.yuv" --crop >/dev/null 2>&1
    ffmpeg -nostdin -v error -threads 1 -i "$stream" -f rawvideo -pix_fmt yuv420p -y "$work/ref.yuv"
    cmp -s "$work/ours.yuv" "$work/ref.yuv" || echo "warning: sdvtool output differs from ffmpeg's on $s"
    rm -f "$work/ours.yuv" "$work/ref.yuv"
    ours_wall= ours_cpu= peer_wall= peer_cpu=
    i=0
    while [ $i -lt "$runs" ]; do
        timed "$tool" decode "$stream" -o /dev/null
        keep_best ours
        timed ffmpeg -nostdin -v error -threads 1 -i "$stream" -f rawvideo -pix_fmt yuv420p -y /dev/null
        keep_best peer
        i=$((i + 1))
    done
    ow=$ours_wall oc=$ours_cpu pw=$peer_wall pc=$peer_cpu
    kbits=$(( $(wc -c <"$stream") * 8 / 4000 ))
    echo "$s: 1920x1080, 100 frames, $kbits kbit/s"
    awk -v ow="$ow" -v pw="$pw" -v oc="$oc" -v pc="$pc" -v runs="$runs" 'BEGIN {
        printf "  sdvtool decode:    wall %d ms (%.1f fps), cpu %d ms (%.1f fps) (best of %d)\n", ow, 100000 / ow, oc, 100000 / oc, runs
        printf "  ffmpeg -threads 1: wall %d ms (%.1f fps), cpu %d ms (%.1f fps) (best of %d)\n", pw, 100000 / pw, pc, 100000 / pc, runs
        printf "  ratio ffmpeg/sdvtool: wall %.2f, cpu %.2f\n", pw / ow, pc / oc
    }'
    rm -f "$stream"
done
