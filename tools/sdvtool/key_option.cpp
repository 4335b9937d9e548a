/*
 * Takes a recording's key from an argument or from the first line of a file and keeps as few
 * copies of it in memory as it can. A caller offers each argument to Parse, which stores the key,
 * and then asks Given before using Key. Buffers that held the key are wiped with OPENSSL_cleanse,
 * which the compiler may not drop as it may a plain memset.
 */
#include "tools/sdvtool/key_option.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "vireo/vireo.h"

namespace sdvtool {

const char *const kKeyOptionUsage =
    "  --key-file FILE   the key is the first line of FILE (- for standard input)\n"
    "  --key PASS        the same on the command line, where other local users can\n"
    "                    see it in the process list: prefer --key-file\n";

namespace {

// Keys beyond this are no keys: the engine keeps 64 bytes.
constexpr size_t kMaxKeyFileLine = 4096;

bool ReadFirstLine(const char *path, std::string *line, std::string *error) {
    using FilePtr = std::unique_ptr<FILE, int (*)(FILE *)>;
    const bool stdinput = std::strcmp(path, "-") == 0;
    // For standard input the owner stays null, so its deleter does not run and stdin is left open.
    FilePtr owned(stdinput ? nullptr : std::fopen(path, "rb"), std::fclose);
    FILE *f = stdinput ? stdin : owned.get();
    if (!f) {
        *error = std::string("cannot read the key file ") + path;
        return false;
    }
    // The two extra bytes hold the newline and the terminating zero of a line of the longest
    // length.
    char buf[kMaxKeyFileLine + 2];
    const bool got = std::fgets(buf, sizeof buf, f) != nullptr;
    size_t n = got ? std::strlen(buf) : 0;
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) --n;
    line->assign(buf, n);
    OPENSSL_cleanse(buf, sizeof buf);
    if (n == 0) {
        *error = std::string("the key file ") + path + " holds no key";
        return false;
    }
    return true;
}

}  // namespace

const char *KeyEventText(uint32_t code) {
    return code == LPARAM_NEED_DECRYPT_KEY ? "the recording is enciphered: give its key with --key-file FILE"
                                           : "the key does not fit this recording";
}

KeyOption::~KeyOption() {
    if (!m_Key.empty()) OPENSSL_cleanse(m_Key.data(), m_Key.size());
}

bool KeyOption::Parse(int argc, char **argv, int *i, std::string *error) {
    const bool inline_ = std::strcmp(argv[*i], "--key") == 0;
    if (!inline_ && std::strcmp(argv[*i], "--key-file") != 0) return false;
    if (*i + 1 >= argc) {
        *error = std::string(argv[*i]) + " needs a value";
        return true;
    }
    char *value = argv[++*i];
    // Wiped before the reserve below, which may free the old buffer with the earlier key still in
    // it. A repeated option therefore replaces the key.
    if (!m_Key.empty()) OPENSSL_cleanse(m_Key.data(), m_Key.size());
    m_Key.clear();
    // Room for any key up front: a growing string would leave copies behind.
    m_Key.reserve(std::max(kMaxKeyFileLine + 2, std::strlen(value)));
    if (inline_) {
        m_Key = value;
        OPENSSL_cleanse(value, std::strlen(value));
        if (m_Key.empty()) *error = "--key needs a key";
    } else if (!ReadFirstLine(value, &m_Key, error)) {
        return true;
    }
    // The caller must pass an empty error string, since leftover text would make a good key count
    // as not given.
    m_bGiven = error->empty();
    return true;
}

}  // namespace sdvtool
