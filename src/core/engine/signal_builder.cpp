#include "core/engine/signal_builder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "core/engine/job_setting.h"
#include "core/engine/signal_kind.h"
#include "core/engine/tolerance.h"
#include "core/platform/fixed_text.h"
#include "core/platform/wide_loops.h"

namespace kvt {
namespace {

using tolerance::clearlyAbove;

// firingBars eight values at a time, for processors with AVX2: the same comparisons, so the
// same bits.
#if defined(__x86_64__) && defined(__GNUC__)
KVT_WIDE_LOOP std::uint64_t firingBarsWide(const float* values, int count) {
    std::uint64_t mask = 0;
    int j = 0;
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i marker = _mm256_set1_epi32(static_cast<int>(0xF8F8F8F8u));
    for (; j + 8 <= count; j += 8) {
        __m256 v = _mm256_loadu_ps(values + j);
        // |v| > 0.5 is false for NaN (an ordered comparison).
        __m256 large = _mm256_cmp_ps(_mm256_and_ps(v, magnitude), half, _CMP_GT_OQ);
        __m256 none = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_castps_si256(v), marker));
        auto bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_andnot_ps(none, large)));
        mask |= static_cast<std::uint64_t>(bits) << j;
    }
    for (; j < count; ++j)
        if (fires(values[j])) mask |= std::uint64_t{1} << j;
    return mask;
}
#endif

// Bit j set where values[j] fires (j below count ≤ 64): fires() four values at a time where the
// processor compares four at once, one at a time elsewhere.
std::uint64_t firingBars(const float* values, int count) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (wideLoops()) return firingBarsWide(values, count);
#endif
    std::uint64_t mask = 0;
    int j = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i marker = _mm_set1_epi32(static_cast<int>(0xF8F8F8F8u));
    for (; j + 4 <= count; j += 4) {
        __m128 v = _mm_loadu_ps(values + j);
        // |v| > 0.5 is false for NaN, as v > 0.5 || v < −0.5 is.
        __m128 large = _mm_cmpgt_ps(_mm_and_ps(v, magnitude), half);
        __m128 none = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(v), marker));
        auto bits = static_cast<unsigned>(_mm_movemask_ps(_mm_andnot_ps(none, large)));
        mask |= static_cast<std::uint64_t>(bits) << j;
    }
#endif
    for (; j < count; ++j)
        if (fires(values[j])) mask |= std::uint64_t{1} << j;
    return mask;
}

// Bit j set where bars[j] is dated inside [startDate, endDate].
std::uint64_t barsInRange(const BarRecord* bars, int count, int startDate, int endDate) {
    std::uint64_t mask = 0;
    for (int j = 0; j < count; ++j) {
        int date = bars[j].stamp.yyyymmdd();
        mask |= static_cast<std::uint64_t>(date >= startDate && date <= endDate) << j;
    }
    return mask;
}

}  // namespace

std::optional<SignalKind> kindOfSignalCode(float code) {
    // Tested before the conversion: a code far outside int's range cannot be truncated.
    if (!(code >= 12.0f && code < 20.0f)) return std::nullopt;
    // The position in the table is the code minus 12: 14.7 truncates to 14 and gives kinds[2],
    // EnterShort. The negated test above also turns NaN away, because a comparison with NaN is
    // false.
    static const SignalKind kinds[] = {SignalKind::EnterLong,     SignalKind::ExitLong,
                                       SignalKind::EnterShort,    SignalKind::ExitShort,
                                       SignalKind::ReverseToLong, SignalKind::ReverseToShort,
                                       SignalKind::ExitLongMid,   SignalKind::ExitShortMid};
    return kinds[static_cast<int>(code) - 12];
}

std::optional<std::vector<float>> conditionArray(const LineOutput& out, int lineA, int op,
                                                 int lineB, float constant) {
    std::vector<float> cond;
    if (!conditionArray(out, lineA, op, lineB, constant, cond)) return std::nullopt;
    return cond;
}

bool conditionArray(const LineOutput& out, int lineA, int op, int lineB, float constant,
                    std::vector<float>& cond) {
    const int k = out.lineCount, n = out.barCount;
    if (lineA < 0 || lineA >= k || lineB >= k || op < 0 || op > 6) return false;
    const float* A = out.lines[lineA];
    const float* B = lineB >= 0 ? out.lines[lineB] : nullptr;
    bool usesB = op <= 4;
    auto b = [&](int i) { return B ? B[i] : constant; };
    auto valid = [&](int i) { return !isInvalidValue(A[i]) && (!usesB || !isInvalidValue(b(i))); };
    cond.resize(static_cast<std::size_t>(n));
    fillNoValue(cond.data(), static_cast<std::size_t>(n));
    int f = 0;
    while (f < n && !valid(f)) ++f;
    int first = f + (op == 3 || op == 4 ? 1 : op >= 5 ? 2 : 0);
    for (int i = first; i < n; ++i) {
        // A bar whose operands have no value stays without value, and never fires.
        bool ok = valid(i) && (op < 3 || valid(i - 1)) && (op < 5 || valid(i - 2));
        if (!ok) continue;
        bool r = false;
        switch (op) {
            case 0:
                r = A[i] == b(i);
                break;
            case 1:
                r = A[i] > b(i);
                break;
            case 2:
                r = A[i] < b(i);
                break;
            // Crosses and turns need a step of at least the tolerance: equal values never fire.
            case 3:
                r = clearlyAbove(A[i], b(i)) && clearlyAbove(b(i - 1), A[i - 1]);
                break;
            case 4:
                r = clearlyAbove(b(i), A[i]) && clearlyAbove(A[i - 1], b(i - 1));
                break;
            case 5:
                r = clearlyAbove(A[i - 2], A[i - 1]) && clearlyAbove(A[i], A[i - 1]);
                break;
            case 6:
                r = clearlyAbove(A[i - 1], A[i - 2]) && clearlyAbove(A[i - 1], A[i]);
                break;
        }
        cond[static_cast<std::size_t>(i)] = r ? 1.0f : 0.0f;
    }
    return true;
}

std::optional<std::vector<TradeSignal>> buildSignals(const EvalJob& job, const SignalRule& rule,
                                                     const LineOutput& out, const BarRecord* bars,
                                                     int startDate, int endDate,
                                                     const std::atomic<bool>* cancel) {
    std::vector<float> cond;
    std::vector<TradeSignal> signals;
    if (!buildSignals(job, rule, out, {bars, false}, startDate, endDate, cancel, cond, signals))
        return std::nullopt;
    return signals;
}

bool buildSignals(const EvalJob& job, const SignalRule& rule, const LineOutput& out,
                  const SignalBars& in, int startDate, int endDate, const std::atomic<bool>* cancel,
                  std::vector<float>& cond, std::vector<TradeSignal>& signals) {
    const int n = out.barCount, k = out.lineCount;
    // The lines that can fire, each with the kind it gives, in the order a bar takes them.
    struct Source {
        const float* values;
        SignalKind kind;
    };
    Source sources[maxIndexLines];
    int sourceCount = 0;
    auto use = [&](int line, SignalKind kind) {
        if (line >= 0 && line < k) sources[sourceCount++] = {out.lines[line], kind};
    };
    if (rule.type == 0 && rule.tradable) {
        for (int line = 0; line < k; ++line)
            if (std::optional<SignalKind> kind =
                    kindOfSignalCode(out.lines[line][6 * static_cast<std::size_t>(n)]))
                use(line, *kind);
    } else if (rule.type == 0) {
        if (!conditionArray(out, job.conditionLineA, job.conditionOp, job.conditionLineB,
                            job.conditionConstant, cond))
            return false;
        sources[sourceCount++] = {cond.data(), SignalKind::EnterLong};
    } else if (rule.type == 2) {
        int enterLong = -1, exitLong = -1, enterShort = -1, exitShort = -1;
        for (int line = 0; line < k && line < rule.info->lineCount; ++line) {
            std::string_view name = fieldText(rule.info->lines[line].name);
            if (name == "ENTERLONG")
                enterLong = line;
            else if (name == "EXITLONG")
                exitLong = line;
            else if (name == "ENTERSHORT")
                enterShort = line;
            else if (name == "EXITSHORT")
                exitShort = line;
        }
        // Within a bar the exits come before the entries.
        use(exitLong, SignalKind::ExitLong);
        use(exitShort, SignalKind::ExitShort);
        use(enterLong, SignalKind::EnterLong);
        use(enterShort, SignalKind::EnterShort);
    } else if (rule.type == 1) {
        use(0, SignalKind::EnterLong);
    } else {
        return false;
    }

    TradeSignal base{};
    base.formulaId = job.formulaId;
    base.market = static_cast<std::uint8_t>(job.market);
    std::memcpy(base.code, job.code, 22);
    const BarRecord* bars = in.bars;
    auto add = [&](int i, SignalKind kind) {
        // Filled where it lies: a packed record built aside and copied in would be read back
        // before its fields are written through.
        TradeSignal& s = signals.emplace_back(base);
        s.stamp = bars[i].stamp;
        s.price = bars[i].close;
        s.barIndex = i;
        s.kind = kindValue(kind);
        s.flag = rule.tradable &&
                         (kind == SignalKind::ReverseToLong || kind == SignalKind::ReverseToShort)
                     ? 1
                     : 0;
    };
    // Bars in date order hold the range in one stretch; otherwise every bar's date is tested.
    int from = 0, to = n;
    if (in.dateOrdered) std::tie(from, to) = datedRange(bars, n, startDate, endDate);
    // 64 bars at a time: which bars each line fires on, then those bars in order, each with its
    // lines in the rule's order. Most bars fire no line, and are passed over by the bit. The
    // pass takes microseconds, so it no longer yields the processor every 1000 bars.
    std::uint64_t masks[maxIndexLines];
    for (int block = from; block < to; block += 64) {
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        const int count = std::min(64, to - block);
        std::uint64_t any = 0;
        for (int src = 0; src < sourceCount; ++src) {
            masks[src] = firingBars(sources[src].values + block, count);
            any |= masks[src];
        }
        if (!in.dateOrdered) any &= barsInRange(bars + block, count, startDate, endDate);
        while (any) {
            const int j = std::countr_zero(any);
            any &= any - 1;
            for (int src = 0; src < sourceCount; ++src)
                if ((masks[src] >> j) & 1) add(block + j, sources[src].kind);
        }
    }
    return true;
}

}  // namespace kvt
