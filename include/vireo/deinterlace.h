/*
 * Deinterlace kit: combines the two fields of a field-coded picture into one
 * progressive frame (motion-adaptive: weave where the picture is still,
 * interpolate within the field where it moves).
 *
 * A caller initialises one handle per field size, then hands every field in
 * turn (structure 1, then 2). After the structure-2 call the output planes hold
 * one frame of width x (2 x field height): luma with stride dstYStride, Cb and Cr
 * (width/2 x field height each) with stride dstUVStride.
 *
 * Compiles as C and as C++.
 */
#ifndef VIREO_DEINTERLACE_H
#define VIREO_DEINTERLACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define HI_DEINTERLACE_API __attribute__((visibility("default")))
#else
#define HI_DEINTERLACE_API
#endif

typedef void *HI_DEINTERLACE_HANDLE;

typedef struct HI_DEINTERLACE_PARAM {
    int32_t width;       /* field width in pixels (even) */
    int32_t height;      /* field height in lines (even) */
    int32_t srcYStride;  /* source luma row stride in bytes */
    int32_t srcUVStride; /* source chroma row stride in bytes */
    int32_t dstYStride;  /* output luma row stride (normally the width) */
    int32_t dstUVStride; /* output chroma row stride (normally width / 2) */
} HI_DEINTERLACE_PARAM;

typedef struct HI_DEINTERLACE_PLANES {
    uint8_t *y;
    uint8_t *u;
    uint8_t *v;
} HI_DEINTERLACE_PLANES;

enum { HI_DEINTERLACE_OK = 0, HI_DEINTERLACE_ERR_PARAM = -1, HI_DEINTERLACE_ERR_MEMORY = -2 };

/* Creates the state for one field size. 0 or a negative error. */
HI_DEINTERLACE_API int32_t HI_InitDeinterlace(HI_DEINTERLACE_HANDLE *handle, HI_DEINTERLACE_PARAM param);
/* Takes one field (structure 1: top, 2: bottom). The top field's lines go to the
 * output at once; the bottom field's call completes the frame. */
HI_DEINTERLACE_API int32_t HI_Deinterlace(HI_DEINTERLACE_HANDLE handle, HI_DEINTERLACE_PLANES out, const uint8_t *srcY,
                                          const uint8_t *srcU, const uint8_t *srcV, int32_t structure);
HI_DEINTERLACE_API int32_t HI_ReleaseDeinterlace(HI_DEINTERLACE_HANDLE handle);
/* Version text of the kit ("major.minor.build"). */
HI_DEINTERLACE_API const char *HI_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* VIREO_DEINTERLACE_H */
