#pragma once
// A lock that many threads take for a few microseconds each: waiting a while before sleeping
// hands it over without a sleeping thread's wake-up, which on a virtual machine costs the lock
// many times as long as it is held.

#include <mutex>

namespace kvt {

inline std::unique_lock<std::mutex> takeBriefLock(std::mutex& lock) {
    for (int i = 0; i < 4096; ++i) {
        if (lock.try_lock()) return std::unique_lock<std::mutex>(lock, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return std::unique_lock<std::mutex>(lock);
}

}  // namespace kvt
