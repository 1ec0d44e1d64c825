/*
 * Keeps extended data definitions as raw fixed-size records: by slot in memory, packed without the
 * empty ones on disk. A record's place in the file therefore carries no meaning, and ReadCatalogue
 * finds its slot from the number inside it. Code that fills a slot must keep number equal to slot
 * index plus one, or the next read moves the record. The remaining functions match a definition to
 * the formula library and the host's periods, and build its list texts.
 */
#include "core/extdata/ext_catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt {

std::string extDataFolder(std::string_view userDir) {
    // The folder name is appended as it is, so userDir without its final separator would name a
    // different folder beside it.
    return std::string(userDir) + "extdata";
}

std::string extCataloguePath(std::string_view userDir) {
    return joinPath(extDataFolder(userDir), "extdata.info");
}

std::string extIndexPath(std::string_view userDir, int number) {
    return joinPath(extDataFolder(userDir), "extdata_" + std::to_string(number) + ".idx");
}

std::string extValuePath(std::string_view userDir, int number) {
    return joinPath(extDataFolder(userDir), "extdata_" + std::to_string(number) + ".dat");
}

ExtDataDef newExtDataDef(int number, int today) {
    ExtDataDef def;
    // The whole record is zeroed, not just the fields set below, because WriteCatalogue stores its
    // raw bytes and DefinitionChanged compares them.
    std::memset(&def, 0, sizeof def);
    def.number = static_cast<std::int16_t>(number);
    setFieldText(def.name, gbk("数据") + std::to_string(number));
    def.exactAdjust = 1;
    def.period = 4;
    def.rangeStart = today;
    def.rangeEnd = today;
    return def;
}

void ReadCatalogue(std::string_view path, ExtCatalogue& catalogue) {
    std::memset(catalogue.data(), 0, sizeof(ExtDataDef) * catalogue.size());
    BinaryFile f;
    if (!f.open(path, BinaryFile::Mode::Read)) return;
    // Beyond 200 records nothing is read; a record cut short at the end is not one.
    Bytes bytes(sizeof(ExtDataDef) * extSlotCount);
    long long got = f.read(bytes.data(), bytes.size());
    if (got <= 0) return;
    bytes.resize(static_cast<std::size_t>(got));
    std::size_t records = bytes.size() / sizeof(ExtDataDef);
    for (std::size_t r = 0; r < records; ++r) {
        ExtDataDef def;
        // Copied out of the byte buffer instead of being read through a cast pointer, which would
        // assume the buffer's alignment suits a record.
        std::memcpy(&def, bytes.data() + r * sizeof def, sizeof def);
        // The number becomes an array index below, so it must be checked first: 0 would wrap to a
        // huge index and 201 would lie past the last slot.
        if (def.number < 1 || def.number > extSlotCount) continue;
        // Texts from a file end inside their fields, whatever the file holds.
        boundFieldText(def.name);
        boundFieldText(def.shortName);
        boundFieldText(def.blockStem);
        catalogue[static_cast<std::size_t>(def.number - 1)] = def;
    }
}

bool WriteCatalogue(std::string_view path, const ExtCatalogue& catalogue) {
    Bytes out;
    out.reserve(sizeof(ExtDataDef) * catalogue.size());
    for (const ExtDataDef& def : catalogue) {
        // Empty slots are left out; with no slot defined, an empty file is written.
        if (def.number <= 0) continue;
        const auto* p = reinterpret_cast<const std::uint8_t*>(&def);
        out.insert(out.end(), p, p + sizeof def);
    }
    return writeWholeFile(path, out);
}

bool DefinitionChanged(const ExtDataDef& before, const ExtDataDef& after) {
    const auto* a = reinterpret_cast<const unsigned char*>(&before);
    const auto* b = reinterpret_cast<const unsigned char*>(&after);
    // With the name at bytes 2 to 65, nameEnd is 66: bytes 0 and 1 are compared first, then
    // everything from 66 on. The date and time of the last computation count as a difference too,
    // and parameters are compared as bits, so 0.0 and −0.0 differ.
    constexpr std::size_t nameEnd = offsetof(ExtDataDef, name) + sizeof before.name;
    return std::memcmp(a, b, offsetof(ExtDataDef, name)) != 0 ||
           std::memcmp(a + nameEnd, b + nameEnd, sizeof before - nameEnd) != 0;
}

bool ResolveFormulaByName(CMainCalcInterface& library, ExtDataDef& def) {
    std::string_view name = fieldText(def.shortName);
    // The stored formula number stays as it was, since there is no name to look for.
    if (name.empty()) return true;
    int n = library.GetIndexNum(def.formulaType);
    for (int i = 0; i < n; ++i) {
        const tag_INDEXINFO* info = indexRecord(library, def.formulaType, i);
        if (info && fieldText(info->shortName) == name) {
            // The number comes from the record, not from the loop position i. The first formula of
            // that name wins, and on failure the definition is untouched.
            def.formulaNumber = info->number;
            return true;
        }
    }
    return false;
}

std::string extPeriodName(const PeriodTable& periods, int id) {
    const int count = periods.count;
    const int n = std::clamp(count, 0, 25);
    for (int i = 0; i < n; ++i)
        if (periods.entries[i].id == id) return std::string(fieldText(periods.entries[i].name));
    return {};
}

bool extSecondPeriod(const PeriodTable& periods, int id) {
    // These two ids are decided before the table is read, so they count as second-based even when
    // the host's table lacks them.
    if (id == 12 || id == 13) return true;
    const int count = periods.count;
    const int n = std::clamp(count, 0, 25);
    for (int i = 0; i < n; ++i)
        if (periods.entries[i].id == id) return periods.entries[i].unitKind == 3;
    return false;
}

ExtCatalogueRow catalogueRow(int index, const ExtDataDef& def, const PeriodTable& periods) {
    ExtCatalogueRow row;
    row.defined = def.number > 0;
    char head[16];
    // The number is padded to three places so that the names line up: index 6 gives "  7.".
    std::snprintf(head, sizeof head, "%3d.", index + 1);
    row.numberAndName = head;
    if (!row.defined) {
        row.description = gbk("未设置");
        return row;
    }
    row.numberAndName += fieldText(def.name);
    row.description = std::string(fieldText(def.shortName));
    // The stored count comes from a file, so it is capped at 16 before it steers the reads below.
    int count = std::min<int>(def.paramCount, 16);
    if (count > 0) {
        row.description += '(';
        for (int k = 0; k < count; ++k) {
            float v;
            // The bytes are copied because the field may not be aligned for a float inside the
            // record.
            std::memcpy(&v,
                        reinterpret_cast<const char*>(&def) + offsetof(ExtDataDef, params) +
                            sizeof(float) * static_cast<std::size_t>(k),
                        sizeof v);
            char value[64];
            // Values are rounded to whole numbers, so 12.7 shows as 13. The largest float has 39
            // digits, which fit in the 64 bytes with sign and comma.
            std::snprintf(value, sizeof value, "%.f,", static_cast<double>(v));
            row.description += value;
        }
        // The last comma turns into the closing bracket: "(12,26,9," becomes "(12,26,9)".
        row.description.back() = ')';
    }
    row.description += ' ';
    row.description += extPeriodName(periods, def.period);
    if (def.ranking) row.description += gbk(" 排名");
    // A date of 0 means no completed computation, and the refresh text stays empty.
    if (def.lastDate != 0) {
        char stamp[64];
        // 20240315 gives month 202403 % 100 = 3 and day 15; 93005 gives hour 9 and minute 930 %
        // 100 = 30, so the text is "03/15 09:30".
        std::snprintf(stamp, sizeof stamp, "%02d/%02d %02d:%02d", def.lastDate / 100 % 100,
                      def.lastDate % 100, def.lastTime / 10000, def.lastTime / 100 % 100);
        row.lastRefresh = stamp;
    }
    return row;
}

}  // namespace kvt
