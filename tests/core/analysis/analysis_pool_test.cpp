// The analysis threads: every unit runs once whatever the helpers, a call returns when its units
// are done, a second call while the pool is busy runs on its own thread, and a pool ends with
// its threads joined. Each call is watched with a deadline so that a hang fails.

#include "core/analysis/analysis_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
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

// Many short calls one after another, plain and with their helpers woken ahead: a helper woken
// for a call that ended before it began leaves that call alone (its task is never run after the
// call returned) and helps with a later one or none; every unit of every call runs once.
TEST(AnalysisPool, AHelperTooLateForItsCallNeverRunsThatCallsTask) {
    struct Case {
        unsigned poolHelpers, helpers;
        std::size_t units;
        bool ahead;
    };
    for (Case k : {Case{3, 3, 2, false}, Case{7, 7, 3, false}, Case{2, 1, 2, false},
                   Case{3, 3, 2, true}, Case{7, 7, 3, true}, Case{2, 1, 2, true}}) {
        AnalysisPool pool(k.poolHelpers);
        std::atomic<int> current{-1}, stale{0};
        ASSERT_TRUE(endsInTime([&] {
            for (int call = 0; call < 300; ++call) {
                std::vector<std::atomic<int>> ran(k.units);
                current = call;
                auto task = [&, call](std::size_t u) {
                    if (current.load() != call) ++stale;
                    ++ran[u];
                };
                if (k.ahead)
                    AnalysisPool::Ahead(pool, k.helpers).run(k.units, task);
                else
                    pool.run(k.units, k.helpers, task);
                current = -1;
                for (std::size_t u = 0; u < k.units; ++u)
                    ASSERT_EQ(ran[u].load(), 1) << "call " << call << ", unit " << u;
            }
        }));
        EXPECT_EQ(stale.load(), 0) << k.poolHelpers << " helpers, ahead " << k.ahead;
    }
}

// Helpers woken ahead of their call: its units run once each, on the pool's threads too, whether
// the work is ready at once or after the helpers have gone back to sleep; a call that never runs
// lets them go, and the pool serves the next call.
TEST(AnalysisPool, HelpersWokenAheadServeTheirCallOrLetItGo) {
    struct Case {
        std::size_t units;
        bool runs;
        std::chrono::microseconds readyAfter;  // the helpers stay awake half a millisecond
    };
    AnalysisPool pool(3);
    for (Case k :
         {Case{0, true, 0us}, Case{1, true, 0us}, Case{50, true, 0us}, Case{50, true, 100us},
          Case{50, true, 3000us}, Case{50, false, 0us}, Case{50, false, 3000us}}) {
        const std::string where = std::to_string(k.units) + " units, runs " +
                                  std::to_string(k.runs) + ", ready after " +
                                  std::to_string(k.readyAfter.count()) + " us";
        std::vector<std::atomic<int>> ran(k.units);
        std::atomic<int> running{0};
        std::mutex m;
        std::set<std::thread::id> threads;
        ASSERT_TRUE(endsInTime([&] {
            AnalysisPool::Ahead ahead(pool, 3);
            const auto ready = std::chrono::steady_clock::now() + k.readyAfter;
            while (std::chrono::steady_clock::now() < ready) std::this_thread::yield();
            if (!k.runs) return;
            ahead.run(k.units, [&](std::size_t u) {
                ++running;
                ++ran[u];
                {
                    std::lock_guard<std::mutex> lock(m);
                    threads.insert(std::this_thread::get_id());
                }
                std::this_thread::yield();
                --running;
            });
            EXPECT_EQ(running.load(), 0) << where;  // nothing of the call runs after it returned
        })) << where;
        for (std::size_t u = 0; u < k.units; ++u)
            EXPECT_EQ(ran[u].load(), k.runs ? 1 : 0) << where << ", unit " << u;
        EXPECT_LE(threads.size(), 4u) << where;
        // The next call has the pool and its helpers.
        std::atomic<int> after{0};
        ASSERT_TRUE(endsInTime([&] { pool.run(8, 3, [&](std::size_t) { ++after; }); })) << where;
        EXPECT_EQ(after.load(), 8) << where;
    }
}

// Pieces handed aside while the work is made ready: each runs once, on a helper or, where none
// has begun it, on the caller at its join, whose return sees what it made; without helpers a
// piece runs at once. The units posted after them run as ever.
TEST(AnalysisPool, PiecesHandedAsideRunOnceAndAreDoneWhenJoined) {
    struct Case {
        unsigned helpers;
        int pieces;
        std::chrono::microseconds joinAfter;  // 0: joined at once, before a helper is awake
    };
    AnalysisPool pool(3);
    for (Case k : {Case{3, 1, 0us}, Case{3, 2, 0us}, Case{3, 2, 2000us}, Case{3, 3, 2000us},
                   Case{0, 2, 0us}}) {
        const std::string where = std::to_string(k.helpers) + " helpers, " +
                                  std::to_string(k.pieces) + " pieces, joined after " +
                                  std::to_string(k.joinAfter.count()) + " us";
        std::vector<int> made(static_cast<std::size_t>(k.pieces), 0);  // plain: join orders it
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(k.pieces));
        std::atomic<int> units{0};
        ASSERT_TRUE(endsInTime([&] {
            AnalysisPool::Ahead ahead(pool, k.helpers);
            std::vector<int> handed;
            for (int p = 0; p < k.pieces; ++p)
                handed.push_back(ahead.aside([&, p] {
                    ++runs[static_cast<std::size_t>(p)];
                    made[static_cast<std::size_t>(p)] = p + 1;
                }));
            const auto until = std::chrono::steady_clock::now() + k.joinAfter;
            while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
            for (int p = 0; p < k.pieces; ++p) {
                ahead.join(handed[static_cast<std::size_t>(p)]);
                EXPECT_EQ(made[static_cast<std::size_t>(p)], p + 1) << where << ", piece " << p;
            }
            ahead.run(20, [&](std::size_t) { ++units; });
        })) << where;
        for (int p = 0; p < k.pieces; ++p)
            EXPECT_EQ(runs[static_cast<std::size_t>(p)].load(), 1) << where << ", piece " << p;
        EXPECT_EQ(units.load(), 20) << where;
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
    for (bool ahead : {false, true}) {
        std::thread::id self;
        std::set<std::thread::id> ranOn;
        ASSERT_TRUE(endsInTime([&] {
            self = std::this_thread::get_id();
            auto task = [&](std::size_t) { ranOn.insert(std::this_thread::get_id()); };
            if (ahead)
                AnalysisPool::Ahead(pool, 2).run(4, task);
            else
                pool.run(4, 2, task);
        })) << "ahead "
            << ahead;
        ASSERT_EQ(ranOn.size(), 1u) << "ahead " << ahead;
        EXPECT_EQ(*ranOn.begin(), self) << "ahead " << ahead;
    }
    release.set_value();
    first.join();
}

}  // namespace
}  // namespace kvt
