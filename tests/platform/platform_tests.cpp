/*
 * Exercises the platform layer piece by piece: events and timers, the engine log, processor load,
 * shared files and the thread time slice. The tests are independent of one another and create the
 * objects they use. Where a second thread takes part, it is joined before its result is checked.
 * The timing checks use short due times under much longer wait limits, so a lost wake-up shows as
 * a timeout instead of a hang. Process-wide state is either put back, as with the log sink, or
 * measured as a difference, as with the count of bytes read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/cpuload.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/sync.h"
#include "platform/time_slice.h"
#include "tests/temp_path.h"

using namespace vireo;

TEST(Event, AutoResetWakesOneWaiterAndManualResetStays) {
    // The first argument selects manual reset, the second the starting state: this event resets
    // itself and starts signalled, so the first wait succeeds without a Set.
    Event autoEvent(false, true);
    EXPECT_EQ(autoEvent.Wait(0), 0);
    EXPECT_EQ(autoEvent.Wait(0), kWaitTimeout) << "an auto-reset event is consumed by one wait";

    Event manual(true, false);
    manual.Set();
    EXPECT_EQ(manual.Wait(0), 0);
    EXPECT_EQ(manual.Wait(0), 0) << "a manual-reset event stays signalled";
    manual.Reset();
    EXPECT_EQ(manual.Wait(0), kWaitTimeout);
}

TEST(Event, WaitAnyReturnsTheSignalledIndexAcrossThreads) {
    Event a, b, c;
    Event *all[] = {&a, &b, &c};
    // The delay makes it likely that WaitAny is already blocked when c is set, so a wake-up is
    // tested and not just a look at the state.
    std::thread t([&] {
        SleepMs(20);
        c.Set();
    });
    EXPECT_EQ(Event::WaitAny(all, 3, 5000), 2);
    t.join();
    b.Set();
    c.Set();
    // Only the event that is returned gets consumed. With b and c both set, this call takes b and
    // leaves c for the next one, after which nothing is left and the third call times out.
    EXPECT_EQ(Event::WaitAny(all, 3, 0), 1) << "the lowest signalled index wins";
    EXPECT_EQ(Event::WaitAny(all, 3, 0), 2);
    EXPECT_EQ(Event::WaitAny(all, 3, 10), kWaitTimeout);
}

TEST(WaitableTimer, FiresOnceAtItsDueTimeAndCanBeWaitedFromAnotherThread) {
    WaitableTimer timer;
    Event stop;
    // A timer can stand in an event list, so one WaitAny covers both the stop request and the due
    // time; index 1 means the timer fired.
    Event *both[] = {&stop, &timer};
    const uint32_t t0 = TickMs();
    timer.SetDue(30);
    std::atomic<int> got{-2};
    std::atomic<uint32_t> at{0};
    std::thread waiter([&] {
        got = Event::WaitAny(both, 2, 5000);
        at = TickMs();
    });
    waiter.join();
    EXPECT_EQ(got, 1);
    // One millisecond of slack for the whole-millisecond tick. The unsigned difference stays right
    // even if the tick count wraps in between.
    EXPECT_GE(at - t0, 29u) << "never before its due time";
    EXPECT_EQ(timer.Wait(0), kWaitTimeout) << "one-shot and auto-reset";

    timer.SetDue(10);
    timer.Cancel();
    // The wait of 40 ms outlasts the cancelled due time of 10 ms, so a timer that still fired
    // would be caught.
    EXPECT_EQ(timer.Wait(40), kWaitTimeout) << "a cancelled timer does not fire";
    timer.SetDue(1000);
    timer.SetDue(0);
    // Had the first due time of 1000 ms stayed in force, this wait of 500 ms would time out.
    EXPECT_EQ(timer.Wait(500), 0) << "re-arming replaces the due time";
}

// The play thread arms both pacing timers again as soon as its own has fired; the
// display thread, waiting on the other one since before that due time, must still
// be released by it, as a kernel timer releases its waiter when it fires.
TEST(WaitableTimer, AWaiterIsReleasedByTheDueTimeEvenWhenTheTimerIsArmedAgainAtOnce) {
    WaitableTimer timer;
    for (int round = 0; round < 10; ++round) {
        std::atomic<bool> waiting{false};
        std::atomic<int> got{-2};
        std::thread waiter([&] {
            waiting = true;
            got = timer.Wait(5000);
        });
        while (!waiting) std::this_thread::yield();
        SleepMs(5);  // the waiter is inside its wait
        timer.SetDue(50);
        // Taken after arming: not before the timer's own due time.
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        // On the processor right at the due time, as the play thread is.
        while (std::chrono::steady_clock::now() < due) {
        }
        // Arms the timer again right after the first due time. If that dropped the firing, the
        // waiter would run into its 5000 ms limit and got would hold the timeout code.
        timer.SetDue(60000);
        waiter.join();
        EXPECT_EQ(got, 0) << "round " << round << ": the wake-up of the first due time was lost";
    }
    EXPECT_EQ(timer.Wait(0), kWaitTimeout) << "armed again: not signalled until the new due time";
}

TEST(Log, PrefixAndLineLimit) {
    // Eleven characters of time, with milliseconds straight after the seconds, and five blanks
    // make 16, the offset at which the message text is looked for below.
    EXPECT_EQ(LogPrefix(9, 5, 3, 7), "09:05:03007     ");
    std::vector<std::string> lines;
    SetLogSink([&](const char *line) { lines.emplace_back(line); });
    EngineLog("[CLS_Test::Run] value %d\n", 42);
    std::string big(2000, 'x');
    EngineLog("%s", big.c_str());
    // The sink refers to the local vector, so it must be gone before the test returns, which a
    // failing ASSERT below can do early.
    SetLogSink(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_GE(lines[0].size(), 16u);
    EXPECT_EQ(lines[0].substr(2, 1), ":");
    EXPECT_EQ(lines[0].substr(11, 5), "     ");
    EXPECT_EQ(lines[0].substr(16), "[CLS_Test::Run] value 42\n");
    // One byte of the buffer goes to the closing zero, so 511 characters remain of the long line.
    EXPECT_EQ(lines[1].size(), static_cast<size_t>(kLogLineSize - 1)) << "cut to the 512-byte buffer";
}

TEST(CpuLoad, ReadsProcStatAndComputesPercent) {
    CpuTimes t;
    ASSERT_TRUE(ReadCpuTimes(&t));
    EXPECT_GT(t.total, 0u);
    EXPECT_GE(ProcessorCount(), 1);
    // The first number of each pair is idle time, the second the total. Here 50 of 100 are idle;
    // in the last case 1 of 3 is idle, so the load is two thirds, 67 and not 33.
    EXPECT_EQ(LoadPercent({100, 1000}, {150, 1100}), 50);
    EXPECT_EQ(LoadPercent({100, 1000}, {100, 1000}), 0) << "no time elapsed";
    EXPECT_EQ(LoadPercent({0, 0}, {1, 3}), 67) << "rounded to nearest";
}

TEST(SharedFile, IndependentHandlesSeeAppendedData) {
    std::string path = vireo::test::ProcessTempPath("shared_file_test.bin");
    SharedFile writer, reader;
    ASSERT_TRUE(writer.Open(path, SharedFile::Mode::Create));
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(writer.Write("abcd", 4), 4);
    // The reader opened the file while it was empty, so its size must be asked of the file anew
    // and not remembered from Open.
    EXPECT_EQ(reader.Size(), 4);
    char buf[8] = {};
    const uint64_t before = SharedFileBytesRead();
    // From offset 1 of four bytes only three are left, and that is no error; a negative offset is,
    // and gives -1.
    EXPECT_EQ(reader.ReadAt(1, buf, 8), 3) << "a short read at the end";
    EXPECT_EQ(std::string(buf, 3), "bcd");
    EXPECT_EQ(SharedFileBytesRead() - before, 3u);
    EXPECT_EQ(reader.ReadAt(-1, buf, 1), -1);
    SharedFile dir;
    EXPECT_FALSE(dir.Open(::testing::TempDir())) << "a folder is not a recording";
    std::remove(path.c_str());
}

TEST(TimeSlice, TheRequestedSliceIsKeptWhereTheKernelKeepsOne) {
    const uint64_t before = CurrentTimeSliceNs();
    uint64_t slice = 0;
    bool taken = false;
    // The request is made on a thread of its own, which must also read the slice back before it
    // ends; the test thread's slice can then be compared with its earlier value.
    std::thread([&] {
        taken = RequestTimeSlice(20);
        slice = CurrentTimeSliceNs();
    }).join();
    // A sandbox may forbid the call; the engine then runs on with the default slice.
    if (!taken) GTEST_SKIP() << "sched_setattr refused here";
    // Kernels without a slice of their own per thread report none.
    if (slice != 0) {
        // 20 ms in nanoseconds.
        EXPECT_EQ(slice, 20000000u);
    }
    EXPECT_EQ(CurrentTimeSliceNs(), before) << "the request stays with the thread that made it";
}
