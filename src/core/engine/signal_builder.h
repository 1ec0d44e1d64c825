#pragma once
// Turns the output lines of an ordinary formula into its time-ordered signals.

#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/engine/eval_job.h"
#include "core/engine/eval_result.h"
#include "core/engine/signal_kind.h"

namespace kvt {

struct LineOutput {
    float* const* lines = nullptr;  // line k's values at bars 0..n−1 (and the code at 6·n)
    int lineCount = 0;
    int barCount = 0;
};

// The condition array of an indicator: 1 or 0 where the condition is computed, the no-value
// marker elsewhere. nullopt when the lines or the operator do not fit the formula.
std::optional<std::vector<float>> conditionArray(const LineOutput& out, int lineA, int op,
                                                 int lineB, float constant);
// The same into cond (its room kept from call to call); false where the above is nullopt.
bool conditionArray(const LineOutput& out, int lineA, int op, int lineB, float constant,
                    std::vector<float>& cond);

struct SignalRule {
    std::uint8_t type = 0;  // record type 0, 1, 2
    bool tradable = false;
    const tag_INDEXINFO* info = nullptr;  // for the expert lines' names
};

// The bars of the lines, and whether their dates never fall: then the bars of a date range
// are found by binary search instead of testing every bar.
struct SignalBars {
    const BarRecord* bars = nullptr;
    bool dateOrdered = false;
};

// The signals of bars [0, n) dated inside [startDate, endDate], in bar order and, within a bar,
// in the order of the rule. nullopt when the job has nothing to evaluate.
std::optional<std::vector<TradeSignal>> buildSignals(const EvalJob& job, const SignalRule& rule,
                                                     const LineOutput& out, const BarRecord* bars,
                                                     int startDate, int endDate,
                                                     const std::atomic<bool>* cancel);
// The same appended to signals, with cond as the room for an indicator's condition array; false
// where the above is nullopt.
bool buildSignals(const EvalJob& job, const SignalRule& rule, const LineOutput& out,
                  const SignalBars& bars, int startDate, int endDate,
                  const std::atomic<bool>* cancel, std::vector<float>& cond,
                  std::vector<TradeSignal>& signals);

// The kind of a tradable formula's signal code (a line's element after its values, truncated
// to an integer): codes 12 to 19; nullopt for any other value, NaN and infinities included.
std::optional<SignalKind> kindOfSignalCode(float code);

// Sets n values to the no-value marker: every byte of it is 0xF8, so a byte fill does it.
inline void fillNoValue(float* values, std::size_t n) {
    if (n == 0) return;  // an empty vector's data() may be null, which memset may not take
    std::memset(values, 0xF8, n * sizeof(float));
}

// Whether a line value fires: it has a value and its absolute value exceeds 0.5.
inline bool fires(float v) {
    return !isInvalidValue(v) && (v > 0.5f || v < -0.5f);
}

}  // namespace kvt
