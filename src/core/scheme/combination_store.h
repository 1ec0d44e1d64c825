#pragma once
// Stored combinations: a name index "zhinf.ini" and one file of CombinationItem records per
// name, both in the user directory's backtor folder.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scheme/scheme_records.h"

namespace kvt {

struct CombinationState {
    std::vector<CombinationItem> combinationItems;       // the open combination
    std::vector<CombinationItem> savedCombinationItems;  // its last stored state
    std::vector<std::string> combinationNames;           // every stored combination, GBK
    int currentCombination = -1;                         // index of the open one, −1 none
};

// A damaged index may claim any number of names; no more than this many are read.
inline constexpr int maxIndexNames = 10000;

// The exact index text for the names, numbered from 1.
std::string combinationIndexText(const std::vector<std::string>& names);

void readCombinationNames(CombinationState& state, std::string_view userDir);
// Writes the index; false when the file cannot be created.
bool writeCombinationNames(const CombinationState& state, std::string_view userDir);

// Replaces both item vectors with the stored items of name (empty when the file is missing or
// the name cannot be a file name). Whole 901-byte records only; a shorter tail is ignored.
void readCombination(CombinationState& state, std::string_view userDir, std::string_view name);
// Writes combinationItems under name; false when the file cannot be created.
bool writeCombination(const CombinationState& state, std::string_view userDir, std::string_view name);

// The open combination differs from its stored state in count or in any byte.
bool isCombinationUnsaved(const CombinationState& state);

// Appends a name and makes it current; refuses an unsafe or already used name with the
// reason as GBK text.
std::optional<std::string> addCombinationName(CombinationState& state, std::string_view name);

// Removes name index i and deletes its file at once, keeping the open combination open.
void deleteCombinationName(CombinationState& state, std::string_view userDir, int index);

// Saves the open combination under the current name; without one, askName (the name dialog)
// provides a name first, which becomes current. Returns true when written; a cancelled dialog
// (nullopt) writes nothing. The file is read back so that the stored state is what was written.
bool saveCombination(CombinationState& state, std::string_view userDir,
                     const std::function<std::optional<std::string>()>& askName);

}  // namespace kvt
