// Stand-ins for the conversion library that fail in one chosen way: the
// initialisation, the creation of instances, or a missing function.
#include "vireo/kinoxa.h"

#ifndef FAKE_INIT_RESULT
#define FAKE_INIT_RESULT 0
#endif
#ifndef FAKE_CREATE_RESULT
#define FAKE_CREATE_RESULT 1
#endif

extern "C" {

KINOXA_API int VQ_AVICreatorInit(void) {
    return FAKE_INIT_RESULT;
}
KINOXA_API int VQ_AVICreatorCreate(void) {
    return FAKE_CREATE_RESULT;
}
KINOXA_API int VQ_SDVtoAVI(int, const char *, const char *) {
    return -1;
}
KINOXA_API int VQ_AVIGetSwitchPercent(int) {
    return 0;
}
KINOXA_API int VQ_AVICreatorDelete(int) {
    return 0;
}
KINOXA_API int VQ_AVIStartRecord(int, const char *, const unsigned char *, int) {
    return -1;
}
#ifndef FAKE_WITHOUT_PUT_DATA
KINOXA_API int VQ_AVIPutData(int, const unsigned char *, int) {
    return -1;
}
#endif
KINOXA_API int VQ_AVIStopRecord(int) {
    return -1;
}
KINOXA_API int VQ_AVICreatorCleanup(void) {
    return 0;
}

}  // extern "C"
