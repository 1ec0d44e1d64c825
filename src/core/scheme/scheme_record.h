#pragma once
// A scheme record: the 169-byte head (settings and instrument count) followed by the
// instruments, held as one byte block. Room for one instrument always exists, so a record with
// N instruments is (N < 1 ? 0 : N − 1) × 70 + 239 bytes long.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/scheme/scheme_types.h"

namespace kvt {

inline constexpr std::size_t schemeHeadSize = sizeof(SchemeHead);               // 165
inline constexpr std::size_t schemeInstrumentsOffset = schemeHeadSize + 4;      // 169
inline constexpr std::size_t schemeMinimumSize = schemeInstrumentsOffset + 70;  // 239
inline constexpr std::int32_t schemeMaxInstruments = 1000000;

constexpr std::size_t schemeRecordSize(long long instrumentCount) {
    return static_cast<std::size_t>(instrumentCount < 1 ? 0 : instrumentCount - 1) *
               sizeof(InstrumentRef) +
           schemeMinimumSize;
}

class SchemeRecord {
public:
    // An all-zero record with room for instrumentCount instruments and that count stored.
    explicit SchemeRecord(std::int32_t instrumentCount = 0);
    // A record over the given bytes, extended with zeros to at least 239 bytes.
    static SchemeRecord fromBytes(std::vector<std::uint8_t> bytes);

    // The settings, by value. The head lives inside the block, which setInstruments() moves, so
    // the record hands out no reference to it; changes go through setHead() or editHead().
    SchemeHead head() const;
    void setHead(const SchemeHead& head);
    // Changes the settings: f gets a copy of the head, which is stored back when f returns.
    template <typename F>
    void editHead(F&& f) {
        SchemeHead h = head();
        f(h);
        setHead(h);
    }

    // The count stored at offset 165, as stored (a damaged record may hold any value).
    std::int32_t instrumentCount() const;
    void setInstrumentCount(std::int32_t n);

    // Instrument slots present in the block (at least 1).
    std::size_t instrumentSlots() const {
        return (m_bytes.size() - schemeInstrumentsOffset) / sizeof(InstrumentRef);
    }
    // Instrument slot i by value (i < instrumentSlots()).
    InstrumentRef instrument(std::size_t i) const;

    // Replaces the instruments, resizing the block to the size rule.
    void setInstruments(const std::vector<InstrumentRef>& instruments);
    // The stored instruments, bounded by the slots present.
    std::vector<InstrumentRef> instruments() const;

    const std::uint8_t* data() const { return m_bytes.data(); }
    std::uint8_t* data() { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace kvt
