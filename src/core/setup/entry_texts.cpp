/*
 * Builds list and description texts from stored entries and the library's descriptors.
 * compositeDescription finds the members, memberLineTexts looks up each one's descriptor, and
 * memberLineText appends what conditionText makes of the condition. Missing data shortens a text
 * instead of failing: an unknown line adds no name, an unknown descriptor drops the condition, and
 * a composite without stored members has a heading only.
 */
#include "core/setup/entry_texts.h"

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/value_tables.h"
#include "core/setup/setting_numbers.h"

namespace kvt {
namespace {

// The name of output line i of a descriptor; "" for a line it does not have.
std::string lineName(const tag_INDEXINFO& info, int i) {
    // The index must lie below both the record's claimed count and the array's capacity, as the
    // count alone may exceed the array.
    if (i < 0 || i >= info.lineCount || i >= maxIndexLines) return {};
    return std::string(fieldText(info.lines[i].name));
}

}  // namespace

std::string conditionText(const FormulaEntry& entry, const tag_INDEXINFO& info) {
    std::string text = lineName(info, entry.conditionLineA);
    text += conditionOperatorTable().text(entry.conditionOp);
    // A turn up or down compares line A with itself: whatever line B holds is not shown.
    if (!takesSecondOperand(entry.conditionOp)) return text;
    if (entry.conditionLineB >= 0 && entry.conditionLineB < maxIndexLines)
        text += lineName(info, entry.conditionLineB);
    else
        text += trimmedNumber(entry.conditionConstant);
    return text;
}

std::string memberLineText(const FormulaEntry& member, const tag_INDEXINFO* info) {
    std::string text = formulaWithParamsText(member);
    // A negative line A means that no condition is set, so the operator and constant are not shown
    // either.
    if (member.type != formulaIndicator || member.conditionLineA < 0 || !info) return text;
    return text + ' ' + conditionText(member, *info);
}

std::vector<std::string> memberLineTexts(const std::vector<FormulaEntry>& members,
                                         CMainCalcInterface* library) {
    // Line i describes member i, the same position that CompositeEditor::removeMember counts by.
    std::vector<std::string> lines;
    lines.reserve(members.size());
    for (const FormulaEntry& m : members)
        lines.push_back(
            memberLineText(m, library ? library->GetIndexInfo(m.type, m.number) : nullptr));
    return lines;
}

std::optional<CompositeDescription> compositeDescription(const CompositeState& store, int index,
                                                         CMainCalcInterface* library) {
    if (index < 0 || index >= static_cast<int>(store.compositeFormulas.size())) return std::nullopt;
    const CompositeDef& def = store.compositeFormulas[static_cast<std::size_t>(index)];
    CompositeDescription d;
    // Any mode other than 0 reads as "any suffices".
    d.heading = gbk(def.combineMode == 0 ? "以下公式相与" : "以下公式相或");
    // The lookup uses the definition's own name field, the same text appendComposite and
    // storeComposite use as the key.
    auto it = store.compositeMembers.find(std::string(fieldText(def.name)));
    if (it != store.compositeMembers.end()) d.lines = memberLineTexts(it->second, library);
    return d;
}

}  // namespace kvt
