/*
 * Makes formula entries from library records and prints their parameter values. formulaEntryOf
 * copies the values of one period into the entry, and formulaWithParamsText later reads them from
 * there, so the text follows the entry and not the library.
 */
#include "core/scheme/formula_entry.h"

#include <algorithm>
#include <cstdio>

#include "core/platform/fixed_text.h"

namespace kvt {

FormulaEntry formulaEntryOf(const tag_INDEXINFO& info, std::uint32_t id, std::uint16_t period) {
    FormulaEntry e = zeroed<FormulaEntry>();
    e.id = id;
    e.number = info.number;
    e.type = info.type;
    setFieldText(e.shortName, fieldText(info.shortName));
    setFieldText(e.description, fieldText(info.description));
    e.period = period;
    // Capped so that the loop below stays within maxIndexParams whatever count the record claims.
    e.paramCount = std::min<std::uint8_t>(info.paramCount, maxIndexParams);
    const int slot = paramSlotOf(period);
    for (int k = 0; k < e.paramCount; ++k) {
        ParamRange& p = e.params[k];
        setFieldText(p.name, fieldText(info.params[k].name));
        p.minimum = info.params[k].minimum;
        p.maximum = info.params[k].maximum;
        p.step = info.params[k].step;
        p.value = paramSlot(info, k, slot);
    }
    return e;
}

std::string paramValuesText(const std::vector<float>& values) {
    if (values.empty()) return {};
    std::string text = "(";
    for (float v : values) {
        char b[48];  // "%.f" of the largest float is 39 characters
        // No decimals are printed, so 0.02 appears as 0.
        std::snprintf(b, sizeof b, "%.f,", static_cast<double>(v));
        text += b;
    }
    // Turns the last comma into the bracket: "(5,10," becomes "(5,10)". Without the early return
    // for no values it would overwrite the opening bracket.
    text.back() = ')';
    return text;
}

std::string formulaWithParamsText(const FormulaEntry& entry) {
    std::vector<float> values;
    // Each value copied out first: a packed field binds to no reference.
    for (int k = 0; k < boundedParamCount(entry); ++k) {
        const float value = entry.params[k].value;
        values.push_back(value);
    }
    return std::string(fieldText(entry.shortName)) + paramValuesText(values);
}

}  // namespace kvt
