#include "apps/player/engine_parts.h"

#include <dlfcn.h>

namespace engine_parts {
namespace {

template <typename Fn>
Fn Find(const char *name) {
    // The engine is linked into the program, so its exported names are in the
    // global scope.
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

SetDecryptKeyFn SetVideoDecryptKey() {
    static const SetDecryptKeyFn fn = Find<SetDecryptKeyFn>("VQ_SetVideoDecryptKey");
    return fn;
}

StartCaptureFileFn StartCaptureFile() {
    static const StartCaptureFileFn fn = Find<StartCaptureFileFn>("VQ_StartCaptureFile");
    return fn;
}

StopCaptureFileFn StopCaptureFile() {
    static const StopCaptureFileFn fn = Find<StopCaptureFileFn>("VQ_StopCaptureFile");
    return fn;
}

}  // namespace engine_parts
