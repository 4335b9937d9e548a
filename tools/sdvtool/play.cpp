// sdvtool play: plays a recording through the engine's interface. With a display
// the pictures appear in a window (keys: space pause/play, arrows step, Home/End,
// +/- speed, b backward, 1-9 seek, p snapshot, q quit); without one they are
// decoded at the file's pace and the position is shown on the terminal. The
// sound plays through SDL's audio driver (SDL_AUDIODRIVER picks it).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/core/file_format.h"
#include "platform/file.h"
#include "tools/sdvtool/commands.h"
#include "tools/sdvtool/key_option.h"
#include "tools/sdvtool/play_window.h"
#include "vireo/vireo.h"

namespace sdvtool {

namespace {

// Set by OnEvent and read by the loop in CmdPlay; atomic, so the two may run on different threads.
// Keys that restart playback clear it, so that the next end is noticed again.
std::atomic<bool> g_ended{false};
std::atomic<int> g_waits{0};
std::atomic<uint32_t> g_keyEvent{0};  // the last key event: a key is needed, or it failed

int32_t OnEvent(int32_t, uint32_t code, void *) {
    if (code == LPARAM_PLAY_END) g_ended = true;
    if (code == LPARAM_FILE_DATA_WAIT) ++g_waits;
    if (code == LPARAM_NEED_DECRYPT_KEY || code == LPARAM_DECRYPT_KEY_FAILED) g_keyEvent = code;
    // A key that is accepted withdraws an earlier request or failure, so the loop does not stop
    // for it.
    if (code == LPARAM_DECRYPT_SUCCESS) g_keyEvent = 0;
    return 0;
}

// Minutes are not carried into hours: 3725250 ms gives 62:05.250. Negative times show as zero.
std::string Clock(int ms) {
    char buf[32];
    if (ms < 0) ms = 0;
    std::snprintf(buf, sizeof buf, "%02d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return buf;
}

// The factor is a power of two: level 3 gives x8, level -2 gives x1/4, and normal speed shows
// nothing.
std::string SpeedText(int level) {
    if (level == 0) return "";
    return level > 0 ? "  x" + std::to_string(1 << level) : "  x1/" + std::to_string(1 << -level);
}

// Level 0 plays normally, above 0 fast (2^level), below 0 slowly.
void ApplySpeed(int id, int level) {
    // The slow call takes a positive step count, so level -2 becomes VQ_SlowForward(id, 2).
    if (level == 0)
        VQ_Play(id);
    else if (level > 0)
        VQ_FastForward(id, level);
    else
        VQ_SlowForward(id, -level);
}

// Reads the header straight from the file, without the engine, because the window needs a size
// before a player exists. A file shorter than the header, or one with a zero dimension, gives
// false, which CmdPlay reports as not being a recording.
bool PictureSize(const std::string &file, int *w, int *h) {
    vireo::SharedFile f;
    uint8_t head[vireo::kFileHeaderSize];
    if (!f.Open(file) || f.ReadAt(0, head, sizeof head) != sizeof head) return false;
    const vireo::FileHeader hd = vireo::ParseFileHeader(head);
    *w = hd.width;
    *h = hd.height;
    return *w > 0 && *h > 0;
}

// Returns the exit code for wrong usage, so that callers can write return Usage().
int Usage() {
    std::fprintf(stderr,
                 "usage: sdvtool play FILE [--fast N (1..8) | --slow N (1..4)] [--from INDEX]\n"
                 "                    [--headless] [--size WxH] [--exit-at-end] [--quiet]\n"
                 "                    [--mute | --volume N (0..65535)] [--key-file FILE | --key PASS]\n"
                 "%s",
                 kKeyOptionUsage);
    return 2;
}

}  // namespace

// Sets up in a fixed order: arguments, picture size, window, engine, player, then callback, key,
// sound and speed. The loop then polls keys and shows the position until the end, a quit or a key
// failure. Returns 2 for bad arguments, 1 for a failure and 0 otherwise.
int CmdPlay(int argc, char **argv) {
    std::string file;
    // A volume of -1 means not given, since 0 is a valid volume.
    int fast = 0, slow = 0, from = 0, winW = 0, winH = 0, volume = -1;
    bool quiet = false, headless = false, exitAtEnd = false, mute = false;
    KeyOption keyOption;
    for (int i = 0; i < argc; ++i) {
        std::string keyError;
        // The key options get the first look at each argument and may advance i past their value.
        // True means the argument was theirs, with keyError filled if it was unusable.
        if (keyOption.Parse(argc, argv, &i, &keyError)) {
            if (keyError.empty()) continue;
            std::fprintf(stderr, "sdvtool play: %s\n", keyError.c_str());
            return 2;
        }
        const std::string a = argv[i];
        if (a == "--fast" && i + 1 < argc)
            fast = std::atoi(argv[++i]);
        else if (a == "--slow" && i + 1 < argc)
            slow = std::atoi(argv[++i]);
        else if (a == "--from" && i + 1 < argc)
            from = std::atoi(argv[++i]);
        else if (a == "--size" && i + 1 < argc) {
            // Both numbers must be read: 640x480 passes, while 640 alone yields one value and is
            // refused.
            if (std::sscanf(argv[++i], "%dx%d", &winW, &winH) != 2 || winW <= 0 || winH <= 0) return Usage();
        } else if (a == "--volume" && i + 1 < argc) {
            volume = std::atoi(argv[++i]);
            if (volume < 0 || volume > 65535) return Usage();
        } else if (a == "--mute")
            mute = true;
        else if (a == "--quiet")
            quiet = true;
        else if (a == "--headless")
            headless = true;
        else if (a == "--exit-at-end")
            exitAtEnd = true;
        else if (file.empty() && a[0] != '-')
            file = a;
        else
            return Usage();
    }
    if (file.empty() || (fast && slow)) return Usage();
    int picW = 0, picH = 0;
    if (!PictureSize(file, &picW, &picH)) {
        std::fprintf(stderr, "sdvtool play: %s is not a recording\n", file.c_str());
        return 1;
    }
    PlayWindow window;
    // The order of the tests matters: no window is opened when --headless is given or DISPLAY is
    // unset. If opening fails, playback goes on without a window.
    const bool windowed =
        !headless && std::getenv("DISPLAY") && window.Open(winW ? winW : picW, winH ? winH : picH, "sdvtool - " + file);
    if (!headless && !windowed && !quiet) {
        std::fprintf(stderr, "sdvtool play: no display, playing without a window\n");
    }
    if (VQ_CreateSystem() != 0) {
        std::fprintf(stderr, "sdvtool play: the engine did not start\n");
        return 1;
    }
    const int id = VQ_CreatePlayerFromFile(windowed ? window.Id() : 0, file.c_str(), 0, 0, 0, 0, 0);
    if (id < 0) {
        std::fprintf(stderr, "sdvtool play: cannot play %s (error %d; VIREO_LOG=stderr says why)\n", file.c_str(), id);
        VQ_DeleteSystem();
        return 1;
    }
    // Registered before playback is started, so that an early end or key event is not missed.
    VQ_RegisterCommonEventCallBack_V4(id, OnEvent, nullptr);
    if (keyOption.Given())
        VQ_SetVideoDecryptKey(id, keyOption.Key().data(), static_cast<int32_t>(keyOption.Key().size()));
    if (!mute) {
        VQ_PlayAudio(id);
        uint16_t v = 0;
        // A failure to read the volume is taken to mean that there is no sound device; playback
        // continues silently.
        if (VQ_GetAudioVolumeEx(id, &v) != 0) {
            if (!quiet) std::fprintf(stderr, "sdvtool play: no sound device, playing without sound\n");
        } else if (volume >= 0) {
            VQ_SetAudioVolumeEx(id, volume);
        }
    }
    const int count = VQ_GetFrameCount(id);
    uint32_t begin = 0, end = 0;
    VQ_GetBeginEndTimeStamp(id, &begin, &end);
    // Clock takes this difference as milliseconds.
    const int total = static_cast<int>(end - begin);
    // One signed number holds both options: --fast 3 gives 3, --slow 2 gives -2, neither gives 0.
    int level = fast ? fast : -slow;
    // The player and the engine already exist here, so this exit and the next must delete both,
    // the player first.
    if (level < -4 || level > 8) {
        std::fprintf(stderr, "sdvtool play: speed out of range\n");
        VQ_DeletePlayer(id);
        VQ_DeleteSystem();
        return 2;
    }
    if (from > 0 && VQ_SeekEx(id, from) != 0) {
        std::fprintf(stderr, "sdvtool play: frame %d is outside 1..%d\n", from, count);
        VQ_DeletePlayer(id);
        VQ_DeleteSystem();
        return 2;
    }
    // With --from at normal speed the seek stands alone and no play call follows it; any other
    // level is applied after the seek.
    if (from == 0 || level != 0) ApplySpeed(id, level);
    bool paused = false;
    int snapshots = 0;
    std::string status;
    int rc = 0;
    for (;;) {
        // Without a window the end always stops the loop. A window stays open so that the user can
        // still seek or step, unless --exit-at-end was given.
        if (g_ended && (!windowed || exitAtEnd)) break;
        // An enciphered recording without the right key shows nothing more.
        if (const uint32_t k = g_keyEvent; k != 0) {
            std::fprintf(stderr, "%ssdvtool play: %s\n", quiet ? "" : "\n", KeyEventText(k));
            rc = 1;
            break;
        }
        // The shorter wait keeps keys responsive; without a window only the status line needs
        // refreshing.
        std::this_thread::sleep_for(std::chrono::milliseconds(windowed ? 20 : 100));
        if (windowed) {
            const KeyPress k = window.Poll();
            if (window.Closed() || k.key == Key::Quit) break;
            switch (k.key) {
                case Key::PlayPause:
                    paused = !paused;
                    if (paused)
                        VQ_Pause(id);
                    else
                        ApplySpeed(id, level);
                    g_ended = false;
                    break;
                case Key::StepForward:
                    // Stepping counts as pausing, so the next space resumes playback.
                    paused = true;
                    VQ_StepForward(id);
                    break;
                case Key::StepBackward:
                    paused = true;
                    VQ_StepBackward(id);
                    break;
                case Key::Begin:
                    paused = true;
                    VQ_GoBegin(id);
                    break;
                case Key::End:
                    paused = true;
                    VQ_GoEnd(id);
                    break;
                case Key::Faster:
                case Key::Slower:
                    level += k.key == Key::Faster ? 1 : -1;
                    // Holds the level to the range the command line accepts, -4 to 8; a further +
                    // at 8 changes nothing. Either key also ends a pause.
                    level = level < -4 ? -4 : level > 8 ? 8 : level;
                    paused = false;
                    g_ended = false;
                    ApplySpeed(id, level);
                    break;
                case Key::Backward:
                    // The level stays as it was, so the next speed key, or a pause and resume,
                    // returns to forward play.
                    paused = false;
                    VQ_FastBackward(id);
                    break;
                case Key::Seek:
                    paused = false;
                    g_ended = false;
                    // Multiplying before dividing keeps the precision: key 3 in 25 frames seeks to
                    // 7, where dividing first would give 6.
                    VQ_Seek(id, count * k.seekTenths / 10);
                    break;
                case Key::Snapshot: {
                    const std::string name = "snapshot-" + std::to_string(++snapshots) + ".bmp";
                    const int r = VQ_CaptureBmpPic(id, name.c_str());
                    std::fprintf(stderr, "\n%s: %s\n", name.c_str(), r > 0 ? "saved" : "no picture to save");
                    break;
                }
                default: break;
            }
        }
        const int frame = VQ_GetPlayingFrameNum(id);
        char line[256];
        // The strings returned by Clock and SpeedText are temporaries that live until the call
        // ends, so passing their c_str() is valid.
        std::snprintf(line, sizeof line, "frame %d/%d  %s / %s%s%s%s", frame > 0 ? frame : 0, count,
                      Clock(VQ_GetPlayTime(id)).c_str(), Clock(total).c_str(), SpeedText(level).c_str(),
                      paused ? "  paused" : "", g_waits ? "  (waiting for data)" : "");
        // The title is sent to the X server only when its text has changed, not on every 20 ms
        // pass.
        if (windowed && status != line) {
            window.SetTitle(file + "  -  " + line);
            status = line;
        }
        if (!quiet) {
            const int width = 30;
            // Frame 250 of 1000 fills 7 of the 30 cells. The test of count avoids a division by
            // zero.
            const int filled = count > 0 && frame > 0 ? frame * width / count : 0;
            // The carriage return redraws the same line, and the trailing spaces cover the remains
            // of a slightly longer one.
            std::fprintf(stderr, "\r[%s%s] %s   ", std::string(filled, '#').c_str(),
                         std::string(width - filled, '.').c_str(), line);
        }
    }
    // Must come before the player is deleted, because the frame and time are asked from it. After
    // a key failure the line is left out.
    if (rc == 0)
        std::printf("%sended at frame %d of %d, play time %s\n", quiet ? "" : "\n", VQ_GetPlayingFrameNum(id), count,
                    Clock(VQ_GetPlayTime(id)).c_str());
    // The window is a local object and is destroyed on return, so the player that was given its id
    // goes first.
    VQ_DeletePlayer(id);
    VQ_DeleteSystem();
    return rc;
}

}  // namespace sdvtool
