// The member lines of a composite read from a member file of any content, against a library
// record of any content: every line is made from the fields' bytes alone, never reading past a
// field or the record's lines, and its length is bounded by the fields it shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/contract/calc_interface.h"
#include "core/platform/prompter.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/store_names.h"
#include "core/setup/entry_texts.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kvt::fuzz::FuzzDir dir;
    kvt::ScopedPrompter quiet(std::make_shared<kvt::ScriptedPrompter>());
    auto input = kvt::fuzz::parts(data, size, 2);

    // The record: its bytes as given, the two text pointers null (the library owns them).
    kvt::tag_INDEXINFO info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(&info, input[0].data(), std::min(input[0].size(), sizeof info));
    info.paramForm = nullptr;
    info.usageNotes = nullptr;

    const std::string user = dir.path + "user/";
    std::filesystem::create_directories(kvt::backtorDir(user));
    kvt::fuzz::put(kvt::compositeIndexPath(user), "[CONFIG]\r\nnum=1\r\nszName1=c\r\n");
    kvt::fuzz::put(kvt::backtorDir(user) + "c.zhconf", input[1]);
    kvt::CompositeState state;
    kvt::readComposites(state, user);
    for (const kvt::FormulaEntry& m : state.compositeMembers["c"]) {
        // Short name 13, 16 values of at most 48 characters each with their separators, a space,
        // two line names of 27, an operator of 4 and a constant of at most 48.
        for (const kvt::tag_INDEXINFO* record : {&info, static_cast<kvt::tag_INDEXINFO*>(nullptr)})
            if (kvt::memberLineText(m, record).size() > 13 + 2 + 16 * 49 + 1 + 2 * 27 + 4 + 48)
                std::abort();
    }
    auto description = kvt::compositeDescription(state, 0, nullptr);
    if (!description || description->lines.size() != state.compositeMembers["c"].size())
        std::abort();
    return 0;
}
