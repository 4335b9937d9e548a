#!/bin/sh
# sdvtool cut, merge and strip-audio as a user runs them, on recordings with audio
# and marks made of the demo's pictures: the results decode to exactly the source
# pictures of their ranges, and `sdvtool info` finds their headers consistent.
# Usage: sdvtool_edit.sh SDVTOOL AV_FIXTURE DEMO.sdv WORK_DIR
set -u
tool=$1 fixture=$2 demo=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
fail=0
check() { # what, command...
    what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
has() { grep -q -- "$2" "$1"; }
picture=152064 # 352x288 I420
# The demo's pictures [first, first + count) as one I420 file.
pictures() { dd if="$work/demo.yuv" bs=$picture skip=$1 count=$2 status=none; }
same_pictures() { # file.sdv, then (skip count) pairs of demo pictures
    sdv=$1; shift
    "$tool" decode "$sdv" -o "$sdv.yuv" >/dev/null 2>&1 || return 1
    want=$(while [ $# -gt 0 ]; do pictures $1 $2; shift 2; done | md5sum | cut -d' ' -f1)
    got=$(md5sum <"$sdv.yuv" | cut -d' ' -f1)
    [ "$got" = "$want" ]
}
consistent() { # info file, frame count
    has "$1" "declared frames:  $2\$" && has "$1" "frames found:     $2\$" &&
        has "$1" "(matches the file)" && has "$1" "frame numbers:    consecutive" &&
        has "$1" "damaged regions:  0"
}

"$tool" decode "$demo" -o "$work/demo.yuv" >/dev/null 2>&1 || { echo "cannot decode $demo"; exit 1; }
"$fixture" "$demo" "$work/a.sdv" 0 100 2 && "$fixture" "$demo" "$work/b.sdv" 100 100 3001 ||
    { echo "cannot make the recordings"; exit 1; }

# Index 26 is a key frame; frame 76 is the first one left out.
"$tool" cut "$work/a.sdv" "$work/cut.sdv" --from 26 --to 76 >"$work/cut.out" 2>"$work/cut.err"
check "cut runs and shows its progress" has "$work/cut.err" "progress: 100%"
check "cut reports its output" has "$work/cut.out" "cut.sdv written"
"$tool" info "$work/cut.sdv" >"$work/cut.info"
check "cut: headers consistent" consistent "$work/cut.info" 50
check "cut: audio kept" has "$work/cut.info" "audio blocks:     100 in 50 frames"
check "cut: pictures 26-75" same_pictures "$work/cut.sdv" 25 50

"$tool" merge "$work/a.sdv" "$work/b.sdv" "$work/merged.sdv" --from1 26 --to1 76 --from2 1 --to2 51 \
    >/dev/null 2>"$work/merge.err"
check "merge runs" has "$work/merge.err" "progress: 100%"
"$tool" info "$work/merged.sdv" >"$work/merged.info"
check "merge: headers consistent, numbers continue" consistent "$work/merged.info" 100
check "merge: audio kept" has "$work/merged.info" "audio blocks:     200 in 100 frames"
check "merge: pictures of both ranges" same_pictures "$work/merged.sdv" 25 50 100 50

"$tool" strip-audio "$work/a.sdv" "$work/silent.sdv" --quiet >/dev/null 2>&1
"$tool" info "$work/silent.sdv" >"$work/silent.info"
check "strip-audio: header says no audio" has "$work/silent.info" "audio:            flag 0"
check "strip-audio: no audio block left" has "$work/silent.info" "audio blocks:     0 in 0 frames"
check "strip-audio: length field" has "$work/silent.info" "(matches the file)"
check "strip-audio: marks follow their frames" has "$work/silent.info" "frame 12 (index 11) at offset [0-9]*: set"
check "strip-audio: same pictures" same_pictures "$work/silent.sdv" 0 100

"$tool" cut "$work/a.sdv" "$work/./a.sdv" >/dev/null 2>"$work/self.err"
check "cut into its own source is refused" has "$work/self.err" "refused (-2)"
"$tool" strip-audio "$demo" "$work/x.sdv" >/dev/null 2>"$work/noaudio.err"
check "strip-audio without audio is refused" has "$work/noaudio.err" "refused (-7)"
"$tool" cut "$work/a.sdv" >/dev/null 2>&1
check "usage error" test $? -eq 2
exit $fail
