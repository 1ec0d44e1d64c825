#include "core/scheme/combination_store.h"

#include <algorithm>
#include <cstring>

#include "core/platform/files.h"
#include "core/platform/gbk.h"
#include "core/platform/ini_file.h"
#include "core/scheme/store_names.h"

namespace kvt {
namespace {

template <typename Record>
std::vector<Record> wholeRecords(const Bytes& bytes) {
    std::vector<Record> out(bytes.size() / sizeof(Record));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Record));
    return out;
}

}  // namespace

std::string combinationIndexText(const std::vector<std::string>& names) {
    IniTextWriter w;
    w.section("CONFIG").entry("num", static_cast<long long>(names.size())).blankLine();
    for (std::size_t i = 0; i < names.size(); ++i) w.entry("szName" + std::to_string(i + 1), names[i]);
    return w.text();
}

void readCombinationNames(CombinationState& state, std::string_view userDir) {
    state.combinationNames.clear();
    IniFile ini = IniFile::fromFile(combinationIndexPath(userDir));
    int num = std::clamp(ini.readInt("CONFIG", "num", 0), 0, maxIndexNames);
    for (int i = 1; i <= num; ++i)
        state.combinationNames.push_back(ini.readString("CONFIG", "szName" + std::to_string(i), "", 64));
}

bool writeCombinationNames(const CombinationState& state, std::string_view userDir) {
    ensureDirectory(backtorDir(userDir));
    return writeWholeFile(combinationIndexPath(userDir), combinationIndexText(state.combinationNames));
}

void readCombination(CombinationState& state, std::string_view userDir, std::string_view name) {
    state.combinationItems.clear();
    state.savedCombinationItems.clear();
    auto path = combinationFilePath(userDir, name);
    if (!path) return;
    auto bytes = readWholeFile(*path);
    if (!bytes) return;
    state.combinationItems = wholeRecords<CombinationItem>(*bytes);
    state.savedCombinationItems = state.combinationItems;
}

bool writeCombination(const CombinationState& state, std::string_view userDir, std::string_view name) {
    auto path = combinationFilePath(userDir, name);
    if (!path) return false;
    ensureDirectory(backtorDir(userDir));
    return writeWholeFile(*path, state.combinationItems.data(),
                          state.combinationItems.size() * sizeof(CombinationItem));
}

bool isCombinationUnsaved(const CombinationState& state) {
    const auto& a = state.combinationItems;
    const auto& b = state.savedCombinationItems;
    if (a.size() != b.size()) return true;
    return !a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof(CombinationItem)) != 0;
}

std::optional<std::string> addCombinationName(CombinationState& state, std::string_view name) {
    if (auto problem = storeNameProblem(name)) return problem;
    if (std::find(state.combinationNames.begin(), state.combinationNames.end(), name) !=
        state.combinationNames.end())
        return gbk("该组合名称已经存在!");
    state.combinationNames.emplace_back(name);
    state.currentCombination = static_cast<int>(state.combinationNames.size()) - 1;
    return std::nullopt;
}

void deleteCombinationName(CombinationState& state, std::string_view userDir, int index) {
    if (index < 0 || index >= static_cast<int>(state.combinationNames.size())) return;
    if (auto path = combinationFilePath(userDir, state.combinationNames[static_cast<std::size_t>(index)]))
        removeFile(*path);
    state.combinationNames.erase(state.combinationNames.begin() + index);
    if (index == state.currentCombination) {
        state.combinationItems.clear();
        state.savedCombinationItems.clear();
        state.currentCombination = -1;
    } else if (index < state.currentCombination) {
        --state.currentCombination;
    }
}

bool saveCombination(CombinationState& state, std::string_view userDir,
                     const std::function<std::optional<std::string>()>& askName) {
    if (state.currentCombination < 0 ||
        state.currentCombination >= static_cast<int>(state.combinationNames.size())) {
        std::optional<std::string> name = askName ? askName() : std::nullopt;
        if (!name || addCombinationName(state, *name)) return false;
    }
    const std::string name = state.combinationNames[static_cast<std::size_t>(state.currentCombination)];
    if (!writeCombination(state, userDir, name)) return false;
    readCombination(state, userDir, name);
    return true;
}

}  // namespace kvt
