#!/bin/sh
# sdvtool stream pushes a recording into a stream player, from a file (VOD) and
# from standard input (live), and plays every picture; a source without a header
# is refused. Usage: sdvtool_stream.sh SDVTOOL DEMO.sdv WORK_DIR
set -u
tool=$1
demo=$2
work=$3
mkdir -p "$work"
fail=0
"$tool" cut "$demo" "$work/short.sdv" --from 1 --to 26 >/dev/null 2>&1 || { echo "cut failed"; exit 1; }
# 25 frames: every picture is shown, the last one too (it leaves the decoder
# when the stream is over).
check() {
    case "$2" in
        "pushed 9971 bytes, 25 pictures shown, "*"stream over") echo "$1: ok" ;;
        *) echo "$1: got '$2'"; fail=1 ;;
    esac
}
check "vod from a file" "$("$tool" stream "$work/short.sdv" --vod --headless --quiet --chunk 1000 --rate 200)"
check "live from standard input" "$(cat "$work/short.sdv" | "$tool" stream - --headless --quiet --chunk 333 --rate 100)"
# The pictures pushed in 1-byte chunks (VOD) and 1000-byte chunks (live) are those
# of decoding the file.
"$tool" decode "$work/short.sdv" -o "$work/decoded.yuv" 2>/dev/null || { echo "decode failed"; fail=1; }
"$tool" stream "$work/short.sdv" --vod --headless --quiet --chunk 1 --rate 1000 -o "$work/vod.yuv" >/dev/null
cat "$work/short.sdv" | "$tool" stream - --headless --quiet --chunk 1000 --rate 100 -o "$work/live.yuv" >/dev/null
for f in vod live; do
    cmp -s "$work/decoded.yuv" "$work/$f.yuv" || { echo "$f: pictures differ from sdvtool decode"; fail=1; }
done
if printf 'not a recording' | "$tool" stream - --headless --quiet 2>"$work/err.txt"; then
    echo "a source without a header was taken"; fail=1
elif ! grep -q "standard input gives no 88-byte header" "$work/err.txt"; then
    echo "unexpected message: $(cat "$work/err.txt")"; fail=1
fi
"$tool" stream "$work/short.sdv" --chunk 0 2>/dev/null; [ $? -eq 2 ] || { echo "--chunk 0 accepted"; fail=1; }
exit $fail
