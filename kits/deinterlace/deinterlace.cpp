// Motion-adaptive deinterlacer behind the HI_*Deinterlace names. The top field's
// lines are kept; each missing line of the frame is the bottom field's own line
// where the picture is still (both fields unchanged since the previous pair, and
// no combing against the lines around it), and an edge-directed interpolation of
// the top field's lines where it moves: weaving moving content shows combing,
// interpolating still content throws away half the vertical detail.
#include "vireo/deinterlace.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "deinterlace_rows.h"

namespace {

struct FieldPlane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> top, bottom, prevTop, prevBottom;
};

struct Deinterlacer {
    HI_DEINTERLACE_PARAM param{};
    FieldPlane plane[3];
    bool haveTop = false;   // a top field arrived since creation
    bool havePrev = false;  // a complete pair has been seen: motion can be measured
    vireo::deinterlace::RowFn row = vireo::deinterlace::SelectRow();
};

void CopyField(const uint8_t *src, int stride, FieldPlane &p, std::vector<uint8_t> &dst) {
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&dst[static_cast<size_t>(y) * p.width], src + static_cast<std::ptrdiff_t>(y) * stride, p.width);
}

// Writes the frame of one plane from the stored top field and the new bottom field.
void Combine(const Deinterlacer &d, FieldPlane &p, const uint8_t *bottom, int srcStride, uint8_t *out, int outStride) {
    const size_t w = static_cast<size_t>(p.width);
    std::vector<uint8_t> &bot = p.bottom;
    CopyField(bottom, srcStride, p, bot);
    for (int y = 0; y < p.height; ++y) {
        uint8_t *even = out + static_cast<std::ptrdiff_t>(2 * y) * outStride;
        uint8_t *odd = even + outStride;
        if (!d.haveTop) {
            // No top field ever arrived: double the bottom lines.
            std::memcpy(even, &bot[y * w], w);
            std::memcpy(odd, &bot[y * w], w);
            continue;
        }
        const int below = y + 1 < p.height ? y + 1 : y;
        std::memcpy(even, &p.top[y * w], w);
        vireo::deinterlace::RowInput in{&p.top[y * w], &p.top[below * w], &bot[y * w], nullptr, nullptr, nullptr};
        if (d.havePrev) {
            in.prevAbove = &p.prevTop[y * w];
            in.prevBelow = &p.prevTop[below * w];
            in.prevOwn = &p.prevBottom[y * w];
        }
        d.row(in, odd, p.width);
    }
}

}  // namespace

extern "C" {

HI_DEINTERLACE_API int32_t HI_InitDeinterlace(HI_DEINTERLACE_HANDLE *handle, HI_DEINTERLACE_PARAM param) {
    if (!handle) return HI_DEINTERLACE_ERR_PARAM;
    *handle = nullptr;
    if (param.width < 2 || param.height < 2 || (param.width & 1) || (param.height & 1) ||
        param.srcYStride < param.width || param.srcUVStride < param.width / 2 || param.dstYStride < param.width ||
        param.dstUVStride < param.width / 2)
        return HI_DEINTERLACE_ERR_PARAM;
    auto *d = new (std::nothrow) Deinterlacer;
    if (!d) return HI_DEINTERLACE_ERR_MEMORY;
    d->param = param;
    try {
        for (int i = 0; i < 3; ++i) {
            FieldPlane &p = d->plane[i];
            p.width = i ? param.width / 2 : param.width;
            p.height = i ? param.height / 2 : param.height;
            const size_t n = static_cast<size_t>(p.width) * p.height;
            p.top.assign(n, 0);
            p.bottom.assign(n, 0);
            p.prevTop.assign(n, 0);
            p.prevBottom.assign(n, 0);
        }
    } catch (const std::bad_alloc &) {
        delete d;
        return HI_DEINTERLACE_ERR_MEMORY;
    }
    *handle = d;
    return HI_DEINTERLACE_OK;
}

HI_DEINTERLACE_API int32_t HI_Deinterlace(HI_DEINTERLACE_HANDLE handle, HI_DEINTERLACE_PLANES out, const uint8_t *srcY,
                                          const uint8_t *srcU, const uint8_t *srcV, int32_t structure) {
    auto *d = static_cast<Deinterlacer *>(handle);
    if (!d || !out.y || !out.u || !out.v || !srcY || !srcU || !srcV || (structure != 1 && structure != 2))
        return HI_DEINTERLACE_ERR_PARAM;
    const uint8_t *src[3] = {srcY, srcU, srcV};
    uint8_t *dst[3] = {out.y, out.u, out.v};
    const int srcStride[3] = {d->param.srcYStride, d->param.srcUVStride, d->param.srcUVStride};
    const int dstStride[3] = {d->param.dstYStride, d->param.dstUVStride, d->param.dstUVStride};
    if (structure == 1) {
        for (int i = 0; i < 3; ++i) {
            FieldPlane &p = d->plane[i];
            CopyField(src[i], srcStride[i], p, p.top);
            // The top lines are final already; the bottom call fills the rest.
            for (int y = 0; y < p.height; ++y)
                std::memcpy(dst[i] + static_cast<std::ptrdiff_t>(2 * y) * dstStride[i],
                            &p.top[static_cast<size_t>(y) * p.width], p.width);
        }
        d->haveTop = true;
        return HI_DEINTERLACE_OK;
    }
    for (int i = 0; i < 3; ++i) {
        FieldPlane &p = d->plane[i];
        Combine(*d, p, src[i], srcStride[i], dst[i], dstStride[i]);
        p.prevTop.swap(p.top);
        p.prevBottom.swap(p.bottom);
    }
    d->havePrev = d->haveTop;
    return HI_DEINTERLACE_OK;
}

HI_DEINTERLACE_API int32_t HI_ReleaseDeinterlace(HI_DEINTERLACE_HANDLE handle) {
    delete static_cast<Deinterlacer *>(handle);
    return HI_DEINTERLACE_OK;
}

HI_DEINTERLACE_API const char *HI_GetVersion(void) {
    return "2.0.0";
}

}  // extern "C"
