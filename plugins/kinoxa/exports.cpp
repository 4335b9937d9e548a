// The library's exported functions: a table of instances behind one lock. Work
// on an instance runs outside the table's lock, so a long call on one instance
// never holds up the others. Nothing thrown crosses the interface.
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "include/vireo/kinoxa.h"
#include "plugins/kinoxa/avi_creator.h"

extern "C" {
#include <libavutil/log.h>
}

using kinoxa::CLS_AVICreator;

namespace {

// ready gates both lookup and creation. Shared ownership lets a call that is already running keep
// its instance alive after the table has dropped it.
struct Table {
    std::mutex lock;
    bool ready = false;
    int next = 0;
    std::map<int, std::shared_ptr<CLS_AVICreator>> instances;
};

// C++ guarantees that a function's static is initialised once, even when two threads make the
// first call together.
Table &TheTable() {
    static Table *table = new Table;  // never destroyed: instances may outlive static teardown
    return *table;
}

// Returns a copy of the shared pointer, taken under the lock, so the instance cannot vanish once
// the lock is released. Null stands for an unknown number as well as for a library that is not
// initialised.
std::shared_ptr<CLS_AVICreator> Find(int instance) {
    Table &t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    if (!t.ready) return nullptr;
    auto it = t.instances.find(instance);
    return it == t.instances.end() ? nullptr : it->second;
}

// The returns inside one lambda must all deduce the same type, which is why the callers cast the
// error codes to int.
template <typename Fn>
int Guarded(Fn fn) {
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        return KINOXA_E_MEMORY;
    } catch (...) {
        return KINOXA_E_FAILED;
    }
}

}  // namespace

extern "C" {

// Calling it again keeps the existing instances. The log level applies to the whole process, so it
// is set only when the library goes from not ready to ready.
KINOXA_API int VQ_AVICreatorInit(void) {
    return Guarded([] {
        Table &t = TheTable();
        std::lock_guard<std::mutex> hold(t.lock);
        if (!t.ready) av_log_set_level(AV_LOG_ERROR);  // FFmpeg's chatter stays out of the caller's terminal
        t.ready = true;
        return KINOXA_OK;
    });
}

// Returns the new instance's number, zero or above, or an error code.
KINOXA_API int VQ_AVICreatorCreate(void) {
    return Guarded([] {
        auto creator = std::make_shared<CLS_AVICreator>();
        Table &t = TheTable();
        std::lock_guard<std::mutex> hold(t.lock);
        if (!t.ready) return static_cast<int>(KINOXA_E_INSTANCE);
        while (t.instances.count(t.next)) t.next = t.next == INT_MAX ? 0 : t.next + 1;
        // Numbers move on even after a deletion: after 0 and 1 have been handed out, deleting 0
        // still makes the next one 2. A number comes round again only after the counter has
        // wrapped at INT_MAX, which keeps stale numbers from reaching a new instance.
        const int id = t.next;
        t.next = t.next == INT_MAX ? 0 : t.next + 1;
        t.instances.emplace(id, std::move(creator));
        return id;
    });
}

KINOXA_API int VQ_SDVtoAVI(int instance, const char *source, const char *output) {
    return Guarded([&] {
        std::shared_ptr<CLS_AVICreator> c = Find(instance);
        if (!c) return static_cast<int>(KINOXA_E_INSTANCE);
        if (!source || !output) return static_cast<int>(KINOXA_E_ARGUMENT);
        return c->StartConversion(source, output);
    });
}

// An unknown instance gives 0, just like one without progress; VQ_AVIGetSwitchState tells the two
// apart.
KINOXA_API int VQ_AVIGetSwitchPercent(int instance) {
    return Guarded([&] {
        std::shared_ptr<CLS_AVICreator> c = Find(instance);
        return c ? c->Percent() : 0;
    });
}

// The instance is moved out under the lock but released after it, because its destructor waits for
// the worker and would otherwise block every other call on the table.
KINOXA_API int VQ_AVICreatorDelete(int instance) {
    return Guarded([&] {
        std::shared_ptr<CLS_AVICreator> c;
        {
            Table &t = TheTable();
            std::lock_guard<std::mutex> hold(t.lock);
            auto it = t.instances.find(instance);
            if (it == t.instances.end()) return static_cast<int>(KINOXA_E_INSTANCE);
            c = std::move(it->second);
            t.instances.erase(it);
        }
        c.reset();  // stops its work once no call is using it any more
        return static_cast<int>(KINOXA_OK);
    });
}

KINOXA_API int VQ_AVIStartRecord(int instance, const char *output, const unsigned char *fileHeader, int headerLength) {
    return Guarded([&] {
        std::shared_ptr<CLS_AVICreator> c = Find(instance);
        if (!c) return static_cast<int>(KINOXA_E_INSTANCE);
        // A negative length has to be refused before the cast, which would turn it into a huge
        // size_t. Without a header the length is ignored.
        if (!output || (fileHeader && headerLength < 0)) return static_cast<int>(KINOXA_E_ARGUMENT);
        return c->StartRecord(output, fileHeader, fileHeader ? static_cast<size_t>(headerLength) : 0);
    });
}

KINOXA_API int VQ_AVIPutData(int instance, const unsigned char *data, int length) {
    return Guarded([&] {
        std::shared_ptr<CLS_AVICreator> c = Find(instance);
        if (!c) return static_cast<int>(KINOXA_E_INSTANCE);
        // A null pointer is accepted together with length 0.
        if (length < 0 || (!data && length > 0)) return static_cast<int>(KINOXA_E_ARGUMENT);
        return c->PutData(data, static_cast<size_t>(length));
    });
}

KINOXA_API int VQ_AVIStopRecord(int instance) {
    return Guarded([&] {
        std::shared_ptr<CLS_AVICreator> c = Find(instance);
        return c ? c->StopRecord() : static_cast<int>(KINOXA_E_INSTANCE);
    });
}

// Swapping empties the table in one step under the lock; the destructors, which join the workers,
// then run outside it. Later calls find no instance until Init is called again.
KINOXA_API int VQ_AVICreatorCleanup(void) {
    return Guarded([] {
        std::map<int, std::shared_ptr<CLS_AVICreator>> gone;
        {
            Table &t = TheTable();
            std::lock_guard<std::mutex> hold(t.lock);
            gone.swap(t.instances);
            t.ready = false;
        }
        gone.clear();
        return static_cast<int>(KINOXA_OK);
    });
}

// The message is optional: a null text or a size of zero returns the state alone.
KINOXA_API int VQ_AVIGetSwitchState(int instance, char *text, int textSize) {
    return Guarded([&] {
        std::shared_ptr<CLS_AVICreator> c = Find(instance);
        std::string error;
        const int state = c ? c->State(&error) : static_cast<int>(KINOXA_E_INSTANCE);
        if (!c) error = "no such instance";
        if (text && textSize > 0) {
            // One byte is kept for the terminator. With textSize 8, "stopped" fits exactly, while
            // "out of memory" is cut to its first seven characters.
            const size_t n = std::min(error.size(), static_cast<size_t>(textSize - 1));
            std::memcpy(text, error.data(), n);
            text[n] = '\0';
        }
        return state;
    });
}

}  // extern "C"
