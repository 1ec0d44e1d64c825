/*
 * Formats a formula library as text for people and translates type names to type numbers. The
 * listing walks the types and the formulas of each in library order and joins one block per
 * formula, converting the library's GBK texts to UTF-8.
 */
#include "host/cli/formula_listing.h"

#include <cstdio>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt::hostapp {
namespace {

// The position is the type number, so both arrays must keep the same order.
const char* typeNames[] = {"indicator", "condition", "expert"};
const char* chineseTypeNames[] = {"技术指标", "条件选股", "专家系统"};

std::string number(double v) {
    char b[48];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

std::string formulaBlock(calc::FormulaLibrary& library, const tag_INDEXINFO& info) {
    std::string kind = typeNames[info.type];
    if (info.flags & indexFlagTradable) kind += ", tradable";
    if (info.flags & indexFlagBarwise) kind += ", bar by bar";
    std::string out = gbkToUtf8Lossy(fieldText(info.shortName)) + "  " + kind + "  " +
                      gbkToUtf8Lossy(fieldText(info.description)) + "\n";
    // May be null, so each use below tests it.
    const calc::FormulaDef* def = library.definition(info.type, info.number);
    out += "  parameters: ";
    if (info.paramCount == 0) out += "none";
    for (int k = 0; k < info.paramCount && k < maxIndexParams; ++k) {
        IndexParam p = info.params[k];
        // The definition's default counts first; without one, slot 4 of the record's parameter is
        // used.
        double initial = def && k < static_cast<int>(def->params.size())
                             ? def->params[static_cast<std::size_t>(k)].defaultValue
                             : paramSlot(info, k, 4);
        out += (k ? ", " : "") + gbkToUtf8Lossy(fieldText(p.name)) + " " + number(p.minimum) +
               ".." + number(p.maximum) + " step " + number(p.step) + " default " + number(initial);
    }
    out += "\n  lines: ";
    if (info.lineCount == 0) out += "none";
    for (int k = 0; k < info.lineCount && k < maxIndexLines; ++k)
        out += (k ? ", " : "") + gbkToUtf8Lossy(fieldText(info.lines[k].name));
    out += "\n";
    if (def && !def->notes.empty()) out += "  notes: " + gbkToUtf8Lossy(def->notes) + "\n";
    return out;
}

}  // namespace

// Type names must match exactly, case included; the third form adds the suffix 公式 to the Chinese
// name.
std::optional<int> formulaTypeNamed(const std::string& name) {
    for (int t = 0; t < 3; ++t)
        if (name == typeNames[t] || name == chineseTypeNames[t] ||
            name == std::string(chineseTypeNames[t]) + "公式")
            return t;
    return std::nullopt;
}

const char* formulaTypeChoices() {
    return "indicator, condition or expert (also 技术指标, 条件选股, 专家系统)";
}

std::string formulaListing(calc::FormulaLibrary& library, std::optional<int> type) {
    std::string out;
    for (int t = 0; t < 3; ++t) {
        // Without a type the filter lets all three pass.
        if (type && *type != t) continue;
        for (int i = 0; i < library.GetIndexNum(static_cast<std::uint8_t>(t)); ++i)
            if (const tag_INDEXINFO* info = library.GetIndexInfo(static_cast<std::uint8_t>(t), i))
                out += formulaBlock(library, *info);
    }
    return out;
}

}  // namespace kvt::hostapp
