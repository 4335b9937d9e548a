// The output file, written through libavformat. It is written under a temporary
// name in the output's folder and takes its real name only when it is complete,
// so a failed or stopped conversion never leaves half a file nor spoils an
// earlier good one.
#pragma once

#include <string>

#include "plugins/kinoxa/av_util.h"

namespace kinoxa {

enum class Container { Avi, Mp4, Matroska };

// The container an output path asks for by its extension (case-insensitive):
// .avi, .mp4 / .m4v / .mov, .mkv.
bool ContainerFor(const std::string &path, Container *out);

class MediaWriter {
public:
    MediaWriter() = default;
    ~MediaWriter() { Abort(); }
    MediaWriter(const MediaWriter &) = delete;
    MediaWriter &operator=(const MediaWriter &) = delete;

    bool Open(const std::string &path, Container container);
    // The same with the container the path's extension names.
    bool Open(const std::string &path);
    Container container() const { return container_; }
    // Adds a stream; its index, or -1.
    int AddStream(const AVCodecParameters *par, AVRational timeBase);
    bool Begin();
    bool begun() const { return begun_; }
    // Writes (interleaved) a packet whose times are in timeBase; the packet is emptied.
    bool Write(AVPacket *pkt, int stream, AVRational timeBase);
    // Completes the file and gives it its name.
    bool Finish();
    // Drops everything written so far.
    void Abort();

    const std::string &Error() const { return error_; }

private:
    bool Fail(const std::string &what, int code);

    AVFormatContext *oc_ = nullptr;
    Container container_ = Container::Avi;
    std::string path_, temp_;
    bool begun_ = false;
    std::string error_;
};

}  // namespace kinoxa
