/*
 * Writes a media file under a temporary name beside the output and gives it the real name only
 * when it is complete, so a failed run does not touch an existing output. The order is Open,
 * AddStream for the streams, Begin, Write for the packets, then Finish or Abort. begun_ records
 * that the header is written, and a non-empty temp_ means there is a temporary file to remove.
 */
#include "plugins/kinoxa/media_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace kinoxa {

namespace {

// Only a dot in the last path component counts: "CLIP.MP4" gives "mp4", while "/a.b/clip" gives an
// empty string. The lambda takes unsigned char because tolower is undefined for negative values.
std::string LowerExtension(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// These are libavformat's muxer names. The format is named outright because the temporary name's
// ending would not reveal it.
const char *FormatName(Container c) {
    switch (c) {
        case Container::Avi: return "avi";
        case Container::Mp4: return "mp4";
        case Container::Matroska: return "matroska";
    }
    return "avi";
}

// Keeps names apart between writers in one process; the process id does so between processes.
std::atomic<unsigned> g_tempCounter{0};

}  // namespace

// *out is left untouched when the extension is unknown.
bool ContainerFor(const std::string &path, Container *out) {
    const std::string ext = LowerExtension(path);
    if (ext == "avi")
        *out = Container::Avi;
    else if (ext == "mp4" || ext == "m4v" || ext == "mov")
        *out = Container::Mp4;
    else if (ext == "mkv")
        *out = Container::Matroska;
    else
        return false;
    return true;
}

// Code 0 means that FFmpeg has no text to add.
bool MediaWriter::Fail(const std::string &what, int code) {
    error_ = code ? what + ": " + AvError(code) : what;
    return false;
}

// Abort first drops whatever an earlier Open left unfinished.
bool MediaWriter::Open(const std::string &path, Container container) {
    Abort();
    path_ = path;
    container_ = container;
    // A name of our own beside the output, created exclusively with the usual
    // permissions (the umask applies).
    for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
        const std::string name =
            path + ".part-" + std::to_string(getpid()) + "-" + std::to_string(g_tempCounter.fetch_add(1));
        // O_EXCL makes an existing file fail with EEXIST, and the next number is tried. Other
        // errors would only repeat, so they end the loop.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temp_ = name;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (temp_.empty()) return Fail("cannot create a file in the output's folder", 0);
    int rc = avformat_alloc_output_context2(&oc_, nullptr, FormatName(container), temp_.c_str());
    if (rc < 0 || !oc_) return Fail("cannot set up the output", rc);
    rc = avio_open(&oc_->pb, temp_.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return Fail("cannot open the output", rc);
    return true;
}

bool MediaWriter::Open(const std::string &path) {
    Container container;
    if (!ContainerFor(path, &container)) return Fail("the output's extension names no known file type", 0);
    return Open(path, container);
}

// Returns the stream's index for Write, or -1 when the output is not open, the header is already
// written or FFmpeg fails.
int MediaWriter::AddStream(const AVCodecParameters *par, AVRational timeBase) {
    if (!oc_ || begun_) return -1;
    AVStream *st = avformat_new_stream(oc_, nullptr);
    if (!st) return -1;
    if (avcodec_parameters_copy(st->codecpar, par) < 0) return -1;
    st->codecpar->codec_tag = 0;  // the container picks its own tag
    st->time_base = timeBase;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) st->avg_frame_rate = av_inv_q(timeBase);
    return st->index;
}

bool MediaWriter::Begin() {
    if (!oc_) return Fail("the output is not open", 0);
    // Writing the header may replace the time bases asked for in AddStream, which is why Write
    // reads the stream's own base.
    const int rc = avformat_write_header(oc_, nullptr);
    if (rc < 0) return Fail("cannot write the output's header", rc);
    begun_ = true;
    return true;
}

bool MediaWriter::Write(AVPacket *pkt, int stream, AVRational timeBase) {
    if (!begun_) return Fail("the output has no header", 0);
    pkt->stream_index = stream;
    // From a base of 1/25 to one of 1/1000, time 5 becomes 200.
    av_packet_rescale_ts(pkt, timeBase, oc_->streams[stream]->time_base);
    // Takes over the packet's data and leaves pkt blank, and may hold packets back to interleave
    // the streams.
    const int rc = av_interleaved_write_frame(oc_, pkt);
    if (rc < 0) return Fail("writing the output failed", rc);
    return true;
}

bool MediaWriter::Finish() {
    if (!begun_) {
        Abort();
        return Fail("nothing was written", 0);
    }
    int rc = av_write_trailer(oc_);
    // Data can fail to reach the file without the trailer call reporting it, so the I/O error and
    // the result of closing are checked too. The first error found is the one reported.
    if (rc >= 0 && oc_->pb->error < 0) rc = oc_->pb->error;
    const int closeRc = avio_closep(&oc_->pb);
    if (rc >= 0) rc = closeRc;
    avformat_free_context(oc_);
    oc_ = nullptr;
    begun_ = false;
    if (rc < 0) {
        std::remove(temp_.c_str());
        temp_.clear();
        return Fail("completing the output failed", rc);
    }
    // rename replaces an existing output in one step, so it comes only after the file is closed
    // without error.
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        std::remove(temp_.c_str());
        temp_.clear();
        return Fail("cannot give the output its name", 0);
    }
    temp_.clear();
    return true;
}

// Can be called repeatedly and in any state. The file is closed first because freeing the context
// does not close it. error_ is kept, so the reason can still be read afterwards.
void MediaWriter::Abort() {
    if (oc_) {
        if (oc_->pb) avio_closep(&oc_->pb);
        avformat_free_context(oc_);
        oc_ = nullptr;
    }
    begun_ = false;
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace kinoxa
