// Jobs that cannot finish: the output's file system fills up, or a source shrinks
// under the job. Either ends the job as failed, reported through the state and a
// callback of -1 (never the 0 of success), with the sources untouched.
#include <sys/mount.h>
#include <unistd.h>

#include <functional>

#include "tests/editor/editor_test_util.h"

using namespace vireo;
using namespace vireo::test;

namespace {

// A small tmpfs mounted for the test's lifetime.
class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path &where, const char *size) : where_(where) {
        std::filesystem::create_directories(where);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, size) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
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
    // Mounting needs root, which the test runs (and CI) have; without it this fails
    // rather than pretending the case was covered.
    ASSERT_EQ(geteuid(), 0u) << "mounting the small tmpfs for the disk-full case needs root";
    SmallFileSystem full(dir / "full", "size=64k");
    ASSERT_TRUE(full.mounted()) << "cannot mount a tmpfs at " << (dir / "full");
    const Built a = Synthetic("a.sdv", {.frames = 200, .videoBytes = 5000});
    const Built b = Synthetic("b.sdv", {.frames = 50, .videoBytes = 5000});
    const std::vector<uint8_t> aBytes = ReadAll(a.path), bBytes = ReadAll(b.path);
    for (const Job &job : kJobs) {
        SCOPED_TRACE(job.what);
        const std::string out = (dir / "full" / "out.sdv").string();
        const int calls = Completions().calls;
        ASSERT_EQ(job.start(out.c_str(), a.path.c_str(), b.path.c_str()), 0);
        EXPECT_EQ(WaitJob(), -1) << "the state tells the job failed";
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
