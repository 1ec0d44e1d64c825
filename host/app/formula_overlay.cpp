/*
 * Turns a chart command into a formula reference, and a formula reference with bars into lines and
 * signal markers to draw. computeOverlay finds the formula in the library, feeds a calculation
 * object the bars, runs it, and copies the results out of the library's buffers before these are
 * released. Each line then becomes either markers or a drawn line with a scale of its own. A
 * failure on the way returns early with a problem text and no overlay.
 */
#include "host/app/formula_overlay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/engine/signal_builder.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt::hostapp {
namespace {

struct KindPrefix {
    const char* prefix;
    std::uint8_t type;
};
const KindPrefix kindPrefixes[] = {{"zb_", formulaIndicator}, {"exp_", formulaExpert}};

// One byte of the field is kept for the closing zero that findFormula relies on.
constexpr std::size_t shortNameBytes = sizeof(tag_INDEXINFO::shortName) - 1;

FormulaCommand malformed(std::string problem) {
    FormulaCommand c;
    c.kind = FormulaCommand::Kind::Malformed;
    c.problem = std::move(problem);
    return c;
}

std::string utf8(std::string_view gbkText) {
    return gbkToUtf8Lossy(gbkText);
}

// "zb_MACD": how the command named the formula, for messages.
std::string commandName(const FormulaRef& f) {
    return (f.type == formulaExpert ? "exp_" : "zb_") + utf8(f.shortName);
}

// Written without the locale: a comma would read as the separator of the next value.
std::string parameterText(float v) {
    // Gives the shortest text that reads back as the same float, so 12 shows as "12" and not
    // "12.000000". to_chars writes no closing zero; r.ptr marks the end.
    char text[32];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

// "MACD(12,26,9)": the values the lines were computed with, so that a patched set shows.
std::string titleOf(const tag_INDEXINFO& info, int slot) {
    std::string title = utf8(fieldText(info.shortName));
    // The count comes from the library's record, so it is capped to the parameters the record can
    // hold.
    int count = std::min<int>(info.paramCount, maxIndexParams);
    if (count == 0) return title;
    title += '(';
    for (int k = 0; k < count; ++k) {
        if (k > 0) title += ',';
        title += parameterText(paramSlot(info, k, slot));
    }
    return title + ')';
}

// The library's calculation object and its line buffers, released on every way out.
class Calculation {
public:
    explicit Calculation(CMainCalcInterface& library)
        : m_library(library), m_calc(library.NewOneCalc(1, 0)) {}
    ~Calculation() {
        if (!m_calc) return;
        for (float* b : m_buffers) m_calc->DeleteLineBuffer(b);
        m_library.DelOneCalc(m_calc);
    }
    // A copy would release the same buffers and calculation object a second time.
    Calculation(const Calculation&) = delete;
    Calculation& operator=(const Calculation&) = delete;

    CCalcBase* get() const { return m_calc; }
    // Call once per object: assign() would drop earlier pointers without releasing them. count
    // must not exceed maxIndexLines, the length of the pointer array; entries from count on stay
    // null. The buffers remain owned here and end with this object.
    float** buffers(int count, int bars) {
        m_buffers.assign(maxIndexLines, nullptr);
        for (int k = 0; k < count; ++k)
            m_buffers[static_cast<std::size_t>(k)] = m_calc->NewLineBuffer(bars);
        return m_buffers.data();
    }

private:
    CMainCalcInterface& m_library;
    CCalcBase* m_calc;
    std::vector<float*> m_buffers;
};

// The signal an expert formula's line stands for, by the line's name.
std::optional<SignalKind> expertSignalOf(std::string_view lineName) {
    if (lineName == "ENTERLONG") return SignalKind::EnterLong;
    if (lineName == "EXITLONG") return SignalKind::ExitLong;
    if (lineName == "ENTERSHORT") return SignalKind::EnterShort;
    if (lineName == "EXITSHORT") return SignalKind::ExitShort;
    return std::nullopt;
}

}  // namespace

bool FormulaOverlay::hasPane() const {
    return std::any_of(lines.begin(), lines.end(),
                       [](const OverlayLine& l) { return l.scale == OverlayScale::Pane; });
}

// Text without the locator is not a formula command and gives a default FormulaCommand, while text
// with it but a bad rest gives Malformed and a message. Closing zeros are stripped first, so a
// zero still found in the name lies inside it and is refused.
FormulaCommand parseFormulaCommand(std::string_view command) {
    while (!command.empty() && command.back() == '\0') command.remove_suffix(1);
    std::string_view locator = host::formulaCommandLocator;
    if (command.substr(0, locator.size()) != locator) return {};
    // This substr cannot throw: the comparison above passes only when the command is at least as
    // long as the locator.
    std::string_view rest = command.substr(locator.size());
    for (const KindPrefix& k : kindPrefixes) {
        std::string_view prefix = k.prefix;
        if (rest.substr(0, prefix.size()) != prefix) continue;
        // The name stays in the command's own GBK bytes, so its length is measured in bytes, as
        // the library's field is; it is converted only for messages.
        std::string_view name = rest.substr(prefix.size());
        if (name.empty()) return malformed("命令没有给出公式名称");
        if (name.size() > shortNameBytes)
            return malformed("公式名称 " + utf8(name) + " 超过 13 个字节");
        if (name.find('\0') != std::string_view::npos) return malformed("公式名称中有空字符");
        FormulaCommand c;
        c.kind = FormulaCommand::Kind::Show;
        c.formula = {k.type, std::string(name)};
        return c;
    }
    return malformed("不认识的公式类别 '" + utf8(rest.substr(0, rest.find('_'))) +
                     "' (应为 zb_ 或 exp_)");
}

OverlayScale overlayScaleOf(const std::vector<double>& values, const std::vector<BarRecord>& bars) {
    if (bars.empty()) return OverlayScale::Pane;
    double low = bars.front().low, high = bars.front().high;
    for (const BarRecord& b : bars) {
        low = std::min<double>(low, b.low);
        high = std::max<double>(high, b.high);
    }
    // A flat series still has a band of its own size around it.
    double margin = 0.1 * std::max(high - low, 0.01 * std::fabs(high));
    for (double v : values)
        if (!std::isnan(v) && (v < low - margin || v > high + margin)) return OverlayScale::Pane;
    return OverlayScale::Price;
}

std::string overlayValueText(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    char text[400];  // room for the largest double in full
    // Values from 100000 on lose their decimals to stay short: 123456.7 becomes 123457.
    std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                      std::fabs(value) >= 100000 ? 0 : std::clamp(decimals, 0, 10));
    return std::string(text, r.ptr);
}

tag_INDEXINFO* findFormula(CMainCalcInterface& library, const FormulaRef& formula) {
    if (formula.type != formulaIndicator && formula.type != formulaExpert) return nullptr;
    if (formula.shortName.empty() || formula.shortName.size() > shortNameBytes) return nullptr;
    // The array starts zeroed and the length was checked above, so the copied name is always
    // terminated.
    char name[shortNameBytes + 1] = {};
    std::memcpy(name, formula.shortName.data(), formula.shortName.size());
    return library.GetIndexInfo(formula.type, name);
}

OverlayResult computeOverlay(CMainCalcInterface& library, const FormulaRef& formula,
                             const std::vector<BarRecord>& bars, const std::string& code,
                             int market, std::uint16_t period) {
    OverlayResult result;
    tag_INDEXINFO* info = findFormula(library, formula);
    if (!info) {
        result.problem = "公式库中没有公式 " + commandName(formula);
        return result;
    }
    if (bars.empty()) {
        result.problem = "没有行情数据, 无法计算公式 " + commandName(formula);
        return result;
    }
    Calculation calc(library);
    if (!calc.get()) {
        result.problem = "公式库没有给出计算对象";
        return result;
    }
    // The library may keep the pointer until the next SetData; this copy outlives every use.
    std::vector<BarRecord> own = bars;
    int n = static_cast<int>(own.size());
    // Periods past the last parameter slot share that slot. It only selects the values for the
    // title; the calculation gets the period itself.
    int slot = std::min<int>(period, periodSlots - 1);
    std::string failed = "公式 " + commandName(formula) + " 计算失败";
    // A negative market is passed as 0, since the cast to 16 unsigned bits would turn -1 into
    // 65535.
    if (calc.get()->SetData(code.c_str(), static_cast<std::uint16_t>(market < 0 ? 0 : market),
                            period, own.data(), n, 0, 0) < 1) {
        result.problem = failed;
        return result;
    }
    // The cap keeps k within info->lines and the pointer array in the loop below.
    int lineCount = std::min<int>(info->lineCount, maxIndexLines);
    // An expert formula is always given its four signal lines, even when it lists fewer.
    float** lines = calc.buffers(std::max(lineCount, info->type == formulaExpert ? 4 : 0), n);
    if (calc.get()->Calc(info->type, static_cast<std::int16_t>(info->number), lines,
                         info->flags & indexFlagBarwise, nullptr, 0) == -1) {
        result.problem = failed;
        return result;
    }

    FormulaOverlay overlay;
    overlay.formula = formula;
    overlay.title = titleOf(*info, slot);
    bool tradable = info->type == formulaIndicator && (info->flags & indexFlagTradable);
    // Sorts each line into markers or a drawn line. An expert line is judged by its name, a
    // tradable indicator's line by a code stored in its buffer; a line recognised as a signal is
    // not drawn as well.
    for (int k = 0; k < lineCount; ++k) {
        const float* line = lines[k];
        std::optional<SignalKind> signal;
        if (info->type == formulaExpert)
            signal = expertSignalOf(fieldText(info->lines[k].name));
        else if (tradable)
            signal = kindOfSignalCode(line[6 * static_cast<std::size_t>(n)]);
        if (signal) {
            for (int i = 0; i < n; ++i)
                if (fires(line[i])) overlay.markers.push_back({i, *signal});
            continue;
        }
        OverlayLine out;
        out.name = utf8(fieldText(info->lines[k].name));
        out.values.reserve(own.size());
        // Invalid marks and infinities become NaN before the scale is chosen; kept as numbers,
        // they could push a price line into the pane.
        for (int i = 0; i < n; ++i)
            out.values.push_back(isInvalidValue(line[i]) || !std::isfinite(line[i])
                                     ? std::nan("")
                                     : double{line[i]});
        out.scale = overlayScaleOf(out.values, own);
        overlay.lines.push_back(std::move(out));
    }
    // Markers were collected line by line, so they are put in bar order here. The stable sort
    // keeps the formula's line order among markers on the same bar.
    std::stable_sort(overlay.markers.begin(), overlay.markers.end(),
                     [](const OverlayMarker& a, const OverlayMarker& b) { return a.bar < b.bar; });
    result.overlay = std::move(overlay);
    return result;
}

}  // namespace kvt::hostapp
