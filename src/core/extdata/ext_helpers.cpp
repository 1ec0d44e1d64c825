#include "core/extdata/ext_helpers.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kvt {

// One kept thread: it waits for a job, runs it, goes back to the idle list and tells the job's
// group, in that order, so that the group's owner may end as soon as it is told.
struct ExtHelperThread {
    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> job;
    ExtHelperGroup* group = nullptr;
    bool quit = false;
    std::atomic<bool> given{false};  // a job waits in job
    std::thread thread;

    void loop();
};

namespace {

// A thread that has just ended a job, and the owner of a group whose jobs are about to end, look
// for the next step for this long before they sleep: the jobs of one computation follow each
// other at intervals far shorter than the waking of a sleeping thread takes.
constexpr auto spinTime = std::chrono::microseconds(200);

template <typename Ready>
bool spinFor(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + spinTime;
    while (!ready()) {
        for (int k = 0; k < 64; ++k) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
    return true;
}

class ExtHelperPool {
public:
    ~ExtHelperPool() {
        std::vector<std::unique_ptr<ExtHelperThread>> all;
        {
            std::lock_guard lock(m_lock);
            all.swap(m_all);
            m_idle.clear();
        }
        for (auto& t : all) {
            {
                std::lock_guard lock(t->lock);
                t->quit = true;
            }
            t->wake.notify_one();
            if (t->thread.joinable()) t->thread.join();
        }
    }

    // An idle thread, or a new one.
    ExtHelperThread* take() {
        std::lock_guard lock(m_lock);
        if (!m_idle.empty()) {
            ExtHelperThread* t = m_idle.back();
            m_idle.pop_back();
            return t;
        }
        auto t = std::make_unique<ExtHelperThread>();
        ExtHelperThread* p = t.get();
        p->thread = std::thread([p] { p->loop(); });
        m_all.push_back(std::move(t));
        return p;
    }

    void giveBack(ExtHelperThread* t) {
        std::lock_guard lock(m_lock);
        m_idle.push_back(t);
    }

    std::size_t idle() {
        std::lock_guard lock(m_lock);
        return m_idle.size();
    }

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<ExtHelperThread>> m_all;
    std::vector<ExtHelperThread*> m_idle;
};

ExtHelperPool helperPool;

// The thread of extCloseLater, started with the first descriptors and ended (after closing
// those given to it) when the module ends.
class ExtCloser {
public:
    ~ExtCloser() {
        {
            std::lock_guard lock(m_lock);
            m_quit = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void add(const std::vector<int>& descriptors) {
        {
            std::lock_guard lock(m_lock);
            for (int fd : descriptors)
                if (fd >= 0) m_queue.push_back(fd), ++m_given;
            if (m_queue.empty()) return;
            if (!m_thread.joinable()) m_thread = std::thread([this] { loop(); });
        }
        m_changed.notify_all();
    }

    void finish() {
        std::unique_lock lock(m_lock);
        const std::size_t given = m_given;
        m_changed.wait(lock, [&] { return m_closed >= given; });
    }

private:
    void loop() {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_changed.wait(lock, [&] { return !m_queue.empty() || m_quit; });
            if (m_queue.empty()) return;
            const int fd = m_queue.front();
            m_queue.erase(m_queue.begin());
            lock.unlock();
            ::close(fd);
            lock.lock();
            ++m_closed;
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_queue;
    std::size_t m_given = 0, m_closed = 0;
    bool m_quit = false;
    std::thread m_thread;
};

ExtCloser closer;

}  // namespace

void ExtHelperThread::loop() {
    std::unique_lock l(lock, std::defer_lock);
    for (;;) {
        spinFor([&] { return given.load(std::memory_order_acquire); });
        l.lock();
        wake.wait(l, [&] { return job || quit; });
        if (!job) return;
        given.store(false, std::memory_order_relaxed);
        std::function<void()> run = std::move(job);
        job = nullptr;
        ExtHelperGroup* g = group;
        group = nullptr;
        l.unlock();
        run();
        run = nullptr;  // what the job holds goes before its group hears of its end
        helperPool.giveBack(this);
        {
            std::lock_guard gl(g->m_lock);
            if (--g->m_running == 0) g->m_ended.notify_all();
            g->m_left.store(g->m_running, std::memory_order_release);
        }
    }
}

void ExtHelperGroup::run(std::function<void()> job) {
    ExtHelperThread* t = helperPool.take();
    {
        std::lock_guard lock(m_lock);
        ++m_running;
        m_left.store(m_running, std::memory_order_relaxed);
    }
    ++m_started;
    {
        std::lock_guard lock(t->lock);
        t->job = std::move(job);
        t->group = this;
        t->given.store(true, std::memory_order_release);
    }
    t->wake.notify_one();
}

void ExtHelperGroup::wait() {
    spinFor([&] { return m_left.load(std::memory_order_acquire) == 0; });
    std::unique_lock lock(m_lock);
    m_ended.wait(lock, [&] { return m_running == 0; });
}

bool extAwaitBriefly(const std::function<bool()>& ready) {
    return spinFor(ready);
}

std::size_t extIdleHelpers() {
    return helperPool.idle();
}

void extCloseLater(std::vector<int> descriptors) {
    closer.add(descriptors);
}

void extFinishClosing() {
    closer.finish();
}

}  // namespace kvt
