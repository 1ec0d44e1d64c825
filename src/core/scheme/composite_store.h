#pragma once
// Stored composite formulas: the index "zhconf.ini" with names and combine modes, and one file
// of member FormulaEntry records per composite.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/scheme/scheme_types.h"

namespace kvt {

inline constexpr int maxCompositeMembers = 10;

struct CompositeState {
    std::vector<CompositeDef> compositeFormulas;
    // Members by composite name. A renamed composite keeps its entry under the old name too;
    // only names present in compositeFormulas are written.
    std::map<std::string, std::vector<FormulaEntry>> compositeMembers;
};

std::string compositeIndexText(const std::vector<CompositeDef>& composites);

// Completes a save that was cut short (see ReplaceSet) before it reads, and ends every text of
// the members it reads inside its field.
void readComposites(CompositeState& state, std::string_view userDir);
// Writes the index and every composite's member file, all together or none: a failed write is
// reported in a message box and leaves every stored file as it was. Also false when a name (from
// a damaged index) cannot be a file name; that composite gets no member file.
bool writeComposites(const CompositeState& state, std::string_view userDir);
// Deletes composite i's member file at once and removes the definition.
void deleteComposite(CompositeState& state, std::string_view userDir, int index);

}  // namespace kvt
