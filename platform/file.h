// A file descriptor opened for shared access: several may be open on one file,
// none locks it, so a recorder may keep appending while we read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vireo {

class SharedFile {
public:
    SharedFile() = default;
    ~SharedFile() { Close(); }
    SharedFile(const SharedFile &) = delete;
    SharedFile &operator=(const SharedFile &) = delete;
    SharedFile(SharedFile &&other) noexcept : fd_(other.fd_), pos_(other.pos_) { other.fd_ = -1; }

    // CreateNew makes a new file and fails when the name already exists.
    enum class Mode { Read, ReadWrite, Create, CreateNew };
    bool Open(const std::string &path, Mode mode = Mode::Read);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Current size of the file, or -1.
    int64_t Size() const;
    // Positional I/O; returns bytes moved or -1.
    int64_t ReadAt(int64_t offset, void *buf, size_t n) const;
    int64_t WriteAt(int64_t offset, const void *buf, size_t n);
    // Sequential I/O from a file pointer of our own.
    void Seek(int64_t offset) { pos_ = offset; }
    int64_t Tell() const { return pos_; }
    int64_t Read(void *buf, size_t n);
    int64_t Write(const void *buf, size_t n);
    bool Truncate(int64_t length);
    // Waits until the written data is on the storage device.
    bool Sync();
    // Device and inode: two names that reach the same file give equal identities.
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        bool regular = false;  // a plain file (not a device, pipe or socket)
        bool operator==(const Identity &) const = default;
    };
    bool GetIdentity(Identity *out) const;

private:
    int fd_ = -1;
    int64_t pos_ = 0;
};

// Bytes read through every SharedFile since start (tests measure scan costs).
uint64_t SharedFileBytesRead();

}  // namespace vireo
