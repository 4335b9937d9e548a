// sdvtool stream: pushes a recording into a stream player the way a network
// client does, in chunks on a timer that slows down or speeds up by the fill
// code every push returns, and shows the fill level. FILE may be "-": standard
// input, so that a live source (a recording being written, nc) can be piped in.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/file_format.h"
#include "tools/sdvtool/commands.h"
#include "tools/sdvtool/play_window.h"
#include "vireo/vireo.h"

namespace sdvtool {

namespace {

// Set by the event callback and polled by the push loop. Atomic, as are the other two globals, so
// the callbacks may run on a different thread from the loop.
std::atomic<bool> g_over{false};
std::atomic<int> g_pictures{0};

int32_t OnEvent(int32_t, uint32_t code, void *) {
    if (code == LPARAM_STREAM_OVER) g_over = true;
    return 0;
}
std::atomic<bool> g_writeFailed{false};

// Counts the pictures and, with -o, writes each as planar I420.
int32_t OnPicture(int32_t, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *info, void *user) {
    // Callbacks of another kind are neither counted nor written.
    if (info->kind != 1) return 0;
    ++g_pictures;
    if (FILE *out = static_cast<FILE *>(user)) {
        // One and a half bytes per pixel: 352x288 gives 152064. A size of zero or one beyond the
        // delivered buffer counts as a write failure. The failure is only noted here; CmdStream
        // turns it into exit code 1 after the player is gone.
        const size_t bytes = static_cast<size_t>(info->width) * info->height * 3 / 2;
        if (bytes == 0 || bytes > static_cast<size_t>(size) || std::fwrite(data, 1, bytes, out) != bytes)
            g_writeFailed = true;
    }
    return 0;
}

// A descriptor read without blocking the push timer: only what has arrived.
class Source {
public:
    ~Source() {
        // Descriptor 0 is standard input, which this class did not open and so leaves open; -1
        // means nothing was opened.
        if (fd_ > 0) ::close(fd_);
    }
    bool Open(const std::string &name) {
        fd_ = name == "-" ? 0 : ::open(name.c_str(), O_RDONLY);
        return fd_ >= 0;
    }
    // Blocks until n bytes came, or the end.
    bool ReadAll(uint8_t *out, size_t n) {
        // A pipe may deliver the bytes in pieces, say 40 and then 48 of 88, so reading goes on
        // until n is used up. On false, out may be partly filled.
        while (n > 0) {
            const ssize_t r = ::read(fd_, out, n);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            out += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    // Up to max bytes of what is available within waitMs; 0 with ended() at the end.
    size_t ReadSome(uint8_t *out, size_t max, int waitMs) {
        // A result of 0 alone does not mean the end: the wait may have run out or a signal may
        // have interrupted it. Callers must ask ended().
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return 0;
        const ssize_t r = ::read(fd_, out, max);
        // A read of zero bytes is the end of the input. Errors other than an interruption or
        // "nothing yet" also end it, since otherwise the caller would go on asking a broken
        // descriptor forever.
        if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) ended_ = true;
        return r > 0 ? static_cast<size_t>(r) : 0;
    }
    bool ended() const { return ended_; }

private:
    int fd_ = -1;
    bool ended_ = false;
};

const char *FillWord(int code) {
    switch (code) {
        case VQ_STREAM_FILL_HIGH: return "high";
        case VQ_STREAM_FILL_LOW: return "low";
        case VQ_STREAM_FILL_NORMAL: return "normal";
        case VQ_STREAM_REFUSED: return "full";
        default: return "?";
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: sdvtool stream FILE|- [--vod] [--chunk BYTES] [--rate PUSHES_PER_SECOND]\n"
                 "                      [--headless] [--size WxH] [--exit-at-end] [--quiet] [-o OUT.yuv]\n");
    return 2;
}

}  // namespace

int CmdStream(int argc, char **argv) {
    std::string file, output;
    bool vod = false, headless = false, exitAtEnd = false, quiet = false;
    long chunk = 4096;
    double rate = 25;
    int winW = 0, winH = 0;
    // An option that lacks its value fails the i + 1 test, falls through to the last branch and
    // prints the usage. So does a second file name.
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--vod")
            vod = true;
        else if (a == "--chunk" && i + 1 < argc)
            chunk = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--rate" && i + 1 < argc)
            rate = std::strtod(argv[++i], nullptr);
        else if (a == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &winW, &winH) != 2 || winW <= 0 || winH <= 0) return Usage();
        } else if (a == "--headless")
            headless = true;
        else if (a == "--exit-at-end")
            exitAtEnd = true;
        else if (a == "--quiet")
            quiet = true;
        else if (a == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (file.empty() && (a == "-" || a[0] != '-'))
            file = a;
        else
            return Usage();
    }
    // Written as a negated range so that a NaN from strtod is rejected too. The chunk limit of
    // 16777216 keeps the later cast to int32_t exact.
    if (file.empty() || chunk < 1 || chunk > 0x1000000 || !(rate > 0 && rate <= 1000)) return Usage();

    Source source;
    uint8_t header[vireo::kFileHeaderSize];
    // The header is needed in full before a player can be created, so this read blocks. It also
    // consumes those bytes: the pushes begin with what follows the header.
    if (!source.Open(file) || !source.ReadAll(header, sizeof header)) {
        std::fprintf(stderr, "sdvtool stream: %s gives no 88-byte header\n",
                     file == "-" ? "standard input" : file.c_str());
        return 1;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> out(nullptr, std::fclose);
    if (!output.empty()) {
        out.reset(std::fopen(output.c_str(), "wb"));
        if (!out) {
            std::fprintf(stderr, "sdvtool stream: cannot write %s\n", output.c_str());
            return 1;
        }
    }
    const vireo::FileHeader h = vireo::ParseFileHeader(header);
    PlayWindow window;
    const std::string title = "sdvtool stream - " + (file == "-" ? std::string("standard input") : file);
    // Failing to get a window is not an error: the run goes on with window 0, as with --headless.
    // Without --size the recording's own dimensions are used, but at least 64 each way.
    const bool windowed =
        !headless && std::getenv("DISPLAY") &&
        window.Open(winW ? winW : std::max<int>(h.width, 64), winH ? winH : std::max<int>(h.height, 64), title);
    if (VQ_CreateSystem() != 0) {
        std::fprintf(stderr, "sdvtool stream: the engine did not start\n");
        return 1;
    }
    const VQ_HWND w = windowed ? window.Id() : 0;
    const int id =
        vod ? VQ_CreatePlayerFromVoD(w, header, sizeof header) : VQ_CreatePlayerFromStream(w, header, sizeof header);
    if (id < 0) {
        std::fprintf(stderr, "sdvtool stream: no stream player for this header (error %d)\n", id);
        VQ_DeleteSystem();
        return 1;
    }
    // Both callbacks are registered before playback starts, so that no early picture or event goes
    // uncounted.
    VQ_RegisterCommonEventCallBack_V4(id, OnEvent, nullptr);
    VQ_SetDecCallBack(id, OnPicture, out.get());
    VQ_Play(id);

    // The push period follows the fill code: slower when the player is filling up,
    // faster when it runs low, back off when it refuses.
    const double base = 1000.0 / rate;
    // Milliseconds between pushes; the default rate of 25 gives 40.
    double period = base;
    // The chunk in flight. It stays here until the player accepts it, and no new bytes are read
    // before then, so order is kept and nothing is lost.
    std::vector<uint8_t> pending;
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    long long pushed = 0;
    int refused = 0;
    bool paused = false, announcedEnd = false;
    auto next = std::chrono::steady_clock::now();
    std::string status;
    for (;;) {
        // With a window the loop goes on after the stream is over, until the user quits or closes
        // it; --exit-at-end changes that.
        if (g_over && (!windowed || exitAtEnd)) break;
        if (windowed) {
            const KeyPress k = window.Poll();
            if (window.Closed() || k.key == Key::Quit) break;
            // Pausing stops only the playback; pushes continue.
            if (k.key == Key::PlayPause) {
                paused = !paused;
                paused ? VQ_Pause(id) : VQ_Play(id);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // Sleeps at most 20 ms at a time, so that keys and the end of the stream are noticed even
        // when the period has grown to a second.
        if (now < next) {
            std::this_thread::sleep_for(
                std::min(next - now, std::chrono::steady_clock::duration(std::chrono::milliseconds(20))));
            continue;
        }
        // Counted from now rather than from the missed deadline, so a late round is not followed
        // by a burst of pushes. The period is in milliseconds, hence the factor: 40 becomes 40000
        // microseconds.
        next = now + std::chrono::microseconds(static_cast<long long>(period * 1000));
        // A wait of 0 only takes what is already there. If a live source has nothing yet, pending
        // stays empty and this round pushes nothing.
        if (pending.empty() && !source.ended()) {
            const size_t n = source.ReadSome(buffer.data(), buffer.size(), 0);
            pending.assign(buffer.begin(), buffer.begin() + static_cast<long>(n));
        }
        if (!pending.empty()) {
            const int32_t code = VQ_PutStreamToPlayer(id, pending.data(), static_cast<int32_t>(pending.size()));
            if (code == -1) {
                std::fprintf(stderr, "\nsdvtool stream: the player refused the data\n");
                break;
            }
            // Refusal doubles the period, 40 to 80 to 160 ms, up to 1000, and leaves pending
            // untouched.
            if (code == VQ_STREAM_REFUSED) {
                ++refused;  // the same bytes again, later
                period = std::min(period * 2, 1000.0);
            } else {
                pushed += static_cast<long long>(pending.size());
                pending.clear();
                // From 40 ms, a high fill gives 60 and a low one 32, with 10 as the floor. A
                // normal fill halves the distance to the base: 80 becomes 60, then 50.
                if (code == VQ_STREAM_FILL_HIGH)
                    period = std::min(period * 1.5, 1000.0);
                else if (code == VQ_STREAM_FILL_LOW)
                    period = std::max(period / 1.25, base / 4);  // up to four times the given rate
                else
                    period = (period + base) / 2;
            }
        } else if (source.ended() && !announcedEnd) {
            // Reached only with pending empty, so the last chunk has been accepted before the end
            // is announced. The flag keeps it to one call.
            VQ_SetVoDPlayerOver(id);  // what is queued still plays; then the stream is over
            announcedEnd = true;
        }
        int32_t fill = 0;
        VQ_GetStreamPlayBufferState(id, &fill);
        char line[256];
        std::snprintf(line, sizeof line, "%s  pushed %lld KB  fill %s  push every %.0f ms  picture %d (frame %d)%s%s",
                      vod ? "vod" : "live", pushed / 1024, FillWord(fill), period, g_pictures.load(),
                      VQ_GetPlayingFrameNum(id), refused ? "  refused pushes: " : "",
                      refused ? std::to_string(refused).c_str() : "");
        // The title is set only when the text has changed, which spares the window needless
        // updates.
        if (windowed && status != line) window.SetTitle(title + "  -  " + line);
        status = line;
        if (!quiet) std::fprintf(stderr, "\r%s   ", line);
    }
    std::printf("%spushed %lld bytes, %d pictures shown, %d pushes refused%s\n", quiet ? "" : "\n", pushed,
                g_pictures.load(), refused, g_over ? "; stream over" : "");
    // The player goes before its system, and both before out is closed, because OnPicture writes
    // to that file.
    VQ_DeletePlayer(id);
    VQ_DeleteSystem();
    // Flushing brings out errors still hidden in the buffer, such as a full disk; the closing by
    // unique_ptr would drop them.
    if (out && (std::fflush(out.get()) != 0 || g_writeFailed)) {
        std::fprintf(stderr, "sdvtool stream: writing %s failed\n", output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace sdvtool
