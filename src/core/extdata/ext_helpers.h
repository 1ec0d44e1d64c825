#pragma once
// Helper threads of the extended data computations, kept from one computation to the next: a
// refresh of one definition takes a millisecond or two, of which starting and ending fresh
// threads for its instruments and its ranking would take a large part.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace kvt {

// The jobs one caller hands to kept threads, and the wait for their end. Each job starts at once
// on a thread of its own (an idle kept one, else a new one that is kept afterwards), so that jobs
// of several groups, running at the same time, never wait for one another's threads. A job must
// not outlive what it refers to: wait() (or the destructor) returns only once every job of the
// group has ended. run() is called by one thread at a time; wait() by any.
class ExtHelperGroup {
public:
    ExtHelperGroup() = default;
    ~ExtHelperGroup() { wait(); }
    ExtHelperGroup(const ExtHelperGroup&) = delete;
    ExtHelperGroup& operator=(const ExtHelperGroup&) = delete;

    void run(std::function<void()> job);
    void wait();
    std::size_t started() const { return m_started; }

private:
    friend struct ExtHelperThread;
    // A job's end is told under m_lock: the owner that sees the last one end may destroy the
    // group at once.
    std::mutex m_lock;
    std::condition_variable m_ended;
    std::size_t m_running = 0;
    std::atomic<std::size_t> m_left{0};  // m_running, read without the lock
    std::size_t m_started = 0;
};

// Looks for ready() for a short while (about the time a sleeping thread takes to wake) before
// the caller goes to sleep waiting for it; true when it came.
bool extAwaitBriefly(const std::function<bool()>& ready);

// The kept threads that are idle now (for the tests).
std::size_t extIdleHelpers();

// Closes the descriptors on a thread of its own, after the caller has gone on: the content a
// refresh replaced, whose name is already removed and whose last close frees its pages, which
// takes a while. Negative descriptors are skipped.
void extCloseLater(std::vector<int> descriptors);
// Returns once every descriptor given to extCloseLater before the call is closed.
void extFinishClosing();

}  // namespace kvt
