// CLS_Decoder: the process-wide decoder manager. Six decoder indexes, each bound
// to one decoder module's entry points. Bindings are written only while the
// engine starts and stops, before any player exists, so readers take no lock.
#pragma once

#include <memory>

#include "platform/dynlib.h"
#include "vireo/h264module.h"

namespace vireo {

constexpr int kDecoderIndexCount = 6;

// The eight entry points of a decoder module. The two audio ones are optional.
struct DecoderModuleEntries {
    DecoderInitialFn Initial = nullptr;
    DecoderCreateFn Create = nullptr;
    DecoderDecodeFn Decode = nullptr;
    DecoderClearBufFn ClearBuf = nullptr;
    DecoderReleaseFn Release = nullptr;
    DecoderCleanupFn Cleanup = nullptr;
    AudioEncResetFn AudioEncReset = nullptr;
    AudioEncEncodeFn AudioEncEncode = nullptr;
};

// The built-in H.264 module's entry points.
DecoderModuleEntries BuiltInDecoderModule();

struct DecoderBinding {
    // Library that holds the module; empty for the built-in one.
    std::unique_ptr<DynamicLibrary> module;
    bool loaded = false;
    DecoderModuleEntries entries;
};

class CLS_Decoder {
public:
    CLS_Decoder() = default;
    virtual ~CLS_Decoder();
    CLS_Decoder(const CLS_Decoder &) = delete;
    CLS_Decoder &operator=(const CLS_Decoder &) = delete;

    // Binds every index to the built-in module. 0 on success.
    int LoadDll();
    // Binds every index to the given module (lets tests stand in a module of their own).
    int LoadDll(const DecoderModuleEntries &entries);
    // Calls Initial of every loaded index; an index whose Initial fails is unloaded.
    // 0 while at least one index stays loaded, else -1.
    int Initial();
    // True for a loaded index 0 to 5; logs why not.
    bool IsDecoderOK(int index) const;
    // Calls Cleanup of every loaded index and drops every binding. Runs once;
    // the destructor calls it too.
    void Teardown();

    const DecoderBinding &Binding(int index) const { return m_Bindings[index]; }

private:
    DecoderBinding m_Bindings[kDecoderIndexCount];
};

// The process's manager: created by the first VQ_CreateSystem, destroyed by the
// last VQ_DeleteSystem; null in between.
CLS_Decoder *&DecoderManager();

}  // namespace vireo
