/* Starts and stops the engine through the public header alone. */
#include <stdio.h>
#include <string.h>

#include "vireo/vireo.h"

/* Calls the engine from plain C in a fixed order: start, version, CPU monitor, refusals, stop. The
   first unexpected answer ends the program with status 1. */
#define CHECK(cond)                                             \
    do {                                                        \
        if (!(cond)) {                                          \
            fprintf(stderr, "capi_smoke: failed: %s\n", #cond); \
            return 1;                                           \
        }                                                       \
    } while (0)

int main(void) {
    VQ_VERSION_INFO v;
    memset(&v, 0, sizeof v);
    CHECK(VQ_CreateSystem() == 0);
    CHECK(VQ_CreateSystem() == 0);
    CHECK(VQ_DeleteSystem() == 0); /* still running: logs that it returns early */
    CHECK(VQ_GetVersion(&v) == 0);
    CHECK(v.text != NULL && strlen(v.text) > 0);
    fprintf(stderr, "capi_smoke: version %u.%u.%u (%s)\n", v.major, v.minor, v.build, v.text);
    CHECK(VQ_StartMonitorCPU() == 0);
    /* A monitor that is already running refuses a second start, but after a stop it can be started
       again. */
    CHECK(VQ_StartMonitorCPU() == -1);
    CHECK(VQ_StopMonitorCPU() == 0);
    CHECK(VQ_StartMonitorCPU() == 0);
    CHECK(VQ_StopMonitorCPU() == 0);
    /* No player was created, so id 0 is refused here and in the callback registration. */
    CHECK(VQ_DeletePlayer(0) == -1);
    CHECK(VQ_RegisterCommonEventCallBack_V4(0, NULL, NULL) == -1);
    /* Matches the second start; the earlier call only undid one of the two. */
    CHECK(VQ_DeleteSystem() == 0);
    fprintf(stderr, "capi_smoke: ok\n");
    return 0;
}
