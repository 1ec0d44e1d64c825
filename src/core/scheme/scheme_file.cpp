/*
 * Builds, writes and reads schemes as raw record bytes. Reading does not reject anything: a file
 * that cannot be read yields the default record and a short one is padded with zeros. The result
 * therefore has to pass isSchemeLoadable() before its record is used, and it carries the original
 * length because the padding hides a truncated file.
 */
#include "core/scheme/scheme_file.h"

#include <algorithm>
#include <cstring>

#include "core/platform/files.h"
#include "core/platform/gbk.h"
#include "core/scheme/scheme_rules.h"

namespace kvt {

SchemeRecord schemeFileBlock(std::uint16_t period, std::uint16_t priceAdjust,
                             const SchemeHead& pages,
                             const std::vector<InstrumentRef>& instruments) {
    SchemeRecord block(0);
    block.setInstruments(instruments);
    SchemeHead h = zeroed<SchemeHead>();
    // Starts at byte 4, so the period and price-adjust mode held in pages are not copied; both
    // come from the arguments.
    std::memcpy(reinterpret_cast<std::uint8_t*>(&h) + itemSettingsBegin,
                reinterpret_cast<const std::uint8_t*>(&pages) + itemSettingsBegin,
                schemeHeadSize - itemSettingsBegin);
    h.period = period;
    h.priceAdjust = priceAdjust;
    block.setHead(h);
    return block;
}

bool writeSchemeFile(std::string_view gbkPath, const SchemeRecord& block) {
    return writeWholeFile(gbkPath, block.data(), block.size());
}

SchemeRead readSchemeFile(std::string_view gbkPath) {
    auto bytes = readWholeFile(gbkPath);
    if (!bytes) return SchemeRead{defaultSchemeRecord(), 0, false};
    // Taken before the move below, which gives the bytes away and may lengthen them.
    auto length = static_cast<long long>(bytes->size());
    SchemeRecord record = SchemeRecord::fromBytes(std::move(*bytes));
    record.editHead([](SchemeHead& h) { boundTexts(h); });
    // Goes by the slots present, since the stored count may be damaged.
    for (std::size_t i = 0; i < record.instrumentSlots(); ++i) {
        auto* slot = record.data() + schemeInstrumentsOffset + i * sizeof(InstrumentRef);
        InstrumentRef r;
        std::memcpy(&r, slot, sizeof r);
        boundTexts(r);
        std::memcpy(slot, &r, sizeof r);
    }
    return SchemeRead{std::move(record), length, true};
}

bool isSchemeLoadable(const SchemeRead& read) {
    if (!isHeadValid(read.record)) return false;
    if (!read.opened) return true;
    // A count of 0 still needs one slot, 239 bytes; a count of 3 needs 169 + 210 = 379.
    long long n = std::max<long long>(read.record.instrumentCount(), 1);
    return read.fileLength >= static_cast<long long>(schemeInstrumentsOffset) + 70 * n;
}

const std::string& schemeSavedText() {
    static const std::string t = gbk("程序交易评测方案保存成功!");
    return t;
}

const std::string& schemeCreateFailedText() {
    static const std::string t = gbk("创建程序交易评测方案文件失败!");
    return t;
}

const std::string& badSchemeFileText() {
    static const std::string t = gbk("文件格式有问题!");
    return t;
}

}  // namespace kvt
