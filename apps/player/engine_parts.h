// Engine calls that not every build of libvireo.so offers yet (decryption and
// capture to file). They are looked up in the loaded engine at run time, so
// that the commands that need them appear as soon as the engine has them and
// are left out of the menus, never dead, until then.
#pragma once

#include <cstdint>

namespace engine_parts {

using SetDecryptKeyFn = int32_t (*)(int32_t id, const char *key, int32_t length);
using StartCaptureFileFn = int32_t (*)(int32_t id, const char *path, int32_t mode);
using StopCaptureFileFn = int32_t (*)(int32_t id);

// Null when the engine lacks the call.
SetDecryptKeyFn SetVideoDecryptKey();
StartCaptureFileFn StartCaptureFile();
StopCaptureFileFn StopCaptureFile();

}  // namespace engine_parts
