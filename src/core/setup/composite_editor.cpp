#include "core/setup/composite_editor.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/store_names.h"

namespace kvt {
namespace {

// The period whose per-period parameter values the editor shows.
constexpr std::uint16_t editorValuePeriod = 4;

}  // namespace

double typedConstant(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0;
    // from_chars reads the C notation whatever the process's locale says a decimal point is.
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    (void)end;
    // A constant is stored in single precision: a text beyond its range, or "nan", is no number.
    if (error != std::errc() || !std::isfinite(value) ||
        std::fabs(value) > std::numeric_limits<float>::max())
        return 0;
    return value;
}

void applyCondition(FormulaEntry& entry, const ConditionChoice& condition) {
    entry.conditionLineA = static_cast<std::int16_t>(condition.lineA);
    entry.conditionOp = static_cast<std::int16_t>(condition.op);
    if (condition.lineBSelection < 0) {
        entry.conditionLineB = -1;
        entry.conditionConstant = static_cast<float>(typedConstant(condition.lineBText));
        return;
    }
    const int lineB = condition.lineBSelection + (condition.lineBSelection >= condition.lineA);
    entry.conditionLineB = static_cast<std::int16_t>(lineB);
    entry.conditionConstant = 0;
}

FormulaEntry compositeMemberOf(const tag_INDEXINFO& info, std::uint32_t id,
                               const std::vector<float>& values,
                               const std::optional<ConditionChoice>& condition) {
    FormulaEntry e = formulaEntryOf(info, id, editorValuePeriod);
    e.period = 0;
    for (int k = 0; k < e.paramCount && k < static_cast<int>(values.size()); ++k)
        e.params[k].value = values[static_cast<std::size_t>(k)];
    if (condition)
        applyCondition(e, *condition);
    else
        e.conditionLineA = -1;  // no condition: the member lines show none
    return e;
}

bool sameMemberSetting(const FormulaEntry& a, const FormulaEntry& b) {
    constexpr std::size_t after = offsetof(FormulaEntry, id) + sizeof(FormulaEntry::id);
    static_assert(offsetof(FormulaEntry, id) == 0);
    return std::memcmp(reinterpret_cast<const char*>(&a) + after,
                       reinterpret_cast<const char*>(&b) + after,
                       sizeof(FormulaEntry) - after) == 0;
}

std::string addMemberMessage(AddMember result) {
    switch (result) {
        case AddMember::Added:
            return {};
        case AddMember::TooMany:
            return gbk("最多只能加入") + std::to_string(maxCompositeMembers) + gbk("个公式！\r\n");
        case AddMember::AlreadyPresent:
            return gbk("添加的公式已存在，请重新设置！\r\n");
        case AddMember::HasAccountFunctions:
            return gbk("暂不支持添加含账户函数的公式！\r\n");
    }
    return {};
}

CompositeEditor::CompositeEditor(const CompositeState& store, int index) {
    if (index < 0 || index >= static_cast<int>(store.compositeFormulas.size())) return;
    const CompositeDef& def = store.compositeFormulas[static_cast<std::size_t>(index)];
    m_draft.name = std::string(fieldText(def.name));
    m_draft.combineMode = def.combineMode;
    m_openedName = m_draft.name;
    auto it = store.compositeMembers.find(m_draft.name);
    if (it != store.compositeMembers.end()) m_draft.members = it->second;
}

AddMember CompositeEditor::addMember(const FormulaEntry& member, bool hasAccountFunctions) {
    if (static_cast<int>(m_draft.members.size()) >= maxCompositeMembers) return AddMember::TooMany;
    for (const FormulaEntry& m : m_draft.members)
        if (sameMemberSetting(m, member)) return AddMember::AlreadyPresent;
    if (hasAccountFunctions) return AddMember::HasAccountFunctions;
    m_draft.members.push_back(member);
    return AddMember::Added;
}

bool CompositeEditor::removeMember(int position) {
    if (position < 0 || position >= static_cast<int>(m_draft.members.size())) return false;
    m_draft.members.erase(m_draft.members.begin() + position);
    return true;
}

std::optional<std::string> CompositeEditor::confirmProblem(const CompositeState& store) const {
    const std::string& name = m_draft.name;
    if (name.empty()) return gbk("复合公式名称不能为空！\r\n");
    if (name != m_openedName)
        for (const CompositeDef& def : store.compositeFormulas)
            if (fieldText(def.name) == name) return gbk("复合公式名称存在，请重新命名！\r\n");
    // The reasons all begin with "名称", so that they read as said of the composite's name.
    if (auto problem = storeNameProblem(name)) return gbk("复合公式") + *problem + "\r\n";
    if (m_draft.members.empty()) return gbk("请至少加入一个公式！\r\n");
    return std::nullopt;
}

int appendComposite(CompositeState& store, const CompositeDraft& draft) {
    CompositeDef def = zeroed<CompositeDef>();
    setFieldText(def.name, draft.name);
    def.combineMode = draft.combineMode;
    store.compositeFormulas.push_back(def);
    store.compositeMembers[std::string(fieldText(def.name))] = draft.members;
    return static_cast<int>(store.compositeFormulas.size()) - 1;
}

void storeComposite(CompositeState& store, int index, const CompositeDraft& draft) {
    if (index < 0 || index >= static_cast<int>(store.compositeFormulas.size())) return;
    CompositeDef& def = store.compositeFormulas[static_cast<std::size_t>(index)];
    setFieldText(def.name, draft.name);
    def.combineMode = draft.combineMode;
    store.compositeMembers[std::string(fieldText(def.name))] = draft.members;
}

}  // namespace kvt
