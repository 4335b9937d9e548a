/*
 * Drives either a conversion on a worker thread or a recording written from pushed bytes, never
 * both at once in one instance. StartConversion checks the source and opens the output on the
 * caller's thread, so bad paths are reported at once, and then leaves the work to the thread.
 * Recordings go from FrameCutter to RecordingMuxer, other media through MediaRemux. Pushed bytes
 * take the same cutter and muxer route, but on the caller's thread with lock_ held. Both kinds of
 * work report through state_, error_ and percent_.
 */
#include "plugins/kinoxa/avi_creator.h"

#include <sys/stat.h>
#include <algorithm>
#include <new>

#include "engine/core/file_format.h"
#include "include/vireo/kinoxa.h"
#include "platform/file.h"

namespace kinoxa {

using namespace vireo;

namespace {

// One block of 1,048,576 bytes is also the interval at which a recording's conversion looks at
// cancel_ and updates the percentage.
constexpr size_t kReadBlock = 1u << 20;

// Compares device and inode, so two spellings of a path or two links to one file count as the
// same. An output that does not exist yet makes stat fail, which gives false.
bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A recording header that the player would accept, in a file long enough to play.
bool ReadRecordingHeader(const SharedFile &file, int64_t size, HeaderInfo *info) {
    // A short read is refused, because the parser needs all kFileHeaderSize bytes. *info is filled
    // before the last check, so it means something only when the result is true.
    uint8_t head[kFileHeaderSize];
    if (!IsValidFileLength(size, false) || file.ReadAt(0, head, sizeof head) != static_cast<int64_t>(sizeof head))
        return false;
    *info = ApplyReaderRules(ParseFileHeader(head));
    return IsValidFileHeader(info->header);
}

}  // namespace

// Destroying a std::thread that is still joinable ends the program, so the worker has to be joined
// first.
CLS_AVICreator::~CLS_AVICreator() {
    Stop();
}

// The join comes before lock_ is taken: the worker ends by calling Failed or Succeeded, which lock
// it, so holding it here would deadlock. cancel_ is cleared only after the join, or the worker
// could miss it. A push recording that was not stopped is aborted, not completed.
void CLS_AVICreator::Stop() {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
    cancel_ = false;
    std::lock_guard<std::mutex> hold(lock_);
    if (recorder_) recorder_->Abort();
    recorder_.reset();
    cutter_.reset();
    recording_ = false;
}

// Hands the code back so that callers can return it directly. It takes lock_, which is not
// recursive, so StartRecord, PutData and StopRecord, which already hold it, set the fields
// themselves.
int CLS_AVICreator::Failed(int code, const std::string &why) {
    std::lock_guard<std::mutex> hold(lock_);
    state_ = code;
    error_ = why;
    percent_ = 0;  // a failure reads as a conversion that makes no progress
    return code;
}

// Must run before the worker is created. A quick worker could otherwise have its final state
// overwritten with kRunning, and ConvertRecording reads source_ without the lock, relying on it
// being set before the thread starts.
void CLS_AVICreator::Running(const std::string &source) {
    std::lock_guard<std::mutex> hold(lock_);
    state_ = kRunning;
    error_.clear();
    source_ = source;
}

// The workers stop counting at 99, so 100 tells a caller that the output is complete.
void CLS_AVICreator::Succeeded() {
    std::lock_guard<std::mutex> hold(lock_);
    state_ = kFinished;
    error_.clear();
    percent_ = 100;
}

int CLS_AVICreator::State(std::string *error) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (error) *error = error_;
    return state_;
}

// KINOXA_OK means only that the worker has started; how it ended is read later through State.
int CLS_AVICreator::StartConversion(const std::string &source, const std::string &output) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (state_ == kRunning || recording_ || starting_) return KINOXA_E_BUSY;
        starting_ = true;  // a second caller on this instance is refused until this start is done
    }
    // Clears starting_ on every way out. On success state_ is already kRunning by then, so there
    // is no moment at which a second caller could slip in.
    struct Started {
        CLS_AVICreator *self;
        ~Started() {
            std::lock_guard<std::mutex> hold(self->lock_);
            self->starting_ = false;
        }
    } started{this};
    // An earlier worker has already reported its result, but its thread object must be joined
    // before a new one can be assigned to thread_.
    if (thread_.joinable()) thread_.join();
    percent_ = 0;
    if (source.empty() || output.empty()) return Failed(KINOXA_E_ARGUMENT, "a path is missing");
    Container container;
    if (!ContainerFor(output, &container))
        return Failed(KINOXA_E_ARGUMENT, "the output's extension names no known file type (.avi, .mp4, .mkv)");
    SharedFile file;
    if (!file.Open(source)) return Failed(KINOXA_E_SOURCE, "the source cannot be opened");
    if (source == output || SameFile(source, output))
        return Failed(KINOXA_E_OUTPUT, "the output would replace the source");
    const int64_t size = file.Size();

    // The content of the source decides the route, not its extension: whatever lacks a valid
    // recording header is offered to libavformat.
    HeaderInfo info;
    if (ReadRecordingHeader(file, size, &info)) {
        auto muxer = std::make_unique<RecordingMuxer>();
        if (!muxer->Open(output)) return Failed(KINOXA_E_OUTPUT, muxer->Error());
        muxer->SetHeader(info);
        Running(source);
        thread_ = std::thread(&CLS_AVICreator::ConvertRecording, this, std::move(muxer),
                              static_cast<int>(info.header.headerMode), size);
        return KINOXA_OK;
    }
    auto remux = std::make_unique<MediaRemux>();
    if (!remux->OpenSource(source))
        return Failed(KINOXA_E_SOURCE, "the source is neither a recording nor a media file");
    if (!remux->OpenOutput(output)) return Failed(KINOXA_E_OUTPUT, remux->Error());
    Running(source);
    thread_ = std::thread(&CLS_AVICreator::ConvertMedia, this, std::move(remux));
    return KINOXA_OK;
}

// Body of the worker thread. The catch blocks turn exceptions into a failure state, since one that
// left a thread's function would end the program.
void CLS_AVICreator::ConvertRecording(std::unique_ptr<RecordingMuxer> muxer, int headerMode, int64_t size) {
    try {
        SharedFile file;
        if (!file.Open(source_)) {
            Failed(KINOXA_E_SOURCE, "the source cannot be opened");
            return;
        }
        FrameCutter cutter(headerMode);
        std::vector<uint8_t> block(kReadBlock);
        // The file header was parsed before the thread started, so reading begins at the first
        // byte after it.
        int64_t at = static_cast<int64_t>(kFileHeaderSize);
        for (;;) {
            if (cancel_) {
                muxer->Abort();
                Failed(KINOXA_E_FAILED, "stopped");
                return;
            }
            const int64_t n = file.ReadAt(at, block.data(), block.size());
            if (n < 0) {
                muxer->Abort();
                Failed(KINOXA_E_FAILED, "reading the source failed");
                return;
            }
            if (n == 0) break;
            at += n;
            cutter.Push(block.data(), static_cast<size_t>(n));
            RecordingFrame frame;
            // Whole frames are drained before the next Push, which may move the buffer their spans
            // point into. A partial frame stays in the cutter for the next block.
            while (cutter.Next(&frame)) {
                if (!muxer->AddFrame(frame)) {
                    Failed(KINOXA_E_FAILED, muxer->Error());
                    return;
                }
            }
            // With 52,428,800 of 104,857,600 bytes read this gives 50. size was measured at the
            // start, so a file that is still growing can take at past it; the cap keeps the value
            // at 99.
            if (size > 0) percent_ = static_cast<int>(std::min<int64_t>(99, at * 100 / size));
        }
        cutter.Finish();
        if (!muxer->Finish()) {
            Failed(KINOXA_E_FAILED, muxer->Error());
            return;
        }
        Succeeded();
    } catch (const std::bad_alloc &) {
        muxer->Abort();
        Failed(KINOXA_E_MEMORY, "out of memory");
    } catch (...) {
        muxer->Abort();
        Failed(KINOXA_E_FAILED, "the conversion failed");
    }
}

// Run calls the lambda on this same thread. When the total size or the position is unknown, FFmpeg
// gives a negative number and the percentage stays as it was.
void CLS_AVICreator::ConvertMedia(std::unique_ptr<MediaRemux> remux) {
    try {
        const bool ok = remux->Run(cancel_, [this](int64_t at, int64_t total) {
            if (total > 0 && at >= 0) percent_ = static_cast<int>(std::min<int64_t>(99, at * 100 / total));
        });
        if (ok)
            Succeeded();
        else
            Failed(KINOXA_E_FAILED, remux->Error());
    } catch (const std::bad_alloc &) {
        Failed(KINOXA_E_MEMORY, "out of memory");
    } catch (...) {
        Failed(KINOXA_E_FAILED, "the conversion failed");
    }
}

// Needs lock_ held, recorder_ set and kFileHeaderSize readable bytes. Creating cutter_ is what
// marks the header as received, so a refused header leaves cutter_ empty.
bool CLS_AVICreator::TakeHeader(const uint8_t *bytes) {
    const HeaderInfo info = ApplyReaderRules(ParseFileHeader(bytes));
    if (!IsValidFileHeader(info.header)) return false;
    recorder_->SetHeader(info);
    cutter_ = std::make_unique<FrameCutter>(info.header.headerMode);
    return true;
}

// A null header is allowed: PutData then collects it from the first bytes pushed.
int CLS_AVICreator::StartRecord(const std::string &output, const uint8_t *header, size_t headerLength) {
    std::lock_guard<std::mutex> hold(lock_);
    if (state_ == kRunning || recording_ || starting_) return KINOXA_E_BUSY;
    if (output.empty() || (header && headerLength < kFileHeaderSize)) return KINOXA_E_ARGUMENT;
    // Joining with lock_ held cannot deadlock here, because the worker has already set its final
    // state, its last step under the lock.
    if (thread_.joinable()) thread_.join();  // a conversion that has ended
    recorder_ = std::make_unique<RecordingMuxer>();
    cutter_.reset();
    headerBytes_.clear();
    if (!recorder_->Open(output)) {
        error_ = recorder_->Error();
        recorder_.reset();
        return KINOXA_E_OUTPUT;
    }
    if (header && !TakeHeader(header)) {
        recorder_->Abort();
        recorder_.reset();
        error_ = "the header is not a recording header";
        return KINOXA_E_SOURCE;
    }
    recording_ = true;
    state_ = kRunning;
    error_.clear();
    percent_ = 0;
    return KINOXA_OK;
}

int CLS_AVICreator::PutData(const uint8_t *data, size_t length) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!recording_) return KINOXA_E_INSTANCE;
    if (!cutter_) {
        // The header comes first in the pushed bytes.
        const size_t take = std::min(length, kFileHeaderSize - headerBytes_.size());
        headerBytes_.insert(headerBytes_.end(), data, data + take);
        data += take;
        length -= take;
        if (headerBytes_.size() < kFileHeaderSize) return KINOXA_OK;
        // After a refused header the recording stays open and headerBytes_ stays full, so later
        // pushes take no more header bytes and are refused again until StopRecord drops the
        // output.
        if (!TakeHeader(headerBytes_.data())) {
            error_ = "the pushed bytes do not begin with a recording header";
            return KINOXA_E_SOURCE;
        }
    }
    cutter_->Push(data, length);
    RecordingFrame frame;
    while (cutter_->Next(&frame)) {
        if (!recorder_->AddFrame(frame)) {
            // The message is copied before recorder_, which owns it, is destroyed.
            error_ = recorder_->Error();
            state_ = KINOXA_E_FAILED;
            recording_ = false;
            recorder_.reset();
            cutter_.reset();
            return KINOXA_E_FAILED;
        }
    }
    return KINOXA_OK;
}

// Completes the output only if a header was received. Without one there is nothing to finish, so
// the output is aborted and the state becomes a failure.
int CLS_AVICreator::StopRecord() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!recording_) return KINOXA_E_INSTANCE;
    recording_ = false;
    bool ok = cutter_ != nullptr;
    if (ok) {
        cutter_->Finish();
        ok = recorder_->Finish();
        error_ = ok ? "" : recorder_->Error();
    } else {
        recorder_->Abort();
        error_ = "no recording header arrived";
    }
    recorder_.reset();
    cutter_.reset();
    state_ = ok ? static_cast<int>(kFinished) : static_cast<int>(KINOXA_E_FAILED);
    percent_ = ok ? 100 : 0;
    return ok ? KINOXA_OK : KINOXA_E_FAILED;
}

}  // namespace kinoxa
