// The key of an enciphered recording on the command line: --key PASS, or
// --key-file FILE ("-" reads standard input), whose first line is the key. A
// key typed on the command line can be read by other users of the machine in
// the process list, so the tool blanks it in its own arguments at once; a key
// file keeps it out of there altogether.
#pragma once

#include <cstdint>
#include <string>

namespace sdvtool {

class KeyOption {
public:
    KeyOption() = default;
    ~KeyOption();
    KeyOption(const KeyOption &) = delete;
    KeyOption &operator=(const KeyOption &) = delete;

    // When argv[*i] is a key option: takes it and its value, advances *i and
    // returns true; *error is set when the value is missing or cannot be read.
    bool Parse(int argc, char **argv, int *i, std::string *error);
    bool Given() const { return m_bGiven; }
    const std::string &Key() const { return m_Key; }

private:
    std::string m_Key;
    bool m_bGiven = false;
};

// The usage lines of the key options.
extern const char *const kKeyOptionUsage;

// What to tell the user when a player stops for its key: code is
// LPARAM_NEED_DECRYPT_KEY (no key given) or LPARAM_DECRYPT_KEY_FAILED.
const char *KeyEventText(uint32_t code);

}  // namespace sdvtool
