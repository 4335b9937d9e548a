#!/bin/sh
# sdvtool decode --crop of the interlaced streams of field/md5.txt: each frame's two
# fields interleaved, as the reference checksums were made. Streams named after
# the work directory are pending (not bit-exact yet): they must still decode to
# the end cleanly, and must not match (so that the list is kept up to date).
# Usage: sdvtool_field_md5.sh SDVTOOL FIELD_DIR WORK_DIR [PENDING...]
set -u
tool=$1
dir=$2
work=$3
shift 3
[ -f "$dir/md5.txt" ] || { echo "missing $dir/md5.txt"; exit 1; }
mkdir -p "$work"
fail=0
count=0
while read -r want s; do
    [ -n "$s" ] || continue
    count=$((count + 1))
    pending=0
    for p in "$@"; do [ "$p" = "$s" ] && pending=1; done
    "$tool" decode "$dir/$s" -o "$work/$s.yuv" --crop 2>"$work/$s.log" || { echo "$s: decode failed"; fail=1; }
    got=$(md5sum "$work/$s.yuv" | cut -d' ' -f1)
    rm -f "$work/$s.yuv"
    if [ $pending = 1 ]; then
        if [ "$got" = "$want" ]; then echo "$s: matches now, take it off the pending list"; fail=1; else echo "$s: pending"; fi
    elif [ "$got" = "$want" ]; then
        echo "$s: ok"
    else
        echo "$s: md5 $got, want $want"
        fail=1
    fi
done <"$dir/md5.txt"
[ "$count" -gt 0 ] || { echo "no streams listed in $dir/md5.txt"; fail=1; }
exit $fail
