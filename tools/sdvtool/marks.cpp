// sdvtool marks: lists, sets and clears the marks in a recording's trailer,
// through the engine's interface (changes are written when the player goes).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/sdvtool/commands.h"
#include "vireo/vireo.h"

namespace sdvtool {

// The arguments are read first, and only a valid command line starts the engine. A change, if
// asked for, is made before the marks are listed, so the list shows its effect; a failed change
// still lists them but makes the exit code 1. Wrong usage returns 2.
int CmdMarks(int argc, char **argv) {
    std::string file;
    int set = 0, clear = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--set" && i + 1 < argc)
            set = std::atoi(argv[++i]);
        else if (a == "--clear" && i + 1 < argc)
            clear = std::atoi(argv[++i]);
        else if (file.empty() && a[0] != '-')
            file = a;
        else
            file.clear(), argc = 0;
    }
    // Zero stands for an option not given, so --set 0 or a word that atoi cannot read merely lists
    // the marks.
    if (file.empty() || (set && clear) || set < 0 || clear < 0) {
        std::fprintf(stderr, "usage: sdvtool marks FILE [--set INDEX | --clear INDEX]\n");
        return 2;
    }
    if (VQ_CreateSystem() != 0) return 1;
    int result = 0;
    const int id = VQ_CreatePlayerFromFile(0, file.c_str(), 0, 0, 0, 0, 0);
    if (id < 0) {
        std::fprintf(stderr, "sdvtool marks: cannot open %s (error %d)\n", file.c_str(), id);
        result = 1;
    } else {
        if (set || clear) {
            const int r = VQ_SetMarkInfo(id, set ? set : clear, set ? 1 : 0);
            if (r < 0) {
                // One of the two is 0 here, so the sum is the index the user gave.
                std::fprintf(stderr, "sdvtool marks: no mark %s frame %d\n", set ? "at or before" : "at", set + clear);
                result = 1;
            } else {
                std::printf("mark at frame %d %s\n", r, set ? "set" : "cleared");
            }
        }
        // A call without a buffer returns the count, which sizes the array for the second call.
        const int n = VQ_GetMarkInfo(id, nullptr, 0);
        if (n < 0) {
            std::printf("no marks in %s\n", file.c_str());
        } else {
            // The extra element keeps the buffer non-empty when n is 0. The size is passed in
            // bytes: 3 marks give 4 elements, 16 bytes.
            std::vector<int32_t> marks(static_cast<size_t>(n) + 1);
            const int got = VQ_GetMarkInfo(id, marks.data(), static_cast<int32_t>(marks.size() * 4));
            std::printf("%d set mark(s):", n);
            for (int i = 0; i < got && i < n; ++i) std::printf(" %d", marks[static_cast<size_t>(i)]);
            std::printf("\n");
        }
        VQ_DeletePlayer(id);
    }
    VQ_DeleteSystem();
    return result;
}

}  // namespace sdvtool
