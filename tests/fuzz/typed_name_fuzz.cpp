// Names typed for a combination or a composite, of any bytes. A name the dialogs accept becomes
// the stem of one file directly in the user directory's backtor folder: it can be created there,
// lands there and nowhere else, and reads back as written; a refused name says why in GBK text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/store_names.h"
#include "core/setup/composite_editor.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kvt::fuzz::FuzzDir dir;
    kvt::ScopedPrompter quiet(std::make_shared<kvt::ScriptedPrompter>());
    const std::string name(reinterpret_cast<const char*>(data), size);

    const auto combination = kvt::combinationNameProblem({}, name);
    kvt::CompositeEditor editor;
    editor.setName(name);
    kvt::FormulaEntry member = kvt::zeroed<kvt::FormulaEntry>();
    editor.addMember(member, false);
    const auto composite = editor.confirmProblem(kvt::CompositeState{});
    // Both dialogs apply one rule to the name.
    if (combination.has_value() != composite.has_value()) std::abort();
    if (combination) {
        if (!kvt::gbkToUtf8(*combination).ok || !kvt::gbkToUtf8(*composite).ok) std::abort();
        return 0;
    }

    // Accepted: a file name of the system's encoding, without separators, not "." or "..".
    const kvt::TextConversion utf8 = kvt::gbkToUtf8(name);
    if (!utf8.ok || name.size() > kvt::maxStoreNameBytes) std::abort();
    const std::filesystem::path stem(utf8.text);
    if (utf8.text.find('/') != std::string::npos || utf8.text.find('\0') != std::string::npos ||
        stem == "." || stem == "..")
        std::abort();

    // Stored and read back under it, as the one file of the backtor folder.
    const std::string user = dir.path + "user/";
    std::error_code ec;
    std::filesystem::remove_all(user, ec);
    kvt::CombinationState state;
    state.combinationItems.push_back(kvt::zeroed<kvt::CombinationItem>());
    if (kvt::addCombinationName(state, name)) std::abort();
    if (!kvt::saveCombination(state, user, nullptr)) std::abort();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(user))
        if (entry.is_regular_file()) files.push_back(entry.path());
    const std::filesystem::path folder = std::filesystem::path(kvt::backtorDir(user)).parent_path();
    bool found = false;
    for (const std::filesystem::path& f : files) {
        if (f.parent_path() != folder) std::abort();
        found |= f.filename() == utf8.text + ".zhtes";
    }
    if (!found) std::abort();
    kvt::CombinationState back;
    kvt::readCombinationNames(back, user);
    if (back.combinationNames != std::vector<std::string>{name}) std::abort();
    kvt::readCombination(back, user, name);
    if (back.combinationItems.size() != 1) std::abort();
    return 0;
}
