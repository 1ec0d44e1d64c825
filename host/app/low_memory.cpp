/*
 * Gets anonymous memory that ends below 2 GiB, by MAP_32BIT where the platform has it and
 * otherwise by address hints, and unmaps it again.
 */
#include "host/app/low_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace kvt::hostapp {

void* allocateLow(std::size_t size) {
    void* p = MAP_FAILED;
#ifdef MAP_32BIT
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
#endif
    // Elsewhere, try hints inside the first 2 GiB.
    for (std::uintptr_t hint = 0x10000000; p == MAP_FAILED && hint < 0x70000000;
         hint += 0x10000000) {
        // Without MAP_FIXED the hint is only a wish, so the address is checked and a mapping that
        // lies too high is given back.
        void* q = mmap(reinterpret_cast<void*>(hint), size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (q == MAP_FAILED) continue;
        if (reinterpret_cast<std::uintptr_t>(q) + size < 0x80000000u)
            p = q;
        else
            munmap(q, size);
    }
    if (p == MAP_FAILED || reinterpret_cast<std::uintptr_t>(p) + size >= 0x80000000u)
        return nullptr;
    return p;
}

void freeLow(void* p, std::size_t size) {
    if (p) munmap(p, size);
}

}  // namespace kvt::hostapp
