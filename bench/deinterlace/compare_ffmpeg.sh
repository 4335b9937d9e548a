#!/bin/sh
# The deinterlace kit against ffmpeg's yadif and bwdif on the same fields.
# A progressive clip is split into fields (frame 2k gives the top field, frame
# 2k+1 the bottom one: ffmpeg's tinterlace=interleave_top); each deinterlacer
# rebuilds frame 2k from the pair (the top field's lines kept, the bottom lines
# made), and is compared with the progressive frame 2k (PSNR, Y and all planes).
# Speed: the best of RUNS runs; for ffmpeg (one thread) the filter's share is the
# run with the filter less the same run with a null filter. Ratio = peer time /
# our time (above 1: the kit is faster).
# Usage: compare_ffmpeg.sh [BENCH] [RUNS]
set -eu
bench=${1:-$(dirname "$0")/../../build/bin/deinterlace_bench}
runs=${2:-3}
command -v ffmpeg >/dev/null || { echo "ffmpeg not installed"; exit 77; }
[ -x "$bench" ] || { echo "no deinterlace_bench at $bench"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")/../.." && pwd)

# source NAME: $work/NAME.src.yuv (progressive) and its size in $size.
source_clip() {
    case $1 in
        d1_testsrc)
            size=720x576
            ffmpeg -loglevel error -f lavfi -i "testsrc2=size=720x576:rate=50,noise=alls=3:allf=t" -frames:v 100 \
                -pix_fmt yuv420p -f rawvideo "$work/$1.src.yuv" ;;
        cif_conformance)
            size=352x288
            ffmpeg -loglevel error -i "$here/tests/data/h264/BA1_FT_C.264" -pix_fmt yuv420p -f rawvideo \
                "$work/$1.src.yuv" ;;
    esac
}

psnr() {  # psnr A B: "y ... average ..." from ffmpeg's psnr filter
    ffmpeg -loglevel info -f rawvideo -s "$size" -pix_fmt yuv420p -i "$1" -f rawvideo -s "$size" -pix_fmt yuv420p \
        -i "$2" -lavfi psnr -f null - 2>&1 | sed -n 's/.*PSNR \(y:[0-9.inf]* \).*\(average:[0-9.inf]*\).*/\1\2/p'
}

ffmpeg_time() {  # ffmpeg_time FILTER: best user+sys seconds of RUNS runs
    best=
    for i in $(seq "$runs"); do
        t=$(ffmpeg -benchmark -threads 1 -filter_threads 1 -f rawvideo -s "$size" -pix_fmt yuv420p \
            -i "$work/woven.yuv" -vf "$1" -f rawvideo -y "$work/ff.yuv" 2>&1 |
            sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{ print $1 + $2 }')
        best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
    done
    echo "$best"
}

for clip in d1_testsrc cif_conformance; do
    source_clip $clip
    w=${size%x*}
    h=${size#*x}
    ffmpeg -loglevel error -f rawvideo -s "$size" -pix_fmt yuv420p -i "$work/$clip.src.yuv" \
        -vf tinterlace=interleave_top -f rawvideo -y "$work/woven.yuv"
    ffmpeg -loglevel error -f rawvideo -s "$size" -pix_fmt yuv420p -i "$work/$clip.src.yuv" \
        -vf "select=not(mod(n\,2))" -vsync 0 -f rawvideo -y "$work/ref.yuv"
    frames=$(( $(stat -c %s "$work/woven.yuv") / (w * h * 3 / 2) ))
    echo "== $clip ($size, $frames field pairs)"
    ours=$("$bench" "$work/woven.yuv" "$w" "$h" "$work/kit.yuv" "$runs" | sed -n 's/.*best \([0-9.]*\) ms.*/\1/p')
    plain=$(VIREO_DEINTERLACE_SIMD=c "$bench" "$work/woven.yuv" "$w" "$h" "$work/kit_c.yuv" "$runs" |
        sed -n 's/.*best \([0-9.]*\) ms.*/\1/p')
    cmp -s "$work/kit.yuv" "$work/kit_c.yuv" && same=identical || same=DIFFERENT
    echo "kit:    $(psnr "$work/kit.yuv" "$work/ref.yuv")  time ${ours} ms (plain ${plain} ms, output $same)"
    echo "weave:  $(psnr "$work/woven.yuv" "$work/ref.yuv")"
    null=$(ffmpeg_time null)
    for f in yadif bwdif; do
        ffmpeg -loglevel error -threads 1 -f rawvideo -s "$size" -pix_fmt yuv420p -i "$work/woven.yuv" \
            -vf "$f=mode=send_frame:parity=tff:deint=all" -f rawvideo -y "$work/$f.yuv"
        t=$(ffmpeg_time "$f=mode=send_frame:parity=tff:deint=all")
        ms=$(awk -v a="$t" -v b="$null" 'BEGIN { printf "%.1f", (a - b) * 1000 }')
        ratio=$(awk -v p="$ms" -v o="$ours" 'BEGIN { printf "%.2f", p / o }')
        echo "$f: $(psnr "$work/$f.yuv" "$work/ref.yuv")  time ${ms} ms (filter share), speed ratio $f/kit $ratio"
    done
done
