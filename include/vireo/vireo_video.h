/*
 * Vireo playback engine: records of the video output calls (rectangles, monitors,
 * the draw callback). Compiles as C and as C++.
 */
#ifndef VIREO_VIREO_VIDEO_H
#define VIREO_VIREO_VIDEO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A rectangle; right and bottom are exclusive. */
typedef struct VQ_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} VQ_RECT;

/* A point of an overlay polyline, in picture pixels. */
typedef struct VQ_POINT {
    int32_t x;
    int32_t y;
} VQ_POINT;

/* Filled by VQ_GetMonitorInfo. The monitor rectangle is in screen coordinates. */
typedef struct MonitorInfoRecord {
    char description[512]; /* NUL-terminated */
    char driverName[512];  /* NUL-terminated */
    VQ_RECT monitor;
} MonitorInfoRecord;

/* The draw callback gets the slot number (id modulo 128), a cairo context
 * (cairo_t *) over the buffer surface in CAIRO_FORMAT_RGB24, and the user value.
 * Its result is ignored. */
struct _cairo;
typedef int32_t (*VQ_DRAW_CALLBACK)(int32_t slot, struct _cairo *context, void *user);

/* Number of play rectangles a player keeps. */
#define VQ_PLAY_RECT_COUNT 32

/* The layouts bind: other programs pass these records. */
#ifdef __cplusplus
#define VIREO_VIDEO_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VIREO_VIDEO_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
VIREO_VIDEO_ASSERT(sizeof(VQ_RECT) == 16, "VQ_RECT size");
VIREO_VIDEO_ASSERT(offsetof(VQ_RECT, bottom) == 12, "VQ_RECT.bottom");
VIREO_VIDEO_ASSERT(sizeof(VQ_POINT) == 8, "VQ_POINT size");
VIREO_VIDEO_ASSERT(offsetof(MonitorInfoRecord, description) == 0, "MonitorInfoRecord.description");
VIREO_VIDEO_ASSERT(offsetof(MonitorInfoRecord, driverName) == 512, "MonitorInfoRecord.driverName");
VIREO_VIDEO_ASSERT(offsetof(MonitorInfoRecord, monitor) == 1024, "MonitorInfoRecord.monitor");
VIREO_VIDEO_ASSERT(sizeof(MonitorInfoRecord) == 1040, "MonitorInfoRecord size");
#undef VIREO_VIDEO_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* VIREO_VIREO_VIDEO_H */
