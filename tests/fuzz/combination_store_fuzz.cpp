// Stored combinations of any content: a name index, a journal left by a save cut short, and an
// items file. Reading never runs past a record, every text ends inside its field, a journal
// renames nothing outside the store, and what was read saves and reads back byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/prompter.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/store_names.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace kvt::fuzz;
using kvt::fuzz::requireBounded;  // beside the overloads below

void requireBounded(const kvt::CombinationItem& item) {
    requireBounded(item.formula.shortName);
    requireBounded(item.formula.description);
    for (const kvt::ParamRange& p : item.formula.params) requireBounded(p.name);
    kvt::SchemeHead h = kvt::zeroed<kvt::SchemeHead>();
    kvt::loadItemSettings(h, item);
    requireBounded(h.referenceCode);
    requireBounded(item.instrument.code);
    requireBounded(item.instrument.name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzDir dir;
    // Messages of failed saves are recorded, not printed, and dropped with each run.
    kvt::ScopedPrompter quiet(std::make_shared<kvt::ScriptedPrompter>());
    const std::string user = dir.path + "user/";
    std::filesystem::create_directories(kvt::backtorDir(user));
    auto input = parts(data, size, 3);
    put(kvt::combinationIndexPath(user), input[0]);
    if (!input[1].empty()) put(kvt::combinationJournalPath(user), input[1]);
    put(kvt::backtorDir(user) + "a.zhtes", input[2]);
    // A file the journal must never touch: it lies outside the store's folder.
    put(user + "a.zhtes", "outside");

    kvt::CombinationState state;
    kvt::readCombinationNames(state, user);
    if (state.combinationNames.size() > static_cast<std::size_t>(kvt::maxIndexNames)) std::abort();
    for (const std::string& name : state.combinationNames)
        if (name.size() > kvt::maxStoreNameBytes) std::abort();
    kvt::readCombination(state, user, "a");
    for (const kvt::CombinationItem& item : state.combinationItems) requireBounded(item);
    if (kvt::isCombinationUnsaved(state)) std::abort();

    // Saved under its name and read again: the same items.
    state.combinationNames.push_back("a");
    state.currentCombination = static_cast<int>(state.combinationNames.size()) - 1;
    const std::vector<kvt::CombinationItem> items = state.combinationItems;
    if (!kvt::saveCombination(state, user, nullptr)) std::abort();
    if (state.combinationItems.size() != items.size() ||
        (!items.empty() && std::memcmp(items.data(), state.combinationItems.data(),
                                       items.size() * sizeof(kvt::CombinationItem)) != 0))
        std::abort();
    std::ifstream outside(user + "a.zhtes", std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(outside)), {});
    if (kept != "outside") std::abort();

    std::error_code ec;
    std::filesystem::remove_all(user, ec);
    return 0;
}
