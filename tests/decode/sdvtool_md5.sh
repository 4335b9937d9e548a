#!/bin/sh
# sdvtool decode --crop of a few conformance streams must give the reference MD5 of
# md5.txt, straight from the Annex B stream and from a recording wrapped around it.
# Usage: sdvtool_md5.sh SDVTOOL H264_DIR WORK_DIR
set -u
tool=$1
dir=$2
work=$3
[ -f "$dir/md5.txt" ] || { echo "missing $dir/md5.txt"; exit 1; }
mkdir -p "$work"
fail=0
# SVA_Base_B uses 5 reference frames, CVFC1_Sony_C crops on all four sides.
for s in BA1_Sony_D.jsv BA_MW_D.264 BANM_MW_D.264 MIDR_MW_D.264 SVA_Base_B.264 CVFC1_Sony_C.jsv; do
    want=$(awk -v n="$s" '$2 == n { print $1 }' "$dir/md5.txt")
    [ -n "$want" ] || { echo "$s: not in md5.txt"; fail=1; continue; }
    "$tool" decode "$dir/$s" -o "$work/$s.yuv" --crop 2>"$work/$s.log" || { echo "$s: decode failed"; fail=1; }
    got=$(md5sum "$work/$s.yuv" | cut -d' ' -f1)
    if [ "$got" = "$want" ]; then echo "$s: ok"; else echo "$s: md5 $got, want $want"; fail=1; fi
done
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
