/* A C program that drives the built-in decoder module through libvireo.so's
 * exports and the public headers alone. */
#include <stdio.h>
#include <string.h>

#include "vireo/deinterlace.h"
#include "vireo/h264module.h"

#define CHECK(cond)                                              \
    do {                                                         \
        if (!(cond)) {                                           \
            fprintf(stderr, "module_capi: failed: %s\n", #cond); \
            return 1;                                            \
        }                                                        \
    } while (0)

int main(void) {
    DecodeSizeRecord size = {352, 288};
    int32_t handle = -1;
    uint8_t record[40];
    DecOut out;

    CHECK(Create(&handle, size) == -2); /* not initialised yet */
    CHECK(Initial() == 0);
    CHECK(Initial() == 0);
    CHECK(Create(&handle, size) == 0 && handle == 0);

    /* A record announcing more bytes than it has is refused with DecOut cleared. */
    memset(record, 0, sizeof record);
    record[3] = 2; /* sync 0x02000000 */
    record[4] = 200;
    memset(&out, 0x5A, sizeof out);
    CHECK(Decode(handle, record, (int32_t)sizeof record, &out) == -1);
    CHECK(out.pictureSize == 0 && out.picture == NULL && out.text3[0] == 0);

    CHECK(ClearBuf(handle) == 0);
    CHECK(ClearBuf(64) == -1);
    Release(handle);
    CHECK(ClearBuf(handle) == -1);
    Cleanup();
    Cleanup();
    CHECK(HI_GetVersion() != NULL);
    printf("module_capi: ok\n");
    return 0;
}
