#!/usr/bin/env bash
# Measures a 2 GB merge against a plain copy of the same bytes (cat + sync, run in
# the same session): throughput as a ratio (the copy's time over ours, above 1.0 =
# we are faster), peak memory for a 2 x 16 MB and a 2 x 1 GB merge, and how quickly
# an abort stops a running merge. Needs about 2.2 GB free in WORK_DIR; the sources
# are sparse. Usage: bench/editor/merge_large.sh [WORK_DIR]  (after a build)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$here/build}/bin
work=${1:-/var/tmp/vireo-merge-bench}
mkdir -p "$work"
trap 'rm -f "$work"/*.sdv "$work"/peer.out' EXIT
frame=1000000
big=1070     # frames of 1 MB per source: the two ranges stay under the 2^31 - 1 byte limit
"$bin/editor_big_recording" "$work/a.sdv" $big $frame 1
"$bin/editor_big_recording" "$work/b.sdv" $big $frame 5001
"$bin/editor_big_recording" "$work/sa.sdv" 16 $frame 1
"$bin/editor_big_recording" "$work/sb.sdv" 16 $frame 5001
echo "sources: $(du -h --apparent-size "$work/a.sdv" | cut -f1) each, $(du -h "$work/a.sdv" | cut -f1) on disk (sparse)"

echo "== small merge (2 x 16 MB)"
"$bin/editor_merge_bench" "$work/sa.sdv" "$work/sb.sdv" "$work/small.sdv"
echo "== large merge (2 x 1.07 GB)"
rm -f "$work/out.sdv"
sync
now() { date +%s.%N; }
t0=$(now)
"$bin/editor_merge_bench" "$work/a.sdv" "$work/b.sdv" "$work/out.sdv"
ours=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
echo "== peer: cat of the same two files into one, then sync"
rm -f "$work/peer.out"
sync
t0=$(now)
cat "$work/a.sdv" "$work/b.sdv" >"$work/peer.out" && sync "$work/peer.out"
peer=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
echo "editor ${ours} s, cat+sync ${peer} s: ratio (peer / ours) = $(awk -v p="$peer" -v o="$ours" 'BEGIN { printf "%.2f", p / o }')"
rm -f "$work/peer.out" "$work/out.sdv"
echo "== abort at 50%"
"$bin/editor_merge_bench" "$work/a.sdv" "$work/b.sdv" "$work/out.sdv" --abort-at 50
