#!/bin/sh
# The shared library exports the engine's interface and nothing of its insides.
set -eu
lib=$1
bad=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v -E '^(VQ_|Audex|HI_VOICE_|AMR_|HI_.*Deinterlace$|HI_GetVersion$|HI_AMRNB_GetVersion$|Initial$|Create$|Decode$|ClearBuf$|Release$|Cleanup$|AudioEncReset$|AudioEncEncode$)' || true)
if [ -n "$bad" ]; then
    echo "unexpected exports:"; echo "$bad"; exit 1
fi
nm -D --defined-only "$lib" | grep -q ' VQ_CreateSystem$' || { echo "VQ_CreateSystem missing"; exit 1; }
echo "exports ok"
