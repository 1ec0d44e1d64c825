// The analysis threads: every unit runs once whatever the helpers, a call returns when its units
// are done, a second call while the pool is busy runs on its own thread, and a pool ends with
// its threads joined. Each call is watched with a deadline so that a hang fails.

#include "core/analysis/analysis_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace kvt {
namespace {

using namespace std::chrono_literals;

// Runs f on a thread of its own; false when it does not end within the deadline.
template <typename F>
bool endsInTime(F f) {
    auto done = std::async(std::launch::async, f);
    return done.wait_for(20s) == std::future_status::ready;
}

TEST(AnalysisPool, EveryUnitRunsOnceWhateverTheHelpers) {
    AnalysisPool pool(3);
    for (unsigned helpers : {0u, 1u, 3u, 7u})
        for (std::size_t units : {0u, 1u, 2u, 8u, 100u}) {
            std::vector<std::atomic<int>> ran(units);
            ASSERT_TRUE(
                endsInTime([&] { pool.run(units, helpers, [&](std::size_t u) { ++ran[u]; }); }));
            for (std::size_t u = 0; u < units; ++u)
                EXPECT_EQ(ran[u].load(), 1) << helpers << " helpers, unit " << u << " of " << units;
        }
}

TEST(AnalysisPool, HelpersShareTheUnitsAndTheCallWaitsForThem) {
    AnalysisPool pool(3);
    std::mutex m;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0}, done{0};
    ASSERT_TRUE(endsInTime([&] {
        for (int call = 0; call < 20; ++call)
            pool.run(8, 3, [&](std::size_t) {
                ++running;
                std::this_thread::yield();
                {
                    std::lock_guard<std::mutex> lock(m);
                    threads.insert(std::this_thread::get_id());
                }
                --running;
                ++done;
            });
        // Nothing of a call runs after it returned.
        EXPECT_EQ(running.load(), 0);
    }));
    EXPECT_EQ(done.load(), 160);
    EXPECT_LE(threads.size(), 4u);
}

// Many short calls one after another: a helper woken for a call that ended before it began
// leaves that call alone (its task is never run after the call returned) and helps with a later
// one or none; every unit of every call runs once.
TEST(AnalysisPool, AHelperTooLateForItsCallNeverRunsThatCallsTask) {
    struct Case {
        unsigned poolHelpers, helpers;
        std::size_t units;
    };
    for (Case k : {Case{3, 3, 2}, Case{7, 7, 3}, Case{2, 1, 2}}) {
        AnalysisPool pool(k.poolHelpers);
        std::atomic<int> current{-1}, stale{0};
        ASSERT_TRUE(endsInTime([&] {
            for (int call = 0; call < 300; ++call) {
                std::vector<std::atomic<int>> ran(k.units);
                current = call;
                pool.run(k.units, k.helpers, [&, call](std::size_t u) {
                    if (current.load() != call) ++stale;
                    ++ran[u];
                });
                current = -1;
                for (std::size_t u = 0; u < k.units; ++u)
                    ASSERT_EQ(ran[u].load(), 1) << "call " << call << ", unit " << u;
            }
        }));
        EXPECT_EQ(stale.load(), 0) << k.poolHelpers << " helpers";
    }
}

TEST(AnalysisPool, ACallWhileThePoolIsBusyRunsOnItsOwnThread) {
    AnalysisPool pool(2);
    std::promise<void> inside, release;
    std::shared_future<void> go = release.get_future().share();
    std::thread first([&] {
        pool.run(1, 2, [&](std::size_t) {});  // the helpers exist
        pool.run(3, 2, [&](std::size_t u) {
            if (u == 0) {
                inside.set_value();
                go.wait();
            }
        });
    });
    inside.get_future().wait();
    std::thread::id self;
    std::set<std::thread::id> ranOn;
    ASSERT_TRUE(endsInTime([&] {
        self = std::this_thread::get_id();
        pool.run(4, 2, [&](std::size_t) { ranOn.insert(std::this_thread::get_id()); });
    }));
    release.set_value();
    first.join();
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(*ranOn.begin(), self);
}

}  // namespace
}  // namespace kvt
