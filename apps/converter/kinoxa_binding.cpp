/*
 * Binds the conversion library at run time. LoadKinoxa fills a local table by symbol name and
 * hands it out only when complete, so the caller gets either a usable table or an empty one.
 */
#include "apps/converter/kinoxa_binding.h"

#include <dlfcn.h>

#include <QCoreApplication>

QString DefaultKinoxaPath() {
    return QCoreApplication::applicationDirPath() + "/libkinoxa.so";
}

bool LoadKinoxa(const QString &path, KinoxaFunctions *out) {
    *out = KinoxaFunctions{};
    // Only the full path: the loader's search path never picks another library.
    if (!path.startsWith('/')) return false;
    // RTLD_NOW resolves the library's function references here, so an unresolved one fails the
    // load and not a later call.
    void *handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    KinoxaFunctions f;
    auto find = [handle](auto &fn, const char *name) {
        // A name that is not found leaves its field null, which usable() catches below.
        fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(handle, name));
    };
    find(f.init, "VQ_AVICreatorInit");
    find(f.create, "VQ_AVICreatorCreate");
    find(f.sdvToAvi, "VQ_SDVtoAVI");
    find(f.getSwitchPercent, "VQ_AVIGetSwitchPercent");
    find(f.remove, "VQ_AVICreatorDelete");
    find(f.startRecord, "VQ_AVIStartRecord");
    find(f.putData, "VQ_AVIPutData");
    find(f.stopRecord, "VQ_AVIStopRecord");
    find(f.cleanup, "VQ_AVICreatorCleanup");
    if (!f.usable()) {
        dlclose(handle);
        return false;
    }
    *out = f;  // the library stays loaded for the program's life
    return true;
}
