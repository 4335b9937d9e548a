// ref_pic_list_modification (8.2.4.3), shared by frame and field lists: the
// commands walk picture numbers the same way for both; only how a number names a
// stored picture differs, which the caller's lookups answer.
#pragma once

#include "slice.h"

namespace vireo::h264 {

// findShort(picNum) and findLong(longTermPicNum) return the picture or null.
// Returns false when a command is out of range or names a picture not there.
template <class FindShort, class FindLong>
bool ModifyRefList(const SliceHeader &sh, int l, Picture **list, int maxPicNum, int currPicNum, FindShort findShort,
                   FindLong findLong) {
    const int active = sh.numRefIdxActive[l];
    int pred = currPicNum;
    int refIdx = 0;
    bool ok = true;
    for (int c = 0; c < sh.modCount[l] && refIdx < active; ++c) {
        const int idc = sh.modIdc[l][c];
        Picture *pic = nullptr;
        if (idc == 0 || idc == 1) {
            const int diff = sh.modVal[l][c] + 1;
            if (diff > maxPicNum) {
                ok = false;
                continue;
            }
            int noWrap;
            if (idc == 0) {
                noWrap = pred - diff;
                if (noWrap < 0) noWrap += maxPicNum;
            } else {
                noWrap = pred + diff;
                if (noWrap >= maxPicNum) noWrap -= maxPicNum;
            }
            pred = noWrap;
            pic = findShort(noWrap > currPicNum ? noWrap - maxPicNum : noWrap);
        } else if (idc == 2) {
            pic = findLong(sh.modVal[l][c]);
        } else {
            ok = false;
            continue;
        }
        if (!pic) {
            ok = false;
            continue;
        }
        // The named picture goes to refIdx; its later copy leaves the list.
        for (int i = active; i > refIdx; --i) list[i] = list[i - 1];
        list[refIdx++] = pic;
        int nIdx = refIdx;
        for (int i = refIdx; i <= active; ++i)
            if (list[i] != pic) list[nIdx++] = list[i];
        for (int i = nIdx; i <= active; ++i) list[i] = nullptr;
    }
    return ok;
}

}  // namespace vireo::h264
