/*
 * libkinoxa: converts recordings (".sdv") and MP4 files into AVI files without
 * re-encoding the video, in the background, one conversion per instance.
 *
 * A program loads the library with dlopen and looks the functions up by name;
 * the typedefs below give their exact types. Results: 0 for success, a negative
 * code for failure (KINOXA_E_*). Compiles as C and as C++.
 */
#ifndef VIREO_KINOXA_H
#define VIREO_KINOXA_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KINOXA_API __attribute__((visibility("default")))
#else
#define KINOXA_API
#endif

enum {
    KINOXA_OK = 0,
    KINOXA_E_INSTANCE = -1, /* no such instance, or the library is not initialised */
    KINOXA_E_ARGUMENT = -2, /* a missing path or buffer, or an output type the library cannot write */
    KINOXA_E_SOURCE = -3,   /* the source cannot be opened or is neither a recording nor an MP4 file */
    KINOXA_E_OUTPUT = -4,   /* the output cannot be created, or it would replace the source */
    KINOXA_E_MEMORY = -5,   /* out of memory */
    KINOXA_E_BUSY = -6,     /* the instance is converting or recording already */
    KINOXA_E_FAILED = -7    /* the conversion or recording failed on the way */
};

/* Prepares the library; 0 = ready. Calling it again is harmless. */
KINOXA_API int VQ_AVICreatorInit(void);
/* A new instance: its handle (0 or more), or a negative code. */
KINOXA_API int VQ_AVICreatorCreate(void);
/* Starts converting `source` (a recording or an MP4 file) into `output` in the
 * background. The output's extension picks the container: ".avi" (the video as it
 * is, G.711 audio as it is, other audio as 16-bit PCM), ".mkv" (16-bit PCM audio) or
 * ".mp4" (AAC audio). The output appears only when the conversion succeeds; an
 * existing file of that name is then replaced, never the source itself.
 * 0 = started. */
KINOXA_API int VQ_SDVtoAVI(int instance, const char *source, const char *output);
/* Progress of the instance's conversion by bytes read, 0 to 100; 100 only once the
 * output is complete. A conversion that failed (or an unknown instance) reads 0. */
KINOXA_API int VQ_AVIGetSwitchPercent(int instance);
/* Stops the instance's work (an unfinished output is removed) and frees it. */
KINOXA_API int VQ_AVICreatorDelete(int instance);
/* Starts writing `output` from frames pushed with VQ_AVIPutData. `fileHeader` is
 * the recording's 88-byte header; when it is null the pushed bytes begin with it. */
KINOXA_API int VQ_AVIStartRecord(int instance, const char *output, const unsigned char *fileHeader, int headerLength);
/* Pushes recording bytes: whole frames or any pieces of them, in order. */
KINOXA_API int VQ_AVIPutData(int instance, const unsigned char *data, int length);
/* Completes the pushed output; 0 when it was written. */
KINOXA_API int VQ_AVIStopRecord(int instance);
/* Deletes every instance; VQ_AVICreatorInit makes the library ready again. */
KINOXA_API int VQ_AVICreatorCleanup(void);

/* Our addition for command-line callers: the state of the instance's work
 * (1 running, 2 finished, 0 idle, or the negative code it failed with) and, when
 * `text` is given, a one-line description of the failure. */
KINOXA_API int VQ_AVIGetSwitchState(int instance, char *text, int textSize);

typedef int (*VQ_AVICreatorInit_t)(void);
typedef int (*VQ_AVICreatorCreate_t)(void);
typedef int (*VQ_SDVtoAVI_t)(int, const char *, const char *);
typedef int (*VQ_AVIGetSwitchPercent_t)(int);
typedef int (*VQ_AVICreatorDelete_t)(int);
typedef int (*VQ_AVIStartRecord_t)(int, const char *, const unsigned char *, int);
typedef int (*VQ_AVIPutData_t)(int, const unsigned char *, int);
typedef int (*VQ_AVIStopRecord_t)(int);
typedef int (*VQ_AVICreatorCleanup_t)(void);
typedef int (*VQ_AVIGetSwitchState_t)(int, char *, int);

#ifdef __cplusplus
}
#endif

#endif /* VIREO_KINOXA_H */
