/*
 * Holds one dlopen handle at a time: Open drops the previous library first, even if the new load
 * then fails, and pointers from Symbol must not outlive the handle.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace vireo {

bool DynamicLibrary::Open(const std::string &name) {
    Close();
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void DynamicLibrary::Close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void *DynamicLibrary::Symbol(const char *name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

std::string ModulePathOf(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

}  // namespace vireo
