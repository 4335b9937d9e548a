#!/bin/sh
# Wraps a conformance stream into a recording with marks, then changes a mark
# and checks that the change was written into the file.
set -eu
sdvtool=$1
stream=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sdvtool" make "$stream" -o "$dir/r.sdv" --size 176x144 --fps 30 --start 5 --mark 9 --mark 20 >/dev/null
"$sdvtool" info "$dir/r.sdv" > "$dir/info.txt"
grep -q "frames found:     17" "$dir/info.txt" || { cat "$dir/info.txt"; exit 1; }
grep -q "first key frame:  number 5 at offset 88" "$dir/info.txt" || { cat "$dir/info.txt"; exit 1; }
"$sdvtool" marks "$dir/r.sdv" | grep -q "2 set mark(s): 5 16"
"$sdvtool" marks "$dir/r.sdv" --clear 5 | grep -q "cleared"
"$sdvtool" marks "$dir/r.sdv" | grep -q "1 set mark(s): 16"
"$sdvtool" info "$dir/r.sdv" | grep -q "(index 5) at offset [0-9]*: cleared"
if "$sdvtool" make "$stream" -o "$dir/x.sdv" 2>/dev/null; then exit 1; fi  # --size is required
echo "make and marks ok"
