#pragma once
// What the trade signal window lists: its columns, a record's row texts and image, the price
// format of an instrument, and the window's title.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/eval_job.h"
#include "core/engine/eval_result.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// A header text (GBK) and its design width; column 0 is left-aligned, the centred ones
// centred, the others right-aligned.
struct SignalColumn {
    std::string header;
    int width;
    bool centred;
};
std::vector<SignalColumn> signalListColumns();

// Every record but ignored signals and reversals has a row: the exit and the entry that follow
// a reversal carry its trades.
bool listedSignal(const TradeSignal& s);

// Decimals of the price column: 1 for futures; for options the instrument's own count, held
// to 0 .. 4; 2 for everything else.
int signalPriceDecimals(bool futures, bool option, int instrumentDecimals);
// The same for a job's instrument, asked from the host (instrument information, and the
// instrument record for an option).
int signalPriceDecimalsOf(const EvalJob& job);

// The row of a record of job (GBK texts): code and name of the job, time, kind, price,
// quantity, amount, profit, return (percent), relative return, fee, capital after.
std::vector<std::string> signalRow(const EvalJob& job, const TradeSignal& s, int priceDecimals);

// The row's image: an entry, an exit with a gain, or any other exit.
enum class SignalImage : int { Entry = 0, Gain = 1, Loss = 2 };
SignalImage signalImage(const TradeSignal& s);
// The icon resource of an image: 4122, 4120, 4119.
int signalImageIcon(SignalImage image);

// The window's title. Single-job mode names formula, instrument code and name; multi-job mode,
// which lists several instruments, only the formula, or the combination.
struct SignalTitle {
    bool multiJob = false;
    bool combination = false;  // a combination run (multi-job mode names the combination)
    const FormulaEntry* entry = nullptr;
    const EvalJob* job = nullptr;  // the current job
    std::string compositeName;     // GBK: the composite formula of a type-10 entry
    std::string combinationName;   // GBK: the open combination, "" when none is
};
std::string signalWindowTitle(const SignalTitle& t);

}  // namespace kvt
