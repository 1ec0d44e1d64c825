#pragma once
// A formula laid over the terminal's chart: the host command that asks for it, and its output
// lines and signals computed over the chart's bars, without a window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/contract/bar_record.h"
#include "core/contract/calc_interface.h"
#include "core/engine/signal_kind.h"

namespace kvt::hostapp {

// A formula of the library named as the plug-in names it: its type (0 indicator, 2 expert) and
// its short name (GBK, 1 to 13 bytes).
struct FormulaRef {
    std::uint8_t type = 0;
    std::string shortName;
    bool operator==(const FormulaRef&) const = default;
};

// What a service-15 command text asks of the chart.
struct FormulaCommand {
    enum class Kind {
        NotFormula,  // another command: the terminal handles it as before
        Malformed,   // the formula locator, but no formula it could name
        Show,        // show formula
    };
    Kind kind = Kind::NotFormula;
    FormulaRef formula;   // Show
    std::string problem;  // Malformed: why, UTF-8
};

// Reads a command text (GBK): the locator of host_facade.h, then "zb_" or "exp_" and a short
// name. NUL bytes after the text are dropped (a caller may count the terminator in the length).
FormulaCommand parseFormulaCommand(std::string_view command);

// Where a line is drawn: on the candles' price scale, or in the pane below with its own scale.
enum class OverlayScale { Price, Pane };

struct OverlayLine {
    std::string name;            // UTF-8
    std::vector<double> values;  // one per bar, NaN where the line has no value
    OverlayScale scale = OverlayScale::Price;
};

// A signal of an expert or tradable formula at a bar.
struct OverlayMarker {
    int bar = 0;
    SignalKind kind = SignalKind::EnterLong;
    bool operator==(const OverlayMarker&) const = default;
};

struct FormulaOverlay {
    FormulaRef formula;
    std::string title;  // short name and parameter values, "MACD(12,26,9)", UTF-8
    std::vector<OverlayLine> lines;
    std::vector<OverlayMarker> markers;  // in bar order
    bool hasPane() const;
};

struct OverlayResult {
    std::optional<FormulaOverlay> overlay;
    std::string problem;  // when there is no overlay: why, UTF-8, for the status line
};

// The library's record of a formula (types 0 and 2 only), or null.
tag_INDEXINFO* findFormula(CMainCalcInterface& library, const FormulaRef& formula);

// Computes formula over bars through the library's own calculation object, as the plug-in
// does, with the per-period parameter values the library's record holds now for period (a
// period id; the slot it reads). Signal lines (an expert's four, a tradable formula's order
// lines) become markers; every other line a drawn line, placed by overlayScaleOf. Runs on the
// caller's thread; the record's slots must not be rewritten meanwhile.
OverlayResult computeOverlay(CMainCalcInterface& library, const FormulaRef& formula,
                             const std::vector<BarRecord>& bars, const std::string& code,
                             int market, std::uint16_t period);

// A line shares the candles' scale when every value it has lies within the bars' lowest low
// and highest high, widened by a tenth of that span (a band or an average strays a little
// beyond the extremes); otherwise it needs a scale of its own. A line without values stays on
// the price scale, where it draws nothing.
OverlayScale overlayScaleOf(const std::vector<double>& values, const std::vector<BarRecord>& bars);

// A value as the chart's legend and scale write it: "-" for none, no decimals from 100000 on,
// else decimals places.
std::string overlayValueText(double value, int decimals = 2);

}  // namespace kvt::hostapp
