#pragma once
// Loops over whole series that only compare, convert and copy, compiled twice: for processors
// with AVX2, four or eight values a step, and for any x86-64. The caller picks the one the
// processor runs. Without arithmetic both give the same bits: a conversion rounds as the
// processor's one rounding mode says, however many values it converts at once.

// Whether the processor runs AVX2.
inline bool wideLoops() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
#else
    return false;
#endif
}

// Marks the AVX2 twin of such a loop.
#if defined(__x86_64__) && defined(__GNUC__)
#define KVT_WIDE_LOOP __attribute__((target("avx2")))
#else
#define KVT_WIDE_LOOP
#endif
