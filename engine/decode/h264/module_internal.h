// Paths into the built-in module that the exported interface does not offer,
// for the command-line tool: feeding a raw byte stream, flushing the core at
// the end of input, and the cropping of the picture handed out last.
#pragma once

#include <cstdint>
#include <functional>

#include "vireo/h264module.h"

namespace vireo::h264 {

struct TakenPicture {
    const uint8_t *data = nullptr;  // packed planar 4:2:0, valid until the next call on the handle
    int32_t size = 0;               // 0: no picture
    int32_t width = 0;
    int32_t height = 0;  // of the whole frame, also for a combined field pair
    int32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;  // luma pixels
};

using PictureSink = std::function<void(const TakenPicture &)>;

// Create with a reference frame count other than the module's 4, for whole
// streams that were not recorded for this system (conformance material with up
// to 16 reference frames). With wholeStream the core keeps pictures back until
// the standard's order is certain, as a tool that decodes a whole file can
// afford; a player wants them as early as the stream allows. Same results as Create.
int CreateWithReferenceFrames(int32_t *handle, int32_t width, int32_t height, int32_t referenceFrames,
                              bool wholeStream = false);

// Feeds `length` bytes of Annex B byte stream (may be 0) to the handle's core and
// calls `sink` for every picture taken. With `flush` the core is then asked to
// deliver every picture it still holds. 0, or -1 for a bad handle.
int FeedStream(int32_t handle, const uint8_t *data, int32_t length, bool flush, const PictureSink &sink);

// Asks the handle's core for every picture it still holds, as at the end of a
// file: the last record's last slice waits for a start code that never comes.
// Each picture is put into *out as Decode would and `each` runs before the next
// one is taken. The number of pictures, or -1 for a bad handle.
int Flush(int32_t handle, DecOut *out, const std::function<void()> &each);

// True when the handle's stream is progressive and cannot reorder: after a key
// frame, what each Decode hands out no longer depends on what came before it.
bool OutputsInDecodingOrder(int32_t handle);

// The picture the last Decode or FeedStream on the handle put in its picture
// buffer. False for a bad handle.
bool LastTakenPicture(int32_t handle, TakenPicture *out);

}  // namespace vireo::h264
