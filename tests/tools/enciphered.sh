#!/bin/sh
# An enciphered recording made by sdvtool make --key: info counts its enciphered
# frames, play and decode refuse it without the right key and give the plain
# recording's pictures with it; the key never shows in what the tools print,
# the engine's log included.
set -eu
sdvtool=$1
stream=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
key='Tiger-Lily-9'
export VIREO_LOG=stderr SDL_AUDIODRIVER=dummy
fail() { echo "$1"; cat "$dir/out" 2>/dev/null; exit 1; }

"$sdvtool" make "$stream" -o "$dir/plain.sdv" --size 176x144 --fps 30 >"$dir/out" 2>&1 || fail "make"
"$sdvtool" make "$stream" -o "$dir/enc.sdv" --size 176x144 --fps 30 --key "$key" >>"$dir/out" 2>&1 || fail "make --key"
"$sdvtool" info "$dir/enc.sdv" >"$dir/info" && grep -q "enciphered:       17" "$dir/info" || fail "info counts"
"$sdvtool" info "$dir/plain.sdv" | grep -q "enciphered:       0" || fail "info counts plain"

if "$sdvtool" play "$dir/enc.sdv" --headless --quiet --fast 3 >>"$dir/out" 2>&1; then fail "played without a key"; fi
grep -q "the recording is enciphered" "$dir/out" || fail "no key: no message"
if "$sdvtool" play "$dir/enc.sdv" --headless --quiet --fast 3 --key wrong >>"$dir/out" 2>&1; then fail "played with a wrong key"; fi
grep -q "the key does not fit" "$dir/out" || fail "wrong key: no message"
"$sdvtool" play "$dir/enc.sdv" --headless --quiet --fast 3 --key "$key" >>"$dir/out" 2>&1 || fail "play --key"
grep -q "ended at frame 17 of 17" "$dir/out" || fail "play --key did not reach the end"

"$sdvtool" decode "$dir/plain.sdv" -o "$dir/plain.yuv" >>"$dir/out" 2>&1 || fail "decode"
printf '%s\n' "$key" >"$dir/keyfile"
"$sdvtool" decode "$dir/enc.sdv" -o "$dir/enc.yuv" --key-file "$dir/keyfile" >>"$dir/out" 2>&1 || fail "decode --key-file"
cmp -s "$dir/plain.yuv" "$dir/enc.yuv" || fail "the deciphered pictures differ from the plain ones"
if "$sdvtool" decode "$dir/enc.sdv" -o "$dir/none.yuv" >>"$dir/out" 2>&1; then fail "decoded without a key"; fi

if grep -q "$key" "$dir/out"; then fail "the key is in the output"; fi
echo "enciphered recordings ok"
