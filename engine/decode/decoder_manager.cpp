/*
 * Binds every decoder index to a module's entry points, starts the modules and takes them down
 * again. LoadDll has to come before Initial, which skips unloaded indexes and unloads those that
 * fail. The loaded flag carries the outcome on to IsDecoderOK and Teardown.
 */
#include "engine/decode/decoder_manager.h"

#include "platform/log.h"

namespace vireo {

DecoderModuleEntries BuiltInDecoderModule() {
    DecoderModuleEntries e;
    e.Initial = ::Initial;
    e.Create = ::Create;
    e.Decode = ::Decode;
    e.ClearBuf = ::ClearBuf;
    e.Release = ::Release;
    e.Cleanup = ::Cleanup;
    e.AudioEncReset = ::AudioEncReset;
    e.AudioEncEncode = ::AudioEncEncode;
    return e;
}

CLS_Decoder::~CLS_Decoder() {
    Teardown();
}

int CLS_Decoder::LoadDll() {
    return LoadDll(BuiltInDecoderModule());
}

int CLS_Decoder::LoadDll(const DecoderModuleEntries &entries) {
    for (DecoderBinding &b : m_Bindings) {
        b.module.reset();
        b.entries = entries;
        // The audio entries may be null, but a gap among the other six leaves the index unloaded.
        b.loaded = entries.Initial && entries.Create && entries.Decode && entries.ClearBuf && entries.Release &&
                   entries.Cleanup;
    }
    return 0;
}

int CLS_Decoder::Initial() {
    bool any = false;
    for (DecoderBinding &b : m_Bindings) {
        if (!b.loaded) continue;
        if (b.entries.Initial() != 0)
            b.loaded = false;
        else
            any = true;
    }
    return any ? 0 : -1;
}

bool CLS_Decoder::IsDecoderOK(int index) const {
    if (static_cast<unsigned>(index) >= kDecoderIndexCount) {
        EngineLog("[CLS_Decoder::IsDecoderOK] Wrong decoder index (%d)\n", index);
        return false;
    }
    if (!m_Bindings[index].loaded) {
        EngineLog("[CLS_Decoder::IsDecoderOK] Load decoder(%d), failed\n", index);
        return false;
    }
    return true;
}

void CLS_Decoder::Teardown() {
    // All indexes may share one module; its Cleanup must tolerate the repeats.
    for (DecoderBinding &b : m_Bindings) {
        if (b.loaded && b.entries.Cleanup) b.entries.Cleanup();
    }
    // A second pass, so that each Cleanup has run before the first library is let go.
    for (DecoderBinding &b : m_Bindings) {
        if (b.module) {
            b.module.reset();
            b.entries = {};
        }
        // With the flag cleared, a repeated Teardown calls no Cleanup, which is why the destructor
        // may follow an explicit call.
        b.loaded = false;
    }
}

CLS_Decoder *&DecoderManager() {
    // The reference lets callers create, delete and null the one shared pointer in place.
    static CLS_Decoder *manager = nullptr;
    return manager;
}

}  // namespace vireo
