// VQ_GetUserDataInfo: the user data the play thread read last, for the caller.
#include <cstring>

#include "engine/core/file_format.h"
#include "engine/core/slots.h"
#include "engine/stream/user_data.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {

// 4 bytes of record size, 64 of text, 4 of text length.
constexpr int32_t kUserTextRecordSize = 72;

int32_t GetUserDataInfo(int32_t id, int32_t selector, int32_t type, void *record, int32_t size) {
    CLS_Player *p = PlayerOf(id);
    if (!p || !record) return -1;
    if (type < 0 || type > 4) return -2;
    UserDataState &u = p->m_UserData;
    auto *out = static_cast<uint8_t *>(record);
    switch (type) {
        case 0: {
            if (size != 4) return -4;
            if (selector != -1 && selector != -2) return -5;
            // Selector -1 asks for the latest time, -2 for the reference time. Both are atomics,
            // so no lock is taken.
            PutLe32(out, selector == -1 ? u.currentTime.load() : u.firstTime.load());
            return 0;
        }
        case 3: {
            if (size != static_cast<int32_t>(kVcaRecordSize)) return 0;
            if (selector != -1) return -5;
            // Keeps ApplyUserDataItems from replacing the record halfway through the copy.
            ScopedLock g(u.lock);
            std::memcpy(out, u.targets, kVcaRecordSize);
            return 0;
        }
        case 4: {
            // The caller writes 72 into the first four bytes beforehand. The size argument is
            // tested first, so those bytes are read only when it says 72.
            if (size != kUserTextRecordSize || static_cast<int32_t>(Le32(out)) != kUserTextRecordSize) return -1;
            ScopedLock g(u.lock);
            std::memcpy(out + 4, u.text, kMaxUserText);
            // A text of 64 bytes has no closing zero, so the caller needs the length to find its
            // end.
            PutLe32(out + 68, u.textLength);
            return 0;
        }
        default: return -3;  // types 1 and 2 are not carried
    }
}

}  // namespace

}  // namespace vireo

extern "C" VQ_API int32_t VQ_GetUserDataInfo(int32_t id, int32_t selector, int32_t type, void *record, int32_t size) {
    return vireo::GetUserDataInfo(id, selector, type, record, size);
}
