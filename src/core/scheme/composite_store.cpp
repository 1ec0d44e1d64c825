/*
 * Loads, stores and deletes composite formulas: an index of names and combine modes, and for a
 * name a file of raw FormulaEntry records. compositeFormulas keeps the list order and
 * compositeMembers maps a name to its entries, so the text in a definition's name field links
 * list, map and file. Reading fills the list first and the members second; writing commits index
 * and member files as one replacement set.
 */
#include "core/scheme/composite_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/ini_file.h"
#include "core/platform/prompter.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/store_names.h"

namespace kvt {

std::string compositeIndexText(const std::vector<CompositeDef>& composites) {
    IniTextWriter w;
    w.section("CONFIG").entry("num", static_cast<long long>(composites.size())).blankLine();
    for (std::size_t i = 0; i < composites.size(); ++i) {
        std::string n = std::to_string(i + 1);
        w.entry("szName" + n, fieldText(composites[i].name));
        // Written signed and cast back in readComposites(): a combineMode of 0xFFFFFFFF is stored
        // as -1 and becomes 0xFFFFFFFF again.
        w.entry("nType" + n,
                static_cast<long long>(static_cast<std::int32_t>(composites[i].combineMode)));
    }
    return w.text();
}

void readComposites(CompositeState& state, std::string_view userDir) {
    state.compositeFormulas.clear();
    state.compositeMembers.clear();
    finishPendingReplace(compositeJournalPath(userDir));
    IniFile ini = IniFile::fromFile(compositeIndexPath(userDir));
    int num = std::clamp(ini.readInt("CONFIG", "num", 0), 0, maxIndexNames);
    for (int i = 1; i <= num; ++i) {
        std::string n = std::to_string(i);
        std::string name = ini.readString("CONFIG", "szName" + n, "", 64);
        int mode = ini.readInt("CONFIG", "nType" + n, 0);
        // A nameless entry is dropped, so list positions can differ from key numbers: with szName2
        // empty, szName3 lands at position 1.
        if (name.empty()) continue;
        CompositeDef def = zeroed<CompositeDef>();
        setFieldText(def.name, name);
        def.combineMode = static_cast<std::uint32_t>(mode);
        state.compositeFormulas.push_back(def);
    }
    for (const CompositeDef& def : state.compositeFormulas) {
        // The key is taken from the field rather than the index text, so it is the same string
        // writeComposites() later looks up.
        std::string name(fieldText(def.name));
        // A damaged index may name a composite twice: its member file is read once.
        if (state.compositeMembers.count(name)) continue;
        auto path = compositeFilePath(userDir, name);
        if (!path) continue;
        auto bytes = readWholeFile(*path);
        if (!bytes) continue;
        // This creates the map entry even when the file holds no whole record. A missing file
        // leaves no entry, which writeComposites() treats as an empty list.
        auto& members = state.compositeMembers[name];
        std::size_t count = bytes->size() / sizeof(FormulaEntry);
        for (std::size_t k = 0; k < count; ++k) {
            FormulaEntry e;
            std::memcpy(&e, bytes->data() + k * sizeof(FormulaEntry), sizeof e);
            boundTexts(e);
            members.push_back(e);
        }
    }
}

bool writeComposites(const CompositeState& state, std::string_view userDir) {
    ensureDirectory(backtorDir(userDir));
    // The index and every member file change together: a full disk part-way leaves all of them
    // as they were, never an index naming members that were not written.
    ReplaceSet files(compositeJournalPath(userDir));
    files.add(compositeIndexPath(userDir), compositeIndexText(state.compositeFormulas));
    bool everyName = true;
    std::set<std::string> written;
    for (const CompositeDef& def : state.compositeFormulas) {
        std::string name(fieldText(def.name));
        if (!written.insert(name).second) continue;  // a name listed twice has one member file
        auto path = compositeFilePath(userDir, name);
        if (!path) {  // only a damaged index holds such a name; it never becomes a path
            everyName = false;
            continue;
        }
        auto it = state.compositeMembers.find(name);
        static const std::vector<FormulaEntry> none;
        // A composite without a map entry gets an empty member file, so older members on disk do
        // not survive under its name.
        const auto& members = it == state.compositeMembers.end() ? none : it->second;
        files.add(*path, members.data(), members.size() * sizeof(FormulaEntry));
    }
    if (!files.commit()) {
        ShowMessage(nullptr, storeWriteFailedText(gbk("复合公式"), errno),
                    mb::ok | mb::iconExclamation);
        return false;
    }
    // False at this point still means the set was committed: at least one name could not become a
    // path, and its members were left out.
    return everyName;
}

// Removes the member file and the list entry; the index on disk keeps the name until
// writeComposites() runs.
void deleteComposite(CompositeState& state, std::string_view userDir, int index) {
    if (index < 0 || index >= static_cast<int>(state.compositeFormulas.size())) return;
    std::string name(fieldText(state.compositeFormulas[static_cast<std::size_t>(index)].name));
    finishPendingReplace(compositeJournalPath(userDir));  // it could bring the file back
    if (auto path = compositeFilePath(userDir, name)) removeFile(*path);
    state.compositeFormulas.erase(state.compositeFormulas.begin() + index);
}

}  // namespace kvt
