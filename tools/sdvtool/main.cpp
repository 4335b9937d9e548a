// sdvtool: inspect, make, decode and edit recordings from the command line.
#include <cstdio>
#include <cstring>

#include "tools/sdvtool/commands.h"

namespace {

// One row of the dispatch table. run gets the arguments after the verb, and its return value
// becomes the exit code of the process.
struct Verb {
    const char *name;
    int (*run)(int, char **);
    const char *usage;
};

// Both the dispatch in main and the usage text read this table, so a new verb needs just a row
// here. The extra lines inside a usage string carry their own indentation.
const Verb kVerbs[] = {
    {"info", sdvtool::CmdInfo, "info FILE                 header, frames, key frames, timestamps, marks"},
    {"make", sdvtool::CmdMake,
     "make IN.264 -o OUT.sdv [--fps N] [--start N] [--mode N] [--size WxH] [--mark N]...\n"
     "                            [--audio IN.wav --codec N]\n"
     "                            wrap an H.264 Annex B stream (MPEG-4 for --mode 11) into a recording"},
    {"play", sdvtool::CmdPlay, "play FILE [--fast N | --slow N] [--from INDEX]  play a recording"},
    {"marks", sdvtool::CmdMarks, "marks FILE [--set INDEX | --clear INDEX]   list or change the marks"},
    {"decode", sdvtool::CmdDecode,
     "decode INPUT -o OUT.yuv [--crop]\n"
     "                            decode a recording or an H.264 Annex B stream to planar I420"},
    {"convert", sdvtool::CmdConvert,
     "convert IN OUT [--quiet]   convert a recording or MP4 file to OUT (.avi, .mp4, .mkv) through libkinoxa.so"},
    {"cut", sdvtool::CmdCut, "cut IN OUT [--from A] [--to B]   copy frames A up to B into a new recording"},
    {"merge", sdvtool::CmdMerge,
     "merge A B OUT [--from1 N] [--to1 N] [--from2 N] [--to2 N]\n"
     "                            join a range of A and a range of B into a new recording"},
    {"strip-audio", sdvtool::CmdStripAudio, "strip-audio IN OUT [--from A] [--to B]   a copy without audio"},
    {"stream", sdvtool::CmdStream,
     "stream FILE|- [--vod] [--chunk N] [--rate X]\n"
     "                            push a recording (or standard input) into a stream player"},
};

void Usage() {
    std::fprintf(stderr, "usage: sdvtool VERB ...\n");
    for (const Verb &v : kVerbs) std::fprintf(stderr, "  sdvtool %s\n", v.usage);
}

}  // namespace

int main(int argc, char **argv) {
    // The argc test comes first, so argv[1] is not examined when no verb was given.
    if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
        Usage();
        // Asking for help is a success; giving no verb is a usage error, with the same code 2 as
        // an unknown verb.
        return argc < 2 ? 2 : 0;
    }
    for (const Verb &v : kVerbs) {
        // The program name and the verb are dropped: "sdvtool cut a b" has argc 4, and CmdCut sees
        // argc 2 with argv[0] being "a".
        if (std::strcmp(argv[1], v.name) == 0) return v.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "sdvtool: unknown verb '%s'\n", argv[1]);
    Usage();
    return 2;
}
