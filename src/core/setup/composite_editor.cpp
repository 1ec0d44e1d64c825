/*
 * Edits a draft copy of a composite and writes it back to the store in two linked places: a
 * definition in the compositeFormulas list, and its members in the compositeMembers map, keyed by
 * the definition's name. The editor only reads the store, so nothing in it changes until
 * appendComposite or storeComposite receives the draft. Neither of them repeats the checks of
 * confirmProblem, so a caller asks that first. Where several checks apply, the first one that
 * fails decides the answer.
 */
#include "core/setup/composite_editor.h"

#include <cstddef>
#include <cstring>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/store_names.h"

namespace kvt {

bool sameMemberSetting(const FormulaEntry& a, const FormulaEntry& b) {
    // The comparison starts right behind the id. The assertion pins the id to offset 0, because
    // bytes in front of it would otherwise go uncompared. Since raw bytes are compared, 0.0 and
    // -0.0 count as different, and so do leftovers behind a text's terminator.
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
    // Returning here leaves the opened name empty, so confirmProblem treats the draft as new and
    // checks its name against every definition.
    if (index < 0 || index >= static_cast<int>(store.compositeFormulas.size())) return;
    const CompositeDef& def = store.compositeFormulas[static_cast<std::size_t>(index)];
    m_draft.name = std::string(fieldText(def.name));
    m_draft.combineMode = def.combineMode;
    m_openedName = m_draft.name;
    auto it = store.compositeMembers.find(m_draft.name);
    if (it != store.compositeMembers.end()) m_draft.members = it->second;
}

AddMember CompositeEditor::addMember(const FormulaEntry& member, bool hasAccountFunctions) {
    // The limit comes first, so a full composite answers TooMany even for a member it already
    // holds.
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
    // The store still lists the opened composite under its old name, so an unchanged name would
    // clash with itself. Opened as "A", the draft may keep "A" or return to it, but "B" is refused
    // if a definition has that name.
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
    // The key is read back from the definition because the field may hold a shortened name. Keyed
    // by the full text of a 70-byte name, the members would not be found by lookups that use the
    // field.
    store.compositeMembers[std::string(fieldText(def.name))] = draft.members;
    return static_cast<int>(store.compositeFormulas.size()) - 1;
}

void storeComposite(CompositeState& store, int index, const CompositeDraft& draft) {
    if (index < 0 || index >= static_cast<int>(store.compositeFormulas.size())) return;
    CompositeDef& def = store.compositeFormulas[static_cast<std::size_t>(index)];
    setFieldText(def.name, draft.name);
    def.combineMode = draft.combineMode;
    // Assignment replaces the members already under this name, or creates the key after a rename.
    store.compositeMembers[std::string(fieldText(def.name))] = draft.members;
}

}  // namespace kvt
