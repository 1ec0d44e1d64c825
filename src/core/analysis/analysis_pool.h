#pragma once
// Threads kept for the figures of many rows at once. They sleep between calls, so a call does
// not wait for threads to start (on a loaded machine a new thread may begin a millisecond or more
// after it was asked for), and a call never waits for a helper that has not begun: every unit is
// taken by whichever thread asks first, the calling thread included. Each helper is woken by a
// signal of its own, the call's helpers as a tree (the caller wakes the first, each woken one
// two more), and takes its units without a lock, so that the helpers of a call begin nearly
// together rather than one after another. A caller with work to make ready first wakes them
// ahead of it, so that the wake-ups pass while it works, and may hand them pieces of that
// making ready meanwhile.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace kvt {

class AnalysisPool {
public:
    // helpers: the threads beside the caller, started at the first call that asks for any.
    explicit AnalysisPool(unsigned helpers);
    ~AnalysisPool();  // waits for every thread
    AnalysisPool(const AnalysisPool&) = delete;
    AnalysisPool& operator=(const AnalysisPool&) = delete;

    // The pool of the process: a helper less than min(16, processors).
    static AnalysisPool& shared();

    unsigned helpers() const { return m_helpers; }

    // Runs task(0) .. task(units − 1), each once, on the calling thread and on up to helpers of
    // the pool's threads, and returns when every one has returned. The tasks of one call may run
    // at the same time and in any order. While another call has the pool, the caller runs its
    // units alone. task must not throw.
    void run(std::size_t units, unsigned helpers, const std::function<void(std::size_t)>& task);

    // A call whose helpers are woken before its work is ready, while the caller makes it ready:
    // they wait for it awake a short while, then asleep, and begin together once it is posted.
    // At most one run; a call that never runs lets its helpers go when it ends. While another
    // call has the pool, run takes the units on the calling thread alone.
    class Ahead {
    public:
        Ahead(AnalysisPool& pool, unsigned helpers);
        ~Ahead();
        Ahead(const Ahead&) = delete;
        Ahead& operator=(const Ahead&) = delete;
        void run(std::size_t units, const std::function<void(std::size_t)>& task);

        // A piece of the making ready, handed to a helper awake meanwhile: returns at once,
        // and join(piece) returns once it has run, on a helper or, where none has begun it, on
        // the calling thread then. Up to asidePieces at a time; every piece is joined before
        // run and before the call ends. task must not throw.
        int aside(std::function<void()> task);
        void join(int piece);

    private:
        AnalysisPool& m_pool;
        std::unique_lock<std::mutex> m_call;
        unsigned m_helpers = 0;  // 0: the calling thread alone
    };
    static constexpr int asidePieces = 2;

private:
    void helper(unsigned index);
    void wakeFrom(unsigned first);
    void take(const std::function<void(std::size_t)>& task, std::size_t units);
    void start();                 // the threads, at the first call that wakes any
    void wake(unsigned helpers);  // the call's helpers, to wait for its work
    void post(std::size_t units, const std::function<void(std::size_t)>& task);  // and take it
    void close();       // every helper out of the call
    void takeAsides();  // a helper's: the pieces handed aside that none has begun

    // A piece handed aside: free, posted (its task set), taken by a thread, done.
    struct Aside {
        enum State : int { free, posted, taken, done };
        std::atomic<int> state{free};
        std::function<void()> task;
    };
    Aside m_asides[asidePieces];

    const unsigned m_helpers;
    std::mutex m_call;  // held by the call that has the pool
    std::vector<std::thread> m_threads;
    // One for each helper; a helper woken for a call it came too late for wakes once more
    // later, finds no call open or one it may help with.
    std::vector<std::unique_ptr<std::counting_semaphore<>>> m_wake;
    // The posted call: written before m_phase is open, read by a helper once it has counted
    // itself in m_active and seen the call open.
    const std::function<void(std::size_t)>* m_task = nullptr;
    std::size_t m_units = 0;
    unsigned m_callHelpers = 0;          // the helpers the posted call wakes
    std::atomic<std::size_t> m_next{0};  // the next unit to take
    // idle: no call; waking: a call's helpers are woken, its work not posted yet; open: posted.
    enum Phase : int { idle, waking, open };
    std::atomic<int> m_phase{idle};
    std::atomic<unsigned> m_active{0};  // helpers inside a call
    std::atomic<bool> m_quit{false};
};

}  // namespace kvt
