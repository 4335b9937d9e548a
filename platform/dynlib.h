// A dynamically loaded library, closed when the object goes.
#pragma once

#include <string>

namespace vireo {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Close(); }
    DynamicLibrary(const DynamicLibrary &) = delete;
    DynamicLibrary &operator=(const DynamicLibrary &) = delete;

    // name is looked up through the dynamic loader's search path unless it holds a '/'.
    bool Open(const std::string &name);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    void *Symbol(const char *name) const;

private:
    void *handle_ = nullptr;
};

// File name of the loaded object that holds the given address ("" if unknown).
std::string ModulePathOf(const void *address);

}  // namespace vireo
