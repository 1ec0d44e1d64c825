#pragma once
// What the composite formula editor decides: the members a composite may take, the name it may
// be stored under, and how a confirmed composite enters the store. The editor's window only
// collects the choices and shows the texts these return.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/scheme/composite_store.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// Two members set up alike: every byte equal but the entry id.
bool sameMemberSetting(const FormulaEntry& a, const FormulaEntry& b);

enum class AddMember { Added, TooMany, AlreadyPresent, HasAccountFunctions };
// The refusal's message (GBK, ending with "\r\n"); "" for Added.
std::string addMemberMessage(AddMember result);

// A composite as the editor holds it.
struct CompositeDraft {
    std::string name;               // GBK
    std::uint32_t combineMode = 0;  // 0 all members agree, 1 any member suffices
    std::vector<FormulaEntry> members;
};

class CompositeEditor {
public:
    // A new composite: no name, all members agree, no member.
    CompositeEditor() = default;
    // Composite index of store: its name, mode and a copy of its members. An index outside the
    // store gives a new composite.
    CompositeEditor(const CompositeState& store, int index);

    const CompositeDraft& draft() const { return m_draft; }
    // The name the editor opened with ("" for a new composite): keeping it is no clash.
    const std::string& openedName() const { return m_openedName; }
    void setName(std::string gbkName) { m_draft.name = std::move(gbkName); }
    void setCombineMode(std::uint32_t mode) { m_draft.combineMode = mode; }

    // Appends member unless the composite has its ten members, holds one set up alike, or the
    // formula is a tradable indicator using account functions (checked in this order).
    AddMember addMember(const FormulaEntry& member, bool hasAccountFunctions);
    // Removes the member at position; false (nothing changes) for no valid position.
    bool removeMember(int position);

    // Why the draft cannot be stored (GBK, ending with "\r\n"), checked in this order: an empty
    // name, the name of another composite of store, a name that is no safe file name, no member.
    std::optional<std::string> confirmProblem(const CompositeState& store) const;

private:
    CompositeDraft m_draft;
    std::string m_openedName;
};

// A new composite from a confirmed draft: its definition appended (the name kept to 63 bytes),
// its members stored under its name. Returns its position.
int appendComposite(CompositeState& store, const CompositeDraft& draft);
// An edited composite stored in place at index: new name and mode, the members under the new
// name. The members under an old name stay in the map; only listed names are written. Nothing
// happens for an index outside the store.
void storeComposite(CompositeState& store, int index, const CompositeDraft& draft);

}  // namespace kvt
