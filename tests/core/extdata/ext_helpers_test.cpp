#include "core/extdata/ext_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kvt {
namespace {

// Runs count jobs in one group, each of which waits (with a deadline) until all of them have
// started: they only all end when every job has a thread of its own at once. Returns the
// threads that ran them; met tells whether every job saw all the others start.
std::set<std::thread::id> runTogether(int count, bool& met) {
    std::mutex lock;
    std::condition_variable arrived;
    int started = 0, ended = 0, sawAll = 0;
    std::set<std::thread::id> ids;
    {
        ExtHelperGroup group;
        for (int k = 0; k < count; ++k)
            group.run([&] {
                std::unique_lock l(lock);
                ids.insert(std::this_thread::get_id());
                ++started;
                arrived.notify_all();
                if (arrived.wait_for(l, std::chrono::seconds(10), [&] { return started == count; }))
                    ++sawAll;
                ++ended;
            });
        EXPECT_EQ(group.started(), static_cast<std::size_t>(count));
        group.wait();
        // Every job has ended once wait() returns.
        std::lock_guard l(lock);
        EXPECT_EQ(ended, count);
    }
    met = sawAll == count;
    return ids;
}

TEST(ExtHelpers, EveryJobOfAGroupRunsAtOnceOnAThreadOfItsOwn) {
    for (int count : {1, 3, 8}) {
        bool met = false;
        const std::set<std::thread::id> ids = runTogether(count, met);
        EXPECT_TRUE(met) << count;
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(count)) << count;
        EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u) << count;
    }
}

TEST(ExtHelpers, TheThreadsAreKeptForTheNextGroup) {
    bool met = false;
    runTogether(4, met);
    ASSERT_TRUE(met);
    const std::size_t idle = extIdleHelpers();
    EXPECT_GE(idle, 4u);
    // A second group of as many jobs makes no new thread, and its threads are idle again after.
    const std::set<std::thread::id> second = runTogether(4, met);
    EXPECT_TRUE(met);
    EXPECT_EQ(second.size(), 4u);
    EXPECT_EQ(extIdleHelpers(), idle);
}

TEST(ExtHelpers, DescriptorsGivenAreClosedLater) {
    // The write ends of two pipes: their read ends see the end of the data once they are closed.
    int a[2], b[2];
    ASSERT_EQ(::pipe(a), 0);
    ASSERT_EQ(::pipe(b), 0);
    extCloseLater({a[1], -1, b[1]});
    extCloseLater({});
    extFinishClosing();
    char c;
    EXPECT_EQ(::read(a[0], &c, 1), 0);
    EXPECT_EQ(::read(b[0], &c, 1), 0);
    ::close(a[0]);
    ::close(b[0]);
}

TEST(ExtHelpers, AGroupWithoutJobsWaitsForNothing) {
    ExtHelperGroup group;
    group.wait();
    EXPECT_EQ(group.started(), 0u);
}

}  // namespace
}  // namespace kvt
