/*
 * Keeps a scheme as one byte block and copies heads, counts and instruments in and out with
 * memcpy, so callers work on copies and must store changes back. The stored count and the block's
 * length are separate facts: setInstruments() brings them into step, while fromBytes() and
 * setInstrumentCount() can leave them apart. The list read therefore trusts neither alone. The
 * helpers at the top end text fields inside their bounds and move settings between a head and a
 * combination item.
 */
#include "core/scheme/scheme_record.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "core/platform/fixed_text.h"

namespace kvt {

void storeItemSettings(CombinationItem& item, const SchemeHead& head) {
    std::memcpy(item.settings, reinterpret_cast<const std::uint8_t*>(&head) + itemSettingsBegin,
                sizeof item.settings);
}

void loadItemSettings(SchemeHead& head, const CombinationItem& item) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(&head) + itemSettingsBegin, item.settings,
                sizeof item.settings);
}

void boundTexts(InstrumentRef& r) {
    boundFieldText(r.code);
    boundFieldText(r.name);
}

void boundTexts(FormulaEntry& e) {
    boundFieldText(e.shortName);
    boundFieldText(e.description);
    for (ParamRange& p : e.params) boundFieldText(p.name);
}

void boundTexts(SchemeHead& h) {
    boundFieldText(h.referenceCode);
}

void boundTexts(CombinationItem& item) {
    boundTexts(item.formula);
    // The item holds its settings as plain bytes, so they pass through a temporary head to reach
    // the reference code. Its first four bytes stay zero and are not stored back.
    SchemeHead h = zeroed<SchemeHead>();
    loadItemSettings(h, item);
    boundTexts(h);
    storeItemSettings(item, h);
    boundTexts(item.instrument);
}

SchemeRecord::SchemeRecord(std::int32_t instrumentCount)
    : m_bytes(schemeRecordSize(instrumentCount), 0) {
    setInstrumentCount(instrumentCount);
}

SchemeRecord SchemeRecord::fromBytes(std::vector<std::uint8_t> bytes) {
    SchemeRecord r;
    if (bytes.size() < schemeMinimumSize) bytes.resize(schemeMinimumSize, 0);
    r.m_bytes = std::move(bytes);
    return r;
}

std::int32_t SchemeRecord::instrumentCount() const {
    std::int32_t n;
    std::memcpy(&n, m_bytes.data() + schemeHeadSize, sizeof n);
    return n;
}

// Changes the number only; the block keeps its size.
void SchemeRecord::setInstrumentCount(std::int32_t n) {
    std::memcpy(m_bytes.data() + schemeHeadSize, &n, sizeof n);
}

SchemeHead SchemeRecord::head() const {
    SchemeHead h;
    std::memcpy(&h, m_bytes.data(), sizeof h);
    return h;
}

// Covers the first 165 bytes, so the count right behind them survives.
void SchemeRecord::setHead(const SchemeHead& head) {
    std::memcpy(m_bytes.data(), &head, sizeof head);
}

InstrumentRef SchemeRecord::instrument(std::size_t i) const {
    assert(i < instrumentSlots());
    InstrumentRef r;
    std::memcpy(&r, m_bytes.data() + schemeInstrumentsOffset + i * sizeof r, sizeof r);
    return r;
}

void SchemeRecord::setInstruments(const std::vector<InstrumentRef>& instruments) {
    auto n = static_cast<std::int32_t>(instruments.size());
    // Three instruments give 2 × 70 + 239 = 379 bytes, none gives 239. The head is kept, as
    // resizing preserves the leading bytes.
    m_bytes.resize(schemeRecordSize(n));
    // Resizing zeroes only added bytes; without this, an empty list would leave the old first
    // instrument in its slot.
    std::memset(m_bytes.data() + schemeInstrumentsOffset, 0,
                m_bytes.size() - schemeInstrumentsOffset);
    if (!instruments.empty())
        std::memcpy(m_bytes.data() + schemeInstrumentsOffset, instruments.data(),
                    instruments.size() * sizeof(InstrumentRef));
    setInstrumentCount(n);
}

std::vector<InstrumentRef> SchemeRecord::instruments() const {
    std::int32_t n = instrumentCount();
    // A negative count gives an empty list, and a count of 5 in a 239-byte block gives one
    // instrument.
    std::size_t count =
        n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), instrumentSlots());
    std::vector<InstrumentRef> out(count);
    if (count)
        std::memcpy(out.data(), m_bytes.data() + schemeInstrumentsOffset,
                    count * sizeof(InstrumentRef));
    return out;
}

}  // namespace kvt
