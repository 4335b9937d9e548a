// Jobs that cannot finish: the output's file system fills up, or a source shrinks
// under the job. Either ends the job as failed, reported through the state and a
// callback of -1 (never the 0 of success), with the sources untouched.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "tests/editor/editor_test_util.h"

using namespace vireo;
using namespace vireo::test;

namespace {

// A full disk without root: a file size limit on the process, its signal ignored,
// so that a write past the limit fails with EFBIG as one on a full disk fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ok_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return ok_; }

private:
    struct rlimit saved_ {};
    void (*previous_)(int) = nullptr;
    bool ok_ = false;
};

struct Job {
    const char *what;
    std::function<int32_t(const char *out, const char *a, const char *b)> start;
};

const Job kJobs[] = {
    {"cut", [](const char *o, const char *a, const char *) { return VQ_SegmentToFile(o, a, 0, 0); }},
    {"merge", [](const char *o, const char *a, const char *b) { return VQ_Combine(o, a, 0, 0, b, 0, 0); }},
    {"remove audio", [](const char *o, const char *a, const char *) { return VQ_RemoveAudio(o, a, 0, 0); }},
};

}  // namespace

TEST_F(EditorTest, AFullFileSystemFailsTheJobAndSparesTheSources) {
    const Built a = Synthetic("a.sdv", {.frames = 200, .videoBytes = 5000});
    const Built b = Synthetic("b.sdv", {.frames = 50, .videoBytes = 5000});
    const std::vector<uint8_t> aBytes = ReadAll(a.path), bBytes = ReadAll(b.path);
    for (const Job &job : kJobs) {
        SCOPED_TRACE(job.what);
        const std::string out = Path("out.sdv");
        const int calls = Completions().calls;
        {
            FileSizeLimit full(64 * 1024);
            ASSERT_TRUE(full.ok());
            ASSERT_EQ(job.start(out.c_str(), a.path.c_str(), b.path.c_str()), 0);
            EXPECT_EQ(WaitJob(), -1) << "the state tells the job failed";
        }
        int32_t state = 0, progress = -1;
        VQ_GetVEState(&state, &progress);
        EXPECT_EQ(state, -1) << "and keeps telling it";
        EXPECT_EQ(Completions().calls, calls + 1);
        EXPECT_EQ(Completions().last, -1);
        EXPECT_EQ(std::filesystem::file_size(out), 0u) << "the partial output is emptied, giving the space back";
        EXPECT_EQ(ReadAll(a.path), aBytes);
        EXPECT_EQ(ReadAll(b.path), bBytes);
    }
    // Room again: the next job succeeds and the failure is forgotten.
    ASSERT_EQ(VQ_SegmentToFile(Path("fits.sdv").c_str(), a.path.c_str(), 0, 0), 0);
    EXPECT_EQ(WaitJob(), 0);
    EXPECT_EQ(Completions().last, 0);
}

TEST_F(EditorTest, ASourceCutShortDuringTheJobFailsIt) {
    for (const Job &job : {kJobs[0], kJobs[2]}) {
        SCOPED_TRACE(job.what);
        const Built src = Synthetic("shrinks.sdv", {.frames = 200, .videoBytes = 5000});
        int chunks = 0;
        CLS_VideoEditor::SetChunkObserver([&](int64_t) {
            if (++chunks == 1) {
                EXPECT_EQ(::truncate(src.path.c_str(), 20000), 0);
            }
        });
        const std::string out = Path("from_shrunk.sdv");
        ASSERT_EQ(job.start(out.c_str(), src.path.c_str(), nullptr), 0);
        EXPECT_EQ(WaitJob(), -1);
        CLS_VideoEditor::SetChunkObserver(nullptr);
        EXPECT_EQ(Completions().last, -1);
        EXPECT_EQ(std::filesystem::file_size(out), 0u);
        EXPECT_EQ(std::filesystem::file_size(src.path), 20000u) << "the editor never writes into a source";
    }
}
