/*
 * Wraps one POSIX descriptor for reads and writes, at a given offset or in sequence. Open has to
 * succeed first; without a descriptor the calls that need one return -1 or false. Read and Write
 * go through ReadAt and WriteAt at pos_ and advance it by the bytes moved, while the offset calls
 * leave pos_ alone.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace vireo {

namespace {
// Relaxed order is enough: it is only a tally, and no other data depends on it.
std::atomic<uint64_t> g_bytesRead{0};
}

uint64_t SharedFileBytesRead() {
    return g_bytesRead.load(std::memory_order_relaxed);
}

bool SharedFile::Open(const std::string &path, Mode mode) {
    Close();
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read: flags |= O_RDONLY; break;
        case Mode::ReadWrite: flags |= O_RDWR; break;
        case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    do {
        fd_ = ::open(path.c_str(), flags, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return false;
    struct stat st {};
    // A directory can be opened read-only, so it has to be refused here.
    if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        Close();
        return false;
    }
    pos_ = 0;
    return true;
}

void SharedFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pos_ = 0;
}

int64_t SharedFile::Size() const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

int64_t SharedFile::ReadAt(int64_t offset, void *buf, size_t n) const {
    if (fd_ < 0 || offset < 0) return -1;
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd_, static_cast<char *>(buf) + done, n - done, offset + static_cast<int64_t>(done));
        if (r < 0 && errno == EINTR) continue;
        // After a partial transfer the short count wins over the error.
        if (r < 0) return done ? static_cast<int64_t>(done) : -1;
        // End of file: the result is short, or 0 when nothing was left.
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    g_bytesRead.fetch_add(done, std::memory_order_relaxed);
    return static_cast<int64_t>(done);
}

int64_t SharedFile::WriteAt(int64_t offset, const void *buf, size_t n) {
    if (fd_ < 0 || offset < 0) return -1;
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd_, static_cast<const char *>(buf) + done, n - done, offset + static_cast<int64_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return done ? static_cast<int64_t>(done) : -1;
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

int64_t SharedFile::Read(void *buf, size_t n) {
    int64_t r = ReadAt(pos_, buf, n);
    if (r > 0) pos_ += r;
    return r;
}

int64_t SharedFile::Write(const void *buf, size_t n) {
    int64_t r = WriteAt(pos_, buf, n);
    if (r > 0) pos_ += r;
    return r;
}

// pos_ stays put, so after shrinking, a sequential Write may start past the end and leave a gap
// that reads as zeros.
bool SharedFile::Truncate(int64_t length) {
    return fd_ >= 0 && ::ftruncate(fd_, length) == 0;
}

bool SharedFile::Sync() {
    return fd_ >= 0 && ::fdatasync(fd_) == 0;
}

// Device and inode together name a file, so two paths to the same file compare equal.
bool SharedFile::GetIdentity(Identity *out) const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    out->device = st.st_dev;
    out->inode = st.st_ino;
    out->regular = S_ISREG(st.st_mode);
    return true;
}

}  // namespace vireo
