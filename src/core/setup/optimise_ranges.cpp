#include "core/setup/optimise_ranges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/engine/optimisation.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/setup/setting_numbers.h"

namespace kvt {
namespace {

int rowCount(const FormulaEntry& entry, const std::vector<RangeRow>& rows) {
    return std::min(boundedParamCount(entry), static_cast<int>(rows.size()));
}

// The values a parameter alone takes in an optimisation run: the enumeration walked, far enough
// to name the count of a grid just beyond the bound; beyond that, or once the grid is known to
// be too large, the count its range and step give.
struct ValueCount {
    double values;
    bool exact;
};
ValueCount valueCount(const ParamRange& p, bool walk) {
    if (walk) {
        FormulaEntry alone = zeroed<FormulaEntry>();
        alone.paramCount = 1;
        alone.params[0] = p;
        const long long bound = 2 * maxParameterSets;
        const long long walked = combinationCount(alone, bound);
        if (walked <= bound) return {static_cast<double>(walked), true};
    }
    const double span = static_cast<double>(p.maximum) - static_cast<double>(p.minimum);
    return {std::max(std::ceil(span / static_cast<double>(p.step)), 0.0) + 1, false};
}

}  // namespace

std::string rangeCellText(float value) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", static_cast<double>(value));
    return b;
}

std::vector<RangeRow> rangeRowsOf(const FormulaEntry& entry) {
    std::vector<RangeRow> rows;
    for (int i = 0; i < boundedParamCount(entry); ++i) {
        const ParamRange& p = entry.params[i];
        rows.push_back({p.optimise == 1, rangeCellText(p.minimum), rangeCellText(p.maximum),
                        rangeCellText(p.step)});
    }
    return rows;
}

void applyRanges(FormulaEntry& entry, const std::vector<RangeRow>& rows) {
    for (int i = 0; i < rowCount(entry, rows); ++i) {
        ParamRange& p = entry.params[i];
        const RangeRow& r = rows[static_cast<std::size_t>(i)];
        p.optimise = r.ticked ? 1 : 0;
        p.minimum = typedFloat(r.minimum);
        p.maximum = typedFloat(r.maximum);
        p.step = typedFloat(r.step);
    }
}

RangeCheck checkRanges(const FormulaEntry& entry, const std::vector<RangeRow>& rows) {
    const int n = rowCount(entry, rows);
    for (int i = 0; i < n; ++i) {
        const RangeRow& r = rows[static_cast<std::size_t>(i)];
        const std::string* cells[] = {&r.minimum, &r.maximum, &r.step};
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(typedFloat(*cells[c]))) return {RangeFault::NotANumber, i, c + 1};
        if (r.ticked && !(typedFloat(r.step) > 0)) return {RangeFault::StepNotPositive, i, 3};
    }
    FormulaEntry applied = entry;
    applyRanges(applied, rows);
    // The enumeration is an odometer over the varied parameters: the sets are the product of
    // each parameter's own values.
    double sets = 1;
    bool exact = true;
    for (int i = 0; i < n; ++i) {
        if (!isVaried(applied.params[i])) continue;
        const ValueCount v =
            valueCount(applied.params[i], sets <= static_cast<double>(maxParameterSets));
        sets *= v.values;
        exact = exact && v.exact;
    }
    // A product beyond 2^53 is no longer an exact integer in a double.
    exact = exact && sets <= 9007199254740992.0;
    if (sets > static_cast<double>(maxParameterSets)) {
        RangeCheck check{RangeFault::TooManySets};
        check.sets = sets;
        check.setsExact = exact;
        return check;
    }
    return {};
}

std::string rangeRefusalText(const RangeCheck& check, const FormulaEntry& entry) {
    const bool named = check.row >= 0 && check.row < boundedParamCount(entry);
    const std::string name = named ? std::string(fieldText(entry.params[check.row].name)) : "";
    static const char* const columns[] = {"", "最小值", "最大值", "步长"};
    char b[256];
    switch (check.fault) {
        case RangeFault::None:
            return {};
        case RangeFault::NotANumber:
            return gbk("参数") + name + gbk("的") +
                   gbk(columns[check.column >= 1 && check.column <= 3 ? check.column : 0]) +
                   gbk("不是有效的数值，请重新输入!");
        case RangeFault::StepNotPositive:
            return gbk("参数") + name + gbk("选择了优化，其步长必须大于0，请重新输入!");
        case RangeFault::TooManySets:
            // Whole numbers as long as they stay readable; an estimate of astronomic size as a
            // power of ten.
            std::snprintf(b, sizeof b, check.sets < 1e18 ? "%.0f" : "%.2e", check.sets);
            return gbk("优化参数的取值共有") + (check.setsExact ? "" : gbk("约")) + b +
                   gbk("组，超过了一次评测的上限") + std::to_string(maxParameterSets) +
                   gbk("组。\r\n请缩小优化参数的范围或加大步长。");
    }
    return {};
}

}  // namespace kvt
