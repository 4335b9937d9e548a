// A PulseAudio server of the test's own (a user process with a null sink and
// its own socket, runtime folder and home, so it works as root too), and a
// recorder of the sink's monitor that notes when each sample arrived.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. Spawn hands it to the child, which is how the
// setenv calls below reach the processes started after them.
extern char **environ;

namespace vireo::test {

using SteadyTime = std::chrono::steady_clock::time_point;

// Starts args[0], looked up in PATH, and returns its pid or -1. The list must not be empty, and
// the caller has to reap the child. With stdoutFd given, the child's standard output goes there;
// this process keeps its own.
inline pid_t Spawn(const std::vector<std::string> &args, int stdoutFd = -1) {
    std::vector<char *> argv;
    // The pointers lead into `args`, which outlives the spawn call, so nothing is copied.
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    pid_t pid = -1;
    // The error comes back as the return value, not through errno; pid is set to -1 again because
    // its content is unspecified after a failure.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

class PulseServer {
public:
    PulseServer() {
        char tmpl[] = "/tmp/vireo_pulse_XXXXXX";
        // mkdtemp writes the name into the array, hence no string literal. On failure dir_ stays
        // empty, Ready() is false and the destructor removes no folder.
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        std::system(("mkdir -p " + dir_ + "/run").c_str());
        setenv("PULSE_RUNTIME_PATH", (dir_ + "/run").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        setenv("HOME", dir_.c_str(), 1);
        // With -n the default script is not loaded, so the server has just the modules named here.
        // The sink runs at 8000 Hz mono like the test signals, and an idle time of -1 keeps the
        // server up between clients.
        pid_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                      "--use-pid-file=false", "--disable-shm=true", "--log-target=stderr", "--log-level=error", "-L",
                      "module-null-sink sink_name=vsink rate=8000 channels=1", "-L",
                      "module-native-protocol-unix socket=" + dir_ + "/pulse.sock auth-anonymous=1"});
        // Meant for the clients started from here on: pactl below, parec and the audio driver in
        // this process.
        setenv("PULSE_SERVER", Server().c_str(), 1);
        // Up to 100 tries with 100 ms between them, so about ten seconds plus the time pactl
        // takes. A failed spawn skips the loop.
        for (int i = 0; i < 100 && pid_ > 0; ++i) {
            if (std::system("pactl info >/dev/null 2>&1") == 0) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~PulseServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waits for the server to be gone before its folder is deleted.
            waitpid(pid_, nullptr, 0);
        }
        unsetenv("PULSE_SERVER");
        if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    }
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;
    bool Ready() const { return ready_; }
    // The server dies at once, as a crash would take it: its clients find out themselves.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Keeps the destructor from signalling a pid the system may have given to another process.
        pid_ = -1;
    }
    std::string Server() const { return "unix:" + dir_ + "/pulse.sock"; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Records the null sink's monitor at 8000 Hz mono through parec.
class MonitorRecorder {
public:
    MonitorRecorder() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = Spawn({"parec", "--device=vsink.monitor", "--format=s16le", "--rate=8000", "--channels=1",
                      "--latency-msec=5", "--raw"},
                     fds[1]);
        // Only parec may hold the write end. With this copy open, read() would never report the
        // end of the stream and Stop would wait for the reader forever.
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] { Read(); });
    }
    ~MonitorRecorder() { Stop(); }
    MonitorRecorder(const MonitorRecorder &) = delete;
    MonitorRecorder &operator=(const MonitorRecorder &) = delete;

    // The order matters: ending parec closes the pipe, the reader drains what is left and leaves
    // its loop, and only after the join is the descriptor closed. Each step checks its own state,
    // so the destructor can call this again.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    std::vector<int16_t> Samples() {
        std::lock_guard<std::mutex> g(lock_);
        return samples_;
    }
    // When sample i reached the monitor: the arrival of the chunk that ended
    // with sample n, less the time of the samples after i in it.
    double SecondsOf(size_t i, SteadyTime origin) {
        std::lock_guard<std::mutex> g(lock_);
        // Chunk ends never decrease, so the first one past i holds sample i. With a chunk that
        // ends at 800 and arrived at 2.0 s, sample 400 gives 2.0 - 400 / 8000 = 1.95. A sample not
        // recorded gives -1.
        for (const auto &c : chunks_) {
            if (c.end > i) {
                const double at = std::chrono::duration<double>(c.arrived - origin).count();
                return at - static_cast<double>(c.end - i) / 8000.0;
            }
        }
        return -1;
    }

private:
    void Read() {
        std::vector<char> buf(4096);
        // A read may stop in the middle of a 16-bit sample; the lone low byte is kept for the next
        // read. Reads of 3 bytes and 1 byte thus give two whole samples.
        char odd = 0;
        bool haveOdd = false;
        for (;;) {
            const ssize_t n = read(fd_, buf.data(), buf.size());
            if (n <= 0) break;
            // Taken before the lock, so waiting for a caller of Samples() does not make the chunk
            // look late.
            const SteadyTime now = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> g(lock_);
            for (ssize_t i = 0; i < n; ++i) {
                if (!haveOdd) {
                    odd = buf[static_cast<size_t>(i)];
                    haveOdd = true;
                } else {
                    // Low byte first: 0x34, 0x12 become 0x1234. The casts to uint8_t stop a
                    // negative char from filling the high bits with ones.
                    samples_.push_back(static_cast<int16_t>(static_cast<uint8_t>(odd) |
                                                            (static_cast<uint8_t>(buf[static_cast<size_t>(i)]) << 8)));
                    haveOdd = false;
                }
            }
            chunks_.push_back({samples_.size(), now});
        }
    }
    struct Chunk {
        // Number of samples recorded up to and including this chunk, so one past its last index.
        size_t end;
        SteadyTime arrived;
    };
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::vector<int16_t> samples_;
    std::vector<Chunk> chunks_;
};

}  // namespace vireo::test
