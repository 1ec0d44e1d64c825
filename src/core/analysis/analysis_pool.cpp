#include "core/analysis/analysis_pool.h"

#include <algorithm>

namespace kvt {

AnalysisPool::AnalysisPool(unsigned helpers) : m_helpers(helpers) {}

AnalysisPool::~AnalysisPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
}

AnalysisPool& AnalysisPool::shared() {
    static AnalysisPool pool(std::max(1u, std::min(16u, std::thread::hardware_concurrency())) - 1);
    return pool;
}

void AnalysisPool::take(const std::function<void(std::size_t)>& task, std::size_t units) {
    for (;;) {
        std::size_t unit;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_next >= units) return;
            unit = m_next++;
        }
        task(unit);
    }
}

void AnalysisPool::helper() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_quit || (m_task && m_joined < m_wanted); });
        if (m_quit) return;
        // Joined under the lock: the call does not end before this helper has left it.
        ++m_joined;
        ++m_active;
        const std::function<void(std::size_t)>* task = m_task;
        const std::size_t units = m_units;
        lock.unlock();
        take(*task, units);
        lock.lock();
        if (--m_active == 0) m_idle.notify_one();
    }
}

void AnalysisPool::run(std::size_t units, unsigned helpers,
                       const std::function<void(std::size_t)>& task) {
    helpers = std::min({helpers, m_helpers, static_cast<unsigned>(units > 0 ? units - 1 : 0)});
    std::unique_lock<std::mutex> call(m_call, std::defer_lock);
    if (helpers == 0 || !call.try_lock()) {
        for (std::size_t u = 0; u < units; ++u) task(u);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (m_threads.size() < m_helpers) m_threads.emplace_back([this] { helper(); });
        m_task = &task;
        m_units = units;
        m_next = 0;
        m_wanted = helpers;
        m_joined = 0;
    }
    m_wake.notify_all();
    take(task, units);
    // Every unit is taken: a helper that wakes from now on finds no call, and the call waits
    // only for the helpers still running a unit.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_task = nullptr;
    m_idle.wait(lock, [&] { return m_active == 0; });
}

}  // namespace kvt
