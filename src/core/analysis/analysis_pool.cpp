#include "core/analysis/analysis_pool.h"

#include <algorithm>
#include <chrono>

namespace kvt {

AnalysisPool::AnalysisPool(unsigned helpers) : m_helpers(helpers) {}

AnalysisPool::~AnalysisPool() {
    m_quit = true;
    for (std::size_t i = 0; i < m_threads.size(); ++i) m_wake[i]->release();
    for (std::thread& t : m_threads) t.join();
}

AnalysisPool& AnalysisPool::shared() {
    static AnalysisPool pool(std::max(1u, std::min(16u, std::thread::hardware_concurrency())) - 1);
    return pool;
}

void AnalysisPool::take(const std::function<void(std::size_t)>& task, std::size_t units) {
    for (std::size_t unit = m_next++; unit < units; unit = m_next++) task(unit);
}

void AnalysisPool::wakeFrom(unsigned first) {
    // The helpers of a call are woken as a tree: each wakes two more, so that the last begins
    // after a few wake-ups rather than after every other one's.
    for (unsigned h = first; h < first + 2 && h < m_callHelpers; ++h) m_wake[h]->release();
}

void AnalysisPool::helper(unsigned index) {
    for (;;) {
        m_wake[index]->acquire();
        if (m_quit) return;
        // Counted in before the call is looked at: a call that has closed then either sees this
        // helper and waits for it, or this helper sees the call closed and leaves it alone.
        ++m_active;
        int phase = m_phase;
        if (phase != idle) {
            wakeFrom(2 * index + 1);
            // Awake a while for work being made ready (a wake-up takes longer than that), then
            // asleep until it is posted or the call ends.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
            for (int spin = 1; phase == waking; ++spin) {
                takeAsides();
#if defined(__x86_64__) && defined(__GNUC__)
                __builtin_ia32_pause();
#endif
                phase = m_phase;
                if (spin % 64 == 0 && std::chrono::steady_clock::now() > until) break;
            }
            if (phase == waking) {
                m_phase.wait(waking);
                phase = m_phase;
            }
            if (phase == open) take(*m_task, m_units);
        }
        if (--m_active == 0) m_active.notify_all();
    }
}

void AnalysisPool::takeAsides() {
    for (Aside& a : m_asides) {
        int posted = Aside::posted;
        if (a.state.load(std::memory_order_relaxed) != posted ||
            !a.state.compare_exchange_strong(posted, Aside::taken, std::memory_order_acquire))
            continue;
        a.task();
        a.state.store(Aside::done, std::memory_order_release);
        a.state.notify_all();
    }
}

void AnalysisPool::start() {
    if (!m_threads.empty()) return;
    // Every signal before the first thread: the threads never see the list change.
    while (m_wake.size() < m_helpers)
        m_wake.push_back(std::make_unique<std::counting_semaphore<>>(0));
    for (unsigned h = 0; h < m_helpers; ++h) m_threads.emplace_back([this, h] { helper(h); });
}

void AnalysisPool::wake(unsigned helpers) {
    start();
    m_callHelpers = helpers;
    m_phase = waking;
    m_wake[0]->release();
}

void AnalysisPool::post(std::size_t units, const std::function<void(std::size_t)>& task) {
    m_task = &task;
    m_units = units;
    m_next = 0;
    m_phase = open;
    m_phase.notify_all();
    take(task, units);
}

void AnalysisPool::close() {
    // Every unit is taken: a helper that wakes from now on finds the call closed, and the call
    // waits only for the helpers inside it.
    m_phase = idle;
    m_phase.notify_all();
    for (unsigned active = m_active; active != 0; active = m_active) m_active.wait(active);
}

void AnalysisPool::run(std::size_t units, unsigned helpers,
                       const std::function<void(std::size_t)>& task) {
    helpers = std::min({helpers, m_helpers, static_cast<unsigned>(units > 0 ? units - 1 : 0)});
    std::unique_lock<std::mutex> call(m_call, std::defer_lock);
    if (helpers == 0 || !call.try_lock()) {
        for (std::size_t u = 0; u < units; ++u) task(u);
        return;
    }
    wake(helpers);
    post(units, task);
    close();
}

AnalysisPool::Ahead::Ahead(AnalysisPool& pool, unsigned helpers)
    : m_pool(pool), m_call(pool.m_call, std::defer_lock) {
    helpers = std::min(helpers, pool.m_helpers);
    if (helpers == 0 || !m_call.try_lock()) return;
    m_helpers = helpers;
    pool.wake(helpers);
}

AnalysisPool::Ahead::~Ahead() {
    for (int piece = 0; piece < asidePieces; ++piece) join(piece);
    if (m_helpers) m_pool.close();
}

int AnalysisPool::Ahead::aside(std::function<void()> task) {
    if (m_helpers)
        for (int piece = 0; piece < asidePieces; ++piece) {
            Aside& a = m_pool.m_asides[piece];
            if (a.state.load(std::memory_order_relaxed) != Aside::free) continue;
            a.task = std::move(task);
            a.state.store(Aside::posted, std::memory_order_release);
            return piece;
        }
    task();  // no helper, or every piece in use: at once
    return -1;
}

void AnalysisPool::Ahead::join(int piece) {
    if (piece < 0 || piece >= asidePieces || !m_helpers) return;
    Aside& a = m_pool.m_asides[piece];
    int state = Aside::posted;
    if (a.state.compare_exchange_strong(state, Aside::taken, std::memory_order_acquire)) {
        a.task();
    } else if (state != Aside::free) {
        // Taken by a helper: it is running.
        for (state = a.state.load(std::memory_order_acquire); state == Aside::taken;
             state = a.state.load(std::memory_order_acquire))
            a.state.wait(Aside::taken, std::memory_order_acquire);
    }
    a.task = nullptr;
    a.state.store(Aside::free, std::memory_order_relaxed);
}

void AnalysisPool::Ahead::run(std::size_t units, const std::function<void(std::size_t)>& task) {
    for (int piece = 0; piece < asidePieces; ++piece) join(piece);
    if (!m_helpers || units < 2) {
        for (std::size_t u = 0; u < units; ++u) task(u);
        return;
    }
    m_pool.post(units, task);
    m_pool.close();
    m_helpers = 0;
}

}  // namespace kvt
