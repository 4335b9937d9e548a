// Stepping back through the picture cache. A step back that decodes records
// what it meets; the next ones are answered from that record with exactly the
// effects decoding would have had, except on the decoder itself, which is left
// behind. Before anything uses the decoder again it is brought back in step by
// decoding the recorded frames again, so it then holds what the decoding steps
// would have left in it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/picture_cache.h"

namespace vireo {

class CLS_Player;
struct FramePos;

// The play thread's part of a player's cache.
class CLS_StepBackCache {
public:
    CLS_StepBackCache() = default;
    virtual ~CLS_StepBackCache() = default;
    CLS_StepBackCache(const CLS_StepBackCache &) = delete;
    CLS_StepBackCache &operator=(const CLS_StepBackCache &) = delete;

    CLS_PictureCache m_Groups;
    // Served steps leave the decoder behind: decoding this group's frames 0 to
    // m_iBehindIndex after a reset puts it where the decoding steps would have.
    std::shared_ptr<const PictureGroup> m_pBehind;
    size_t m_iBehindIndex = 0;
    // The frame whose picture the player's DecOut record points at.
    std::shared_ptr<const CachedFrame> m_pShown;
    // The pass being recorded.
    bool m_bRecording = false;
    std::shared_ptr<PictureGroup> m_pPass;
    std::vector<std::shared_ptr<CachedFrame>> m_PassFrames;
};

// A step back from the current frame to `target` with `key` as its key frame,
// answered from the cache when it holds every frame the step would decode:
// true when done (the step's effects are all made), false to decode.
bool StepBackFromCache(CLS_Player *p, const FramePos &key, int64_t target);
// Recording a decoding step back: from its key frame (just positioned), each
// frame after it is decoded, and its end (kept when it can serve later steps).
void BeginStepBackPass(CLS_Player *p, const FramePos &key);
void NoteStepBackFrame(CLS_Player *p);
void EndStepBackPass(CLS_Player *p);
// Puts the decoder back where the decoding steps would have left it (before a
// reset, a decode or a flush); nothing when it is in step.
void CatchUpDecoder(CLS_Player *p);
// A decoding step back is about to start from a key frame past whose own output
// nothing it shows depends on the decoder's earlier input: no catching up needed.
void ForgetDecoderLag(CLS_Player *p);
// Forgets the player's pictures (seek, new key, new picture size); the decoder
// still catches up first.
void DropPictureCache(CLS_Player *p);
// A new decoder instance: nothing to catch up, nothing kept applies.
void DecoderReplaced(CLS_Player *p);

}  // namespace vireo
