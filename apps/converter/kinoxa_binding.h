// The conversion library as reelconv sees it: loaded by full path from the
// program's own folder, its nine functions looked up by name. It is usable only
// when all nine are found, and it is never unloaded.
#pragma once

#include <QString>

#include "vireo/kinoxa.h"

struct KinoxaFunctions {
    VQ_AVICreatorInit_t init = nullptr;
    VQ_AVICreatorCreate_t create = nullptr;
    VQ_SDVtoAVI_t sdvToAvi = nullptr;
    VQ_AVIGetSwitchPercent_t getSwitchPercent = nullptr;
    VQ_AVICreatorDelete_t remove = nullptr;
    VQ_AVIStartRecord_t startRecord = nullptr;
    VQ_AVIPutData_t putData = nullptr;
    VQ_AVIStopRecord_t stopRecord = nullptr;
    VQ_AVICreatorCleanup_t cleanup = nullptr;

    bool usable() const {
        return init && create && sdvToAvi && getSwitchPercent && remove && startRecord && putData && stopRecord &&
               cleanup;
    }
};

// The library's place: the program's folder and "libkinoxa.so".
QString DefaultKinoxaPath();

// Loads the library; false when it is missing or lacks any of the nine functions.
bool LoadKinoxa(const QString &path, KinoxaFunctions *out);
