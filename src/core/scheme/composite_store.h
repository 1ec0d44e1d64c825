#pragma once
// Stored composite formulas: the index "zhconf.ini" with names and combine modes, and one file
// of member FormulaEntry records per composite.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/scheme/scheme_records.h"

namespace kvt {

inline constexpr int maxCompositeMembers = 10;

struct CompositeState {
    std::vector<CompositeDef> compositeFormulas;
    // Members by composite name. A renamed composite keeps its entry under the old name too;
    // only names present in compositeFormulas are written.
    std::map<std::string, std::vector<FormulaEntry>> compositeMembers;
};

std::string compositeIndexText(const std::vector<CompositeDef>& composites);

void readComposites(CompositeState& state, std::string_view userDir);
// Writes the index and, only when it could be created, every composite's member file.
bool writeComposites(const CompositeState& state, std::string_view userDir);
// Deletes composite i's member file at once and removes the definition.
void deleteComposite(CompositeState& state, std::string_view userDir, int index);

}  // namespace kvt
