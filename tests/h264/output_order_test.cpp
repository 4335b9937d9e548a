// Output order of the picture buffer: when each picture may leave, given the
// counts (POC) of the pictures in decoding order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dpb.h"

namespace vireo::h264 {
namespace {

struct Arrival {
    int poc;
    bool idr = false;
    bool ref = false;
};

struct Outcome {
    std::vector<int> order;    // counts in output order
    std::vector<int> waiting;  // pictures still held after each arrival
};

// Feeds the pictures as the core does (IDR: a new period, after everything held), then flushes.
Outcome Feed(const std::vector<Arrival> &arrivals, int reorder, int dpbFrames = 16) {
    Dpb dpb;
    EXPECT_TRUE(dpb.Allocate(1, 1, dpbFrames + 3));
    dpb.SetLimits(dpbFrames, reorder);
    Outcome run;
    int number = 0, out = 0;
    auto drain = [&] {
        while (Picture *p = dpb.PopOutput()) {
            run.order.push_back(p->poc);
            ++out;
        }
    };
    for (const Arrival &a : arrivals) {
        Picture *pic = dpb.AcquireFree();
        EXPECT_NE(pic, nullptr);
        if (!pic) break;
        pic->poc = a.poc;
        pic->idr = a.idr;
        pic->shortRef = a.ref;
        pic->pictureNumber = number++;
        if (a.idr) dpb.StartPeriod();
        dpb.Store(pic);
        // A reference picture stays in the buffer; keep only the newest one, as a
        // sliding window of one would.
        for (int i = 0; i < dpb.Count(); ++i) {
            Picture *p = dpb.Frame(i);
            if (p != pic && p->shortRef) p->shortRef = false;
        }
        dpb.RemoveUnused();
        drain();
        run.waiting.push_back(number - out);
    }
    dpb.OutputAll();
    drain();
    return run;
}

std::vector<Arrival> Ippp(int count, int step) {
    std::vector<Arrival> v = {{0, true, true}};
    for (int i = 1; i < count; ++i) v.push_back({i * step, false, true});
    return v;
}

// I0 P3 B1 B2 P6 B4 B5 ..., counts two apart.
std::vector<Arrival> Ibbp(int groups) {
    std::vector<Arrival> v = {{0, true, true}};
    for (int g = 0; g < groups; ++g) {
        const int a = 6 * (g + 1);
        v.push_back({a, false, true});
        v.push_back({a - 4});
        v.push_back({a - 2});
    }
    return v;
}

// Hierarchical B: P8 B4 b2 b1 b3 B6 b5 b7 after each anchor.
std::vector<Arrival> Pyramid(int groups) {
    std::vector<Arrival> v = {{0, true, true}};
    for (int g = 0; g < groups; ++g) {
        const int b = 16 * g;
        for (int d : {16, 8, 4, 2, 6, 12, 10, 14}) v.push_back({b + d, false, d == 16});
    }
    return v;
}

std::vector<int> Sorted(const std::vector<Arrival> &arrivals) {
    std::vector<int> v;
    for (const Arrival &a : arrivals) v.push_back(a.poc);
    std::sort(v.begin(), v.end());
    return v;
}

int MaxOf(const std::vector<int> &v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

TEST(OutputOrder, InOrderStreamsWaitAtMostForTheNextPicture) {
    // Fixed 0 holds nothing. Learned: the stream's first picture waits for the
    // next, which shows that nothing counts below it; from then on one in lets
    // one out, and a later IDR holds nothing more. Frames one or two apart alike.
    for (int reorder : {kLearnReorder, 0}) {
        for (int step : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "reorder " << reorder << " step " << step);
            auto s = Ippp(20, step);
            for (const Arrival &a : Ippp(20, step)) s.push_back(a);
            const Outcome r = Feed(s, reorder);
            std::vector<int> expect = Sorted(Ippp(20, step));
            expect.insert(expect.end(), expect.begin(), expect.end());
            EXPECT_EQ(r.order, expect);
            EXPECT_EQ(MaxOf(r.waiting), reorder == 0 ? 0 : 1);
        }
    }
}

TEST(OutputOrder, PicturesCountingBelowTheIdrComeFirst) {
    // Pictures after an IDR may count below its 0, at the stream's start or at a
    // later IDR whose period ends the stream: the IDR waits until a picture counts
    // higher than what is waiting.
    std::vector<Arrival> start = {{0, true, true}, {-4}, {-2}};
    for (int g = 1; g <= 6; ++g) {
        start.push_back({6 * g, false, true});
        start.push_back({6 * g - 4});
        start.push_back({6 * g - 2});
    }
    std::vector<Arrival> tail = {{0, true, true}, {0, true, true}};
    for (int poc = -14; poc < 0; poc += 2) tail.push_back({poc});
    const Outcome a = Feed(start, kLearnReorder);
    EXPECT_EQ(a.order, Sorted(start));
    EXPECT_LE(MaxOf(a.waiting), 3);
    EXPECT_EQ(Feed(tail, kLearnReorder).order, (std::vector<int>{0, -14, -12, -10, -8, -6, -4, -2, 0}));
}

TEST(OutputOrder, LearnedOrderFollowsReorderingWithoutBeingTold) {
    struct Case {
        const char *name;
        std::vector<Arrival> stream;
        int maxWaiting;  // as many as the structure needs, no more
    } cases[] = {{"IBBP", Ibbp(10), 1}, {"pyramid", Pyramid(5), 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = Feed(c.stream, kLearnReorder);
        EXPECT_EQ(r.order, Sorted(c.stream));
        EXPECT_EQ(MaxOf(r.waiting), c.maxWaiting);
        // A small buffer forces pictures out, yet the order holds.
        EXPECT_EQ(Feed(c.stream, kLearnReorder, 4).order, Sorted(c.stream));
    }
}

TEST(OutputOrder, WiderStepIsLearnedAfterTwoPictures) {
    const auto s = Ippp(30, 4);
    const Outcome r = Feed(s, kLearnReorder);
    EXPECT_EQ(r.order, Sorted(s));
    ASSERT_GT(r.waiting.size(), 5u);
    EXPECT_EQ(r.waiting[2], 2);  // the first gap waits for evidence, and no longer
    EXPECT_EQ(MaxOf(r.waiting), 2);
}

TEST(OutputOrder, DepthGrowsOnlyWhenAPictureComesTooLate) {
    // Two anchors before the pictures between them, counts one apart: the first
    // group cannot be foreseen; after it the buffer keeps the order.
    std::vector<Arrival> s = {{0, true, true}};
    for (int g = 0; g < 8; ++g) {
        const int b = 4 * g;
        s.push_back({b + 2, false, true});
        s.push_back({b + 4, false, true});
        s.push_back({b + 1});
        s.push_back({b + 3});
    }
    const Outcome r = Feed(s, kLearnReorder);
    ASSERT_EQ(r.order.size(), s.size());
    EXPECT_EQ(std::vector<int>(r.order.begin(), r.order.begin() + 3), (std::vector<int>{0, 2, 1}));
    const std::vector<int> sorted = Sorted(s);
    EXPECT_EQ(std::vector<int>(r.order.begin() + 3, r.order.end()), std::vector<int>(sorted.begin() + 3, sorted.end()));
    EXPECT_EQ(MaxOf(r.waiting), 2);  // as deep as the one late picture showed
}

TEST(OutputOrder, FixedDepthHoldsExactlyThatMany) {
    const auto s = Ibbp(6);
    const Outcome r = Feed(s, 2);
    EXPECT_EQ(r.order, Sorted(s));
    EXPECT_EQ(MaxOf(r.waiting), 2);
}

TEST(OutputOrder, IdrFlushesAndStartsAfresh) {
    // After the IDR, counts restart at 0: the learned order starts over instead of
    // taking the new pictures for late ones.
    std::vector<Arrival> s = Ibbp(3);
    for (const Arrival &a : Ibbp(3)) s.push_back(a);
    const Outcome r = Feed(s, kLearnReorder);
    std::vector<int> expect;
    for (int k = 0; k < 2; ++k)
        for (int poc : Sorted(Ibbp(3))) expect.push_back(poc);
    EXPECT_EQ(r.order, expect);
    EXPECT_LE(MaxOf(r.waiting), 1);
}

TEST(OutputOrder, PicturesHeldAtAnIdrLeaveOneAtATime) {
    // A caller that takes one picture per access unit loses none at the IDR: what
    // was held leaves first, one per arrival, and the depth stays as it was.
    std::vector<Arrival> s = Pyramid(2);
    for (const Arrival &a : Pyramid(2)) s.push_back(a);
    for (int reorder : {3, kLearnReorder}) {
        SCOPED_TRACE(testing::Message() << "reorder " << reorder);
        const Outcome r = Feed(s, reorder);
        std::vector<int> expect;
        for (int k = 0; k < 2; ++k)
            for (int poc : Sorted(Pyramid(2))) expect.push_back(poc);
        EXPECT_EQ(r.order, expect);
        for (size_t i = 1; i < r.waiting.size(); ++i) EXPECT_GE(r.waiting[i], r.waiting[i - 1]) << "arrival " << i;
        EXPECT_EQ(MaxOf(r.waiting), 3);
    }
}

TEST(OutputOrder, ReorderDepthFromTheSequence) {
    struct Case {
        const char *name;
        int profile, flags, pocType;
        int vuiReorder;  // -1: no bitstream restriction
        bool wholeStream;
        int expect;
    } cases[] = {
        {"POC type 2", 100, 0, 2, -1, false, 0},
        {"Baseline", 66, 0, 0, -1, false, 0},
        {"Main under Baseline rules", 77, 0x80, 0, -1, false, 0},
        {"High without B slices", 100, 0x04, 0, -1, false, 0},
        {"Main, nothing said", 77, 0, 0, -1, false, kLearnReorder},
        {"VUI depth", 100, 0, 0, 2, false, 2},
        {"VUI depth beyond the buffer", 77, 0, 1, 9, false, 5},
        {"VUI says none", 77, 0, 0, 0, false, 0},
        {"whole stream, nothing said", 77, 0, 0, -1, true, 5},
        {"whole stream, Baseline", 66, 0, 0, -1, true, 5},
        {"whole stream, POC type 2", 66, 0, 2, -1, true, 0},
        {"whole stream, VUI depth", 77, 0, 0, 1, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sps sps;
        sps.profileIdc = c.profile;
        sps.constraintFlags = c.flags;
        sps.pocType = c.pocType;
        sps.bitstreamRestriction = c.vuiReorder >= 0;
        sps.maxNumReorderFrames = c.vuiReorder;
        EXPECT_EQ(ReorderDepthFor(sps, 5, c.wholeStream), c.expect);
    }
}

}  // namespace
}  // namespace vireo::h264
