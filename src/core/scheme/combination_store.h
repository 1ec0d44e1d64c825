#pragma once
// Stored combinations: a name index "zhinf.ini" and one file of CombinationItem records per
// name, both in the user directory's backtor folder.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scheme/scheme_types.h"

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

// Every reader first completes a save that was cut short (see ReplaceSet), and ends every text
// of the items it reads inside its field.
void readCombinationNames(CombinationState& state, std::string_view userDir);
// Writes the index; false when it cannot be written, which the user is told in a message box
// (the index on disk is then as it was).
bool writeCombinationNames(const CombinationState& state, std::string_view userDir);

// Replaces both item vectors with the stored items of name (empty when the file is missing or
// the name cannot be a file name). Whole 901-byte records only; a shorter tail is ignored.
void readCombination(CombinationState& state, std::string_view userDir, std::string_view name);
// Writes combinationItems under name, replacing the file whole; false when that fails (the file
// is then as it was; errno tells why). No message: saveCombination() is the user's save.
bool writeCombination(const CombinationState& state, std::string_view userDir,
                      std::string_view name);

// The open combination differs from its stored state in count or in any byte.
bool isCombinationUnsaved(const CombinationState& state);

// Why name cannot name a new combination, as GBK text for a message box; nullopt when it can.
// In this order: a name already in names (byte for byte: one differing only in letter case is
// another name), an empty name, then a name that is no safe file name (storeNameProblem).
std::optional<std::string> combinationNameProblem(const std::vector<std::string>& names,
                                                  std::string_view name);

// Appends a name and makes it current; refuses what combinationNameProblem refuses, with its
// text.
std::optional<std::string> addCombinationName(CombinationState& state, std::string_view name);

// Removes name index i and deletes its file at once, keeping the open combination open.
void deleteCombinationName(CombinationState& state, std::string_view userDir, int index);

// Saves the open combination under the current name; without one, askName (the name dialog)
// provides a name first, which becomes current. The items file and the index are written
// together or not at all. Returns true when written; a cancelled dialog (nullopt) writes nothing.
// A failed write is reported in a message box, leaves the stored files as they were, and takes
// back a name added for it. The file is read back so that the stored state is what was written.
bool saveCombination(CombinationState& state, std::string_view userDir,
                     const std::function<std::optional<std::string>()>& askName);

}  // namespace kvt
