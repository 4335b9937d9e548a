#!/bin/sh
# sdvtool decode --crop of every conformance stream of md5.txt must give its
# reference MD5 (the damaged ones must end cleanly), straight from the Annex B
# stream; a few also from a recording wrapped around them.
# Usage: sdvtool_md5.sh SDVTOOL H264_DIR WORK_DIR
set -u
tool=$1
dir=$2
work=$3
[ -f "$dir/md5.txt" ] || { echo "missing $dir/md5.txt"; exit 1; }
mkdir -p "$work"
fail=0
# Among them SVA_Base_B uses 5 reference frames, CVFC1_Sony_C crops on all four
# sides, the CABAC, B and weighted-prediction streams reorder.
count=0
while read -r want s; do
    [ -n "$s" ] || continue
    count=$((count + 1))
    "$tool" decode "$dir/$s" -o "$work/$s.yuv" --crop 2>"$work/$s.log" || { echo "$s: decode failed"; fail=1; }
    if [ "$want" = damaged ]; then echo "$s: damaged, ended cleanly"; rm -f "$work/$s.yuv"; continue; fi
    got=$(md5sum "$work/$s.yuv" | cut -d' ' -f1)
    if [ "$got" = "$want" ]; then echo "$s: ok"; else echo "$s: md5 $got, want $want"; fail=1; fi
    rm -f "$work/$s.yuv"
done <"$dir/md5.txt"
[ "$count" -gt 0 ] || { echo "no streams listed in $dir/md5.txt"; fail=1; }
# The recording path: one Decode per frame record, then the final flush. The
# second recording announces 352x288, so its first key frame's SPS re-creates
# the decoder for 176x144 before anything is decoded.
s=BA1_Sony_D.jsv
want=$(awk -v n="$s" '$2 == n { print $1 }' "$dir/md5.txt")
for size in 176x144 352x288; do
    rec="$work/$s.$size.sdv"
    if "$tool" make "$dir/$s" -o "$rec" --size $size >"$rec.make.log" 2>&1; then
        "$tool" decode "$rec" -o "$rec.yuv" --crop 2>"$rec.log" || { echo "$rec: decode failed"; fail=1; }
        got=$(md5sum "$rec.yuv" | cut -d' ' -f1)
        if [ "$got" = "$want" ]; then echo "$s as $size recording: ok"; else echo "$rec: md5 $got, want $want"; fail=1; fi
    else
        echo "$s: sdvtool make failed"; fail=1
    fi
done
exit $fail
