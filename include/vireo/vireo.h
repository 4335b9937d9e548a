/*
 * Vireo playback engine: the exported interface.
 *
 * Every function returns a 32-bit signed result unless noted: 0 (or a slot number)
 * for success, a negative code for failure (-1 invalid id or argument, -2 not
 * allowed / no free slot / set-up failed, -3 threads could not start or value out of
 * the allowed set, -5 out of memory). Player ids are slot + 128 * view.
 * Compiles as C and as C++.
 */
#ifndef VIREO_VIREO_H
#define VIREO_VIREO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQ_API __attribute__((visibility("default")))
#else
#define VQ_API
#endif

/* An X11 window id (0 = none). */
typedef uintptr_t VQ_HWND;

/* Event codes, delivered as the window message's lParam and the callbacks' code. */
enum {
    LPARAM_PLAY_END = 0,
    LPARAM_FILE_DATA_WAIT = 1,
    LPARAM_NEED_DECRYPT_KEY = 2,
    LPARAM_DECRYPT_KEY_FAILED = 3,
    LPARAM_DECRYPT_SUCCESS = 4,
    LPARAM_STREAM_SEARCH_END = 5,
    LPARAM_STREAM_OVER = 6
};

/* Default number of the event message (see VQ_RegisterEventMsg). Events reach the
 * registered window as an X11 ClientMessage of format 32 whose type is the atom
 * "VIREO_EVENT" and whose data holds the message number, wParam (player id) and
 * lParam (event code). */
#define VQ_DEFAULT_EVENT_MSG 0x5FF

typedef struct VQ_VERSION_INFO {
    uint16_t major;
    uint16_t minor;
    uint16_t build;
    const char *text; /* "major.minor.build.revision", owned by the engine */
} VQ_VERSION_INFO;

typedef void (*VQ_PLAY_TO_END_CALLBACK)(int32_t id);
typedef int32_t (*VQ_EVENT_CALLBACK)(int32_t id, uint32_t code, void *user);

/* Engine and version */
VQ_API int32_t VQ_CreateSystem(void);
VQ_API int32_t VQ_DeleteSystem(void);
VQ_API int32_t VQ_GetVersion(VQ_VERSION_INFO *version);
VQ_API int32_t VQ_StartMonitorCPU(void);
VQ_API int32_t VQ_StopMonitorCPU(void);

/* Players */
VQ_API int32_t VQ_DeletePlayer(int32_t id);

/* Event registration */
VQ_API void VQ_RegisterEventMsg(VQ_HWND window, uint32_t message);
VQ_API int32_t VQ_RegisterNotifyPlayToEnd(VQ_PLAY_TO_END_CALLBACK callback);
VQ_API int32_t VQ_RegisterCommonEventCallBackEx(VQ_EVENT_CALLBACK callback, void *user);
VQ_API int32_t VQ_RegisterCommonEventCallBack_V4(int32_t id, VQ_EVENT_CALLBACK callback, void *user);

#ifdef __cplusplus
}
#endif

#endif /* VIREO_VIREO_H */
