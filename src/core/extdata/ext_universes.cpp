/*
 * Asks the host for its instrument lists and decodes their fixed-width records into one
 * InstrumentRef list per universe. LoadUniverses first takes the full list, from which it also
 * filters the A shares, then reuses that block for universe 9, and finally walks the categories
 * for universes 3 to 8. The list of universe 2 is left empty.
 */
#include "core/extdata/ext_universes.h"

#include <cstring>
#include <string>

#include "core/contract/host_callbacks.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"

namespace kvt {
namespace {

InstrumentRef refOf(int market, std::string_view code, std::string_view name) {
    InstrumentRef r;
    // Zeroes the whole record, so that padding and members not set below have a defined value.
    std::memset(&r, 0, sizeof r);
    r.market = static_cast<std::uint8_t>(market);
    setFieldText(r.code, code);
    setFieldText(r.name, name);
    return r;
}

// The u16 count and the 15-byte records of a list block.
std::vector<InstrumentRef> listRecords(const std::vector<std::uint8_t>& block) {
    std::vector<InstrumentRef> out;
    if (block.size() < 2) return out;
    std::uint16_t count;
    std::memcpy(&count, block.data(), sizeof count);
    // The count is the host's claim and the block's size the limit: 47 bytes have room for (47 −
    // 2) / 15 = 3 records, so a count of 5 yields 3.
    std::size_t capacity = (block.size() - 2) / instrumentListRecordSize;
    std::size_t n = std::min<std::size_t>(count, capacity);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char* rec = reinterpret_cast<const char*>(block.data()) + 2 +
                          i * static_cast<std::size_t>(instrumentListRecordSize);
        // A code or name that fills its field has no terminator; strnlen stops at the field's
        // width.
        std::string_view code(rec + 1, strnlen(rec + 1, 6));
        std::string_view name(rec + 7, strnlen(rec + 7, 8));
        out.push_back(refOf(static_cast<std::uint8_t>(rec[0]), code, name));
    }
    return out;
}

bool fetchList(int selector, std::vector<std::uint8_t>& block) {
    // The block's current size is the capacity told to the host, so the caller must size it
    // beforehand.
    int got = host::fetchInstrumentList(selector, block.data(), static_cast<int>(block.size()));
    if (got < 1) return false;
    std::uint16_t count;
    std::memcpy(&count, block.data(), sizeof count);
    return count >= 1;
}

}  // namespace

bool isAShareCode(int market, std::string_view code) {
    // substr shortens to what is there, so a code shorter than the prefix simply does not match.
    // The length of the code is not checked here; LoadUniverses does that.
    auto starts = [&](std::string_view p) { return code.substr(0, p.size()) == p; };
    switch (market) {
        case 0:
            return starts("00") || starts("30");
        case 1:
            return starts("6");
        case 2:
            return starts("43") || starts("83") || starts("87") || starts("92");
        default:
            return false;
    }
}

void LoadUniverses(ExtUniverses& universes) {
    // Clearing first means that a request that fails leaves an empty list, not the one of an
    // earlier load.
    for (auto& list : universes.lists) list.clear();
    auto& lists = universes.lists;
    int size = host::instrumentListSize(0);
    if (size >= 1) {
        std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
        if (fetchList(0, block)) {
            lists[1] = listRecords(block);
            for (const InstrumentRef& r : lists[1]) {
                std::string_view code = fieldText(r.code);
                if (code.size() == 6 && isAShareCode(r.market, code)) lists[0].push_back(r);
            }
            // Selector 11 goes into the same block, with the same capacity.
            std::fill(block.begin(), block.end(), 0);
            // Reached only when selector 0 answered. The block was zeroed before, so no record of
            // the first list can show through a shorter answer.
            if (fetchList(11, block)) lists[9] = listRecords(block);
        }
    }
    struct Category {
        int category;
        int universe;
    };
    // Pairs of the host's category and the index of the list it fills: category 10 goes to
    // universe 5.
    static constexpr Category categories[] = {{10, 5},  {31, 3},  {32, 4},
                                              {101, 6}, {102, 7}, {103, 8}};
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(categoryBufferSize));
    for (const Category& c : categories) {
        std::fill(buffer.begin(), buffer.end(), 0);
        int n = host::fetchCategoryList(c.category, buffer.data());
        // Keeps the loop within the buffer; a zero or negative answer skips it.
        n = std::min(n, categoryCapacity);
        for (int i = 0; i < n; ++i) {
            const char* rec = reinterpret_cast<const char*>(buffer.data()) +
                              static_cast<std::size_t>(i) * categoryRecordSize;
            std::string_view code(rec + 2, strnlen(rec + 2, 21));
            std::string_view name(rec + 23, strnlen(rec + 23, categoryRecordSize - 23));
            // The code is at most 21 bytes by now, so its cut to 22 changes nothing, while the
            // name may run to the record's end and is cut to 43.
            lists[static_cast<std::size_t>(c.universe)].push_back(
                refOf(static_cast<std::uint8_t>(rec[0]), code.substr(0, 22), name.substr(0, 43)));
        }
    }
}

}  // namespace kvt
