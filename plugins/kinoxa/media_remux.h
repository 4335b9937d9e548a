// Converts an MP4 file (or anything else libavformat reads) into the output:
// the video packets copied as they are (turned into start-code form for AVI), the
// audio decoded and stored as 16-bit PCM (AVI, Matroska) or AAC (MP4).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "plugins/kinoxa/av_util.h"
#include "plugins/kinoxa/media_writer.h"

namespace kinoxa {

class MediaRemux {
public:
    // Opens the source; false when libavformat cannot read it.
    bool OpenSource(const std::string &source);
    // Creates the output (under a temporary name until the end).
    bool OpenOutput(const std::string &output);
    // Converts; progress(bytes read, total) is called as it goes.
    bool Run(const std::atomic<bool> &cancel, const std::function<void(int64_t, int64_t)> &progress);

    const std::string &Error() const { return error_; }
    int64_t videoPackets() const { return videoPackets_; }

private:
    bool Fail(const std::string &what);

    InputPtr input_;
    MediaWriter writer_;
    std::string error_;
    int64_t videoPackets_ = 0;
};

}  // namespace kinoxa
