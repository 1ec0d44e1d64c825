/*
 * Keeps named combinations on disk as an index of names plus one file of raw CombinationItem
 * records per name, with CombinationState as the copy in memory. All file access shares one
 * journal: the readers, the single-file writers and the delete first finish a replace left pending
 * there, while saveCombination opens a ReplaceSet on it. A save takes a name through
 * addCombinationName if none is open, commits items and index as one, then reloads through
 * readCombination, which makes the open and the saved items equal again.
 */
#include "core/scheme/combination_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/platform/files.h"
#include "core/platform/gbk.h"
#include "core/platform/ini_file.h"
#include "core/platform/prompter.h"
#include "core/scheme/store_names.h"

namespace kvt {
namespace {

std::vector<CombinationItem> wholeItems(const Bytes& bytes) {
    // The division drops an incomplete last record: 2000 bytes at 901 each give two items, and the
    // last 198 bytes are ignored.
    std::vector<CombinationItem> out(bytes.size() / sizeof(CombinationItem));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(CombinationItem));
    for (CombinationItem& item : out) boundTexts(item);
    return out;
}

// The reason comes from errno, so call this right after the failed write, or set errno first as
// saveCombination does.
void reportWriteFailure(std::string_view what) {
    ShowMessage(nullptr, storeWriteFailedText(what, errno), mb::ok | mb::iconExclamation);
}

std::string combinationWhat(std::string_view name) {
    return gbk("组合“") + std::string(name) + gbk("”");
}

}  // namespace

std::string combinationIndexText(const std::vector<std::string>& names) {
    IniTextWriter w;
    // The count comes first because the reader relies on it to know how many keys to ask for: two
    // names give num 2, then szName1 and szName2.
    w.section("CONFIG").entry("num", static_cast<long long>(names.size())).blankLine();
    for (std::size_t i = 0; i < names.size(); ++i)
        w.entry("szName" + std::to_string(i + 1), names[i]);
    return w.text();
}

// Replaces the names only. currentCombination and the items stay as they are, so the caller must
// see that the index still fits the new list.
void readCombinationNames(CombinationState& state, std::string_view userDir) {
    state.combinationNames.clear();
    finishPendingReplace(combinationJournalPath(userDir));
    IniFile ini = IniFile::fromFile(combinationIndexPath(userDir));
    // A missing or negative count becomes 0 and yields no names.
    int num = std::clamp(ini.readInt("CONFIG", "num", 0), 0, maxIndexNames);
    for (int i = 1; i <= num; ++i)
        state.combinationNames.push_back(
            ini.readString("CONFIG", "szName" + std::to_string(i), "", 64));
}

bool writeCombinationNames(const CombinationState& state, std::string_view userDir) {
    ensureDirectory(backtorDir(userDir));
    // A save cut short is completed first, or its journal would later overwrite this index.
    bool written =
        finishPendingReplace(combinationJournalPath(userDir)) &&
        writeWholeFile(combinationIndexPath(userDir), combinationIndexText(state.combinationNames));
    if (!written) reportWriteFailure(gbk("组合列表"));
    return written;
}

void readCombination(CombinationState& state, std::string_view userDir, std::string_view name) {
    // Both vectors are emptied before anything can fail, so each early return leaves them equal
    // and the combination does not count as unsaved.
    state.combinationItems.clear();
    state.savedCombinationItems.clear();
    auto path = combinationFilePath(userDir, name);
    if (!path) return;
    finishPendingReplace(combinationJournalPath(userDir));
    auto bytes = readWholeFile(*path);
    if (!bytes) return;
    state.combinationItems = wholeItems(*bytes);
    // Copied after the texts were bounded, so that a text cut on reading does not show up as a
    // change by the user.
    state.savedCombinationItems = state.combinationItems;
}

bool writeCombination(const CombinationState& state, std::string_view userDir,
                      std::string_view name) {
    auto path = combinationFilePath(userDir, name);
    if (!path) return false;
    ensureDirectory(backtorDir(userDir));
    // If the pending replace cannot be finished, nothing is written, since its journal could later
    // overwrite the new file.
    return finishPendingReplace(combinationJournalPath(userDir)) &&
           writeWholeFile(*path, state.combinationItems.data(),
                          state.combinationItems.size() * sizeof(CombinationItem));
}

bool isCombinationUnsaved(const CombinationState& state) {
    const auto& a = state.combinationItems;
    const auto& b = state.savedCombinationItems;
    if (a.size() != b.size()) return true;
    // Compares raw bytes, so leftovers behind the end of a text count as a difference too.
    return !a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof(CombinationItem)) != 0;
}

std::optional<std::string> combinationNameProblem(const std::vector<std::string>& names,
                                                  std::string_view name) {
    if (std::find(names.begin(), names.end(), name) != names.end())
        return gbk("组合名称已存在，请重新命名！");
    if (name.empty()) return gbk("组合名称不能为空，请重新命名！");
    // The reasons all begin with "名称", so that they read as said of the combination's name.
    if (auto problem = storeNameProblem(name)) return gbk("组合") + *problem;
    return std::nullopt;
}

// A returned text means refusal and nullopt means success. The items are not touched, so those now
// open become the new combination's, and nothing is written to disk.
std::optional<std::string> addCombinationName(CombinationState& state, std::string_view name) {
    if (auto problem = combinationNameProblem(state.combinationNames, name)) return problem;
    state.combinationNames.emplace_back(name);
    state.currentCombination = static_cast<int>(state.combinationNames.size()) - 1;
    return std::nullopt;
}

// The index file is not rewritten here, so the caller has to follow with writeCombinationNames for
// the removal to last.
void deleteCombinationName(CombinationState& state, std::string_view userDir, int index) {
    if (index < 0 || index >= static_cast<int>(state.combinationNames.size())) return;
    finishPendingReplace(combinationJournalPath(userDir));  // it could bring the file back
    if (auto path =
            combinationFilePath(userDir, state.combinationNames[static_cast<std::size_t>(index)]))
        removeFile(*path);
    state.combinationNames.erase(state.combinationNames.begin() + index);
    if (index == state.currentCombination) {
        state.combinationItems.clear();
        state.savedCombinationItems.clear();
        state.currentCombination = -1;
    } else if (index < state.currentCombination) {
        // The names behind the removed one move down by one: with 3 open, deleting 1 makes the
        // open one 2, while deleting 4 changes nothing.
        --state.currentCombination;
    }
}

bool saveCombination(CombinationState& state, std::string_view userDir,
                     const std::function<std::optional<std::string>()>& askName) {
    bool added = false;
    // An index outside the list is treated like no open combination and asks for a name.
    if (state.currentCombination < 0 ||
        state.currentCombination >= static_cast<int>(state.combinationNames.size())) {
        std::optional<std::string> name = askName ? askName() : std::nullopt;
        // addCombinationName returns a text when it refuses, so a refused name ends the save just
        // as a cancelled dialog does.
        if (!name || addCombinationName(state, *name)) return false;
        added = true;
    }
    const std::string name =
        state.combinationNames[static_cast<std::size_t>(state.currentCombination)];
    auto path = combinationFilePath(userDir, name);
    ensureDirectory(backtorDir(userDir));
    // The items and the index that names them change together, so that a new combination is
    // never listed without its items nor stored without its name.
    ReplaceSet files(combinationJournalPath(userDir));
    if (path) {
        files.add(*path, state.combinationItems.data(),
                  state.combinationItems.size() * sizeof(CombinationItem));
        files.add(combinationIndexPath(userDir), combinationIndexText(state.combinationNames));
    }
    if (!path || !files.commit()) {
        // No write was tried in this case, so errno would hold some older error; EINVAL gives the
        // message a fitting reason.
        if (!path) errno = EINVAL;
        reportWriteFailure(combinationWhat(name));
        if (added) {  // the name names nothing stored: take it back
            // The added name is the last one, so pop_back removes exactly it. The items stay open
            // and can be saved again.
            state.combinationNames.pop_back();
            state.currentCombination = -1;
        }
        return false;
    }
    readCombination(state, userDir, name);
    return true;
}

}  // namespace kvt
