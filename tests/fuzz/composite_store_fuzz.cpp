// Stored composite formulas of any content: an index, a journal left by a save cut short, and a
// member file. Reading never runs past a record, every text ends inside its field, names are
// never longer than the index reader gives back, and every composite that can be stored saves
// and reads back the same.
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

#include "core/platform/fixed_text.h"
#include "core/platform/prompter.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/store_names.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace kvt::fuzz;
using kvt::fuzz::requireBounded;  // beside the overloads below

bool sameMembers(const std::vector<kvt::FormulaEntry>& a, const std::vector<kvt::FormulaEntry>& b) {
    return a.size() == b.size() &&
           (a.empty() ||
            std::memcmp(a.data(), b.data(), a.size() * sizeof(kvt::FormulaEntry)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzDir dir;
    // Messages of failed saves are recorded, not printed, and dropped with each run.
    kvt::ScopedPrompter quiet(std::make_shared<kvt::ScriptedPrompter>());
    const std::string user = dir.path + "user/";
    std::filesystem::create_directories(kvt::backtorDir(user));
    auto input = parts(data, size, 3);
    put(kvt::compositeIndexPath(user), input[0]);
    if (!input[1].empty()) put(kvt::compositeJournalPath(user), input[1]);
    put(kvt::backtorDir(user) + "a.zhconf", input[2]);

    kvt::CompositeState state;
    kvt::readComposites(state, user);
    for (const kvt::CompositeDef& def : state.compositeFormulas) {
        requireBounded(def.name);
        std::string_view name = kvt::fieldText(def.name);
        if (name.empty() || name.size() > kvt::maxStoreNameBytes) std::abort();
    }
    for (const auto& [name, members] : state.compositeMembers) {
        for (const kvt::FormulaEntry& e : members) {
            requireBounded(e.shortName);
            requireBounded(e.description);
            for (const kvt::ParamRange& p : e.params) requireBounded(p.name);
        }
    }

    // Written and read again: every composite whose name can be a file name comes back, in
    // order, with its name, mode and members. Other names come only from a damaged index and
    // may come back changed or not at all (an INI value loses its outer quotes once more).
    kvt::writeComposites(state, user);
    kvt::CompositeState back;
    kvt::readComposites(back, user);
    std::size_t next = 0;
    for (const kvt::CompositeDef& a : state.compositeFormulas) {
        std::string name(kvt::fieldText(a.name));
        if (!kvt::isSafeStoreName(name)) continue;
        while (next < back.compositeFormulas.size() &&
               (kvt::fieldText(back.compositeFormulas[next].name) != name ||
                back.compositeFormulas[next].combineMode != a.combineMode))
            ++next;
        if (next == back.compositeFormulas.size()) std::abort();
        ++next;
        auto it = state.compositeMembers.find(name);
        static const std::vector<kvt::FormulaEntry> none;
        if (!sameMembers(it == state.compositeMembers.end() ? none : it->second,
                         back.compositeMembers[name]))
            std::abort();
    }

    std::error_code ec;
    std::filesystem::remove_all(user, ec);
    return 0;
}
