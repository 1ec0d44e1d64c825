/*
 * Answers the core's data, service and dialog callbacks from the loaded market data and from
 * optional hooks. The static callbacks fetch the active server and forward to its data, service or
 * dialog method, or return 0 when none is active. data takes a reader guard for the whole request,
 * then either copies bars or fills fixed-layout records in the caller's buffer, with text in GBK.
 * The unit of its count argument depends on the request: bars, bytes or records. service logs each
 * call before choosing what to do.
 */
#include "host/data/host_server.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/contract/host_records.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt::hostdata {
namespace {

// Not owned: whoever activates a server keeps it alive while callbacks may still reach it.
std::atomic<HostServer*> active{nullptr};

// The type of value decides how many bytes are written, so callers cast or clamp to the field's
// width first. memcpy allows an offset of any alignment.
template <typename T>
void put(std::uint8_t* buffer, std::size_t offset, T value) {
    std::memcpy(buffer + offset, &value, sizeof value);
}

// Copies at most max bytes of text (never splitting a GBK character), no terminator.
void putText(std::uint8_t* buffer, std::size_t offset, const std::string& text, std::size_t max) {
    // With max 8, seven single-byte characters followed by a two-byte one copy 7 bytes. The rest
    // of the field keeps what the caller put there, hence the zeroing before each record is
    // filled.
    std::size_t n = gbkPrefixLength(text, max);
    std::memcpy(buffer + offset, text.data(), n);
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// An instrument code as the plug-in passes it: the text of a 23-byte field, which a full field
// need not end with a NUL inside. Nothing past the field is read.
constexpr std::size_t codeFieldSize = 23;
std::string codeText(const char* code) {
    return code ? std::string(code, strnlen(code, codeFieldSize)) : std::string();
}

// A value stored in a narrower integer field: the nearest value the field holds. A float beyond
// the field's range (or not a number) must never reach the conversion itself.
template <typename Int>
Int clampedTo(double v) {
    // Both limits are exact in a double for integers of up to 32 bits, so the comparisons below
    // settle every out-of-range value before the cast. For a 16-bit unsigned field 70000 gives
    // 65535, -3 gives 0 and 2.9 is cut to 2; NaN gives the lowest value.
    constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<Int>::max());
    if (std::isnan(v) || v <= low) return std::numeric_limits<Int>::min();
    if (v >= high) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

}  // namespace

// The same code can differ by market: "000001" passes in Shenzhen but not in Shanghai, where only
// a leading 6 counts.
bool isAShare(int m, const std::string& code) {
    switch (m) {
        case market::shenzhen:
            return startsWith(code, "00") || startsWith(code, "30");
        case market::shanghai:
            return startsWith(code, "6");
        case market::beijing:
            return startsWith(code, "43") || startsWith(code, "83") || startsWith(code, "87") ||
                   startsWith(code, "92");
        default:
            return false;
    }
}

const char* HostServer::downloadExplanation() {
    return "本终端的行情数据来自数据目录(日线、分钟线、除权信息的CSV文件)。\n"
           "要更新数据，请把新的文件放入数据目录后重新启动终端；格式见 docs/data-directory.md。";
}

// Returns positions in the market data, in its order. Selector 0 takes everything in the markets
// numbered up to market::beijing, 11 a narrower set, and any other selector gives an empty list.
std::vector<int> HostServer::listSelection(int selector) const {
    std::vector<int> out;
    for (int i = 0; i < m_data.size(); ++i) {
        const Instrument& ins = m_data.at(i);
        if (ins.market > market::beijing) continue;
        if (selector == 11) {
            // Stocks need a matching code as well as the kind: a Shenzhen stock "200012" is listed
            // under selector 0 but not under 11.
            bool major = ins.kind == InstrumentKind::Index || ins.kind == InstrumentKind::Fund ||
                         ins.kind == InstrumentKind::Bond ||
                         (ins.kind == InstrumentKind::Stock && isAShare(ins.market, ins.code));
            if (!major) continue;
        } else if (selector != 0) {
            continue;
        }
        out.push_back(i);
    }
    return out;
}

// An unknown category gives an empty list. Category 103 also goes by market, so a fund in
// market::us appears under both 31 and 103.
std::vector<int> HostServer::categorySelection(int category) const {
    std::vector<int> out;
    for (int i = 0; i < m_data.size(); ++i) {
        InstrumentKind k = m_data.at(i).kind;
        bool in =
            (category == 10 && k == InstrumentKind::Sector) ||
            (category == 31 && k == InstrumentKind::Fund) ||
            (category == 32 && k == InstrumentKind::Bond) ||
            (category == 101 && (k == InstrumentKind::Futures || k == InstrumentKind::Option)) ||
            (category == 102 && k == InstrumentKind::HkStock) ||
            (category == 103 &&
             (k == InstrumentKind::UsStock || m_data.at(i).market == market::us));
        if (in) out.push_back(i);
    }
    return out;
}

// Without a buffer this returns how many bars the range holds; with one it copies at most the
// requested number and returns how many were copied. The buffer must have room for that many whole
// records. An unknown instrument gives 0, and so does a fetch for fewer than one bar.
int HostServer::barsRequest(const char* code, std::uint16_t mkt, int periodId, BarRecord* out,
                            int count, const DateStamp* from, const DateStamp* to,
                            std::uint8_t adjust, int extra) const {
    int index = m_data.find(mkt, codeText(code));
    if (index < 0) return 0;
    DateStamp f = from ? *from : DateStamp{}, t = to ? *to : DateStamp{};
    // An adjustment above 2 is treated as 0 rather than cast to a value outside the known modes.
    auto mode = static_cast<Adjust>(adjust <= 2 ? adjust : 0);
    // A count is two binary searches; a fetch copies the bars once, straight into the buffer.
    if (!out) return static_cast<int>(m_data.span(index, periodId, mode, f, t, -1).count);
    // The count travels in 16 bits; a caller asking for more passes the full number in extra.
    int n = extra > 0 ? extra : count;
    if (n < 1) return 0;
    MarketData::Span bars = m_data.span(index, periodId, mode, f, t, n);
    if (bars.count) std::memcpy(out, bars.first, bars.count * sizeof(BarRecord));
    return static_cast<int>(bars.count);
}

std::int32_t HostServer::data(const char* code, std::uint16_t mkt, std::uint16_t req, void* buffer,
                              std::int16_t count, const DateStamp* from, const DateStamp* to,
                              std::uint8_t adjust, std::int32_t extra) {
    // A reload of the data directory waits for the requests under way.
    auto reading = m_data.readers();
    auto* b = static_cast<std::uint8_t*>(buffer);
    std::string c = codeText(code);
    // Request numbers 0 to 13 are themselves the period ids, and count is in bars here.
    if (req <= 13)
        return barsRequest(code, mkt, req, static_cast<BarRecord*>(buffer), count, from, to, adjust,
                           extra);
    switch (req) {
        case request::periodTable: {
            // For this request count is the buffer's size in bytes, though the result is a number
            // of entries.
            if (!b || count < static_cast<int>(sizeof(PeriodTable))) return 0;
            PeriodTable table{};
            for (const PeriodInfo& p : periodList()) {
                if (table.count >= 25) break;
                PeriodEntry& e = table.entries[table.count++];
                e.id = static_cast<std::uint8_t>(p.id);
                setFieldText(e.name, gbk(p.utf8Name));
                e.unitKind = static_cast<std::uint8_t>(p.unitKind);
            }
            std::memcpy(b, &table, sizeof table);
            return table.count;
        }
        case request::quote: {
            int index = m_data.find(mkt, c);
            if (index < 0 || !b || count < quoteRecordSize) return 0;
            // An instrument without a bar on the latest date keeps this zeroed record, and the
            // request still returns 1.
            std::memset(b, 0, quoteRecordSize);
            const auto& day = m_data.dayBars(index);
            // Only an instrument with a bar on the latest trading day of the data trades now.
            if (!day.empty() && day.back().stamp.yyyymmdd() == m_data.latestDate()) {
                // The reference price is the previous bar's close, or the bar's own open when it
                // is the only one: closes of 10.0 and 10.5 put 10.0 here and 10.5 in the next
                // field.
                put(b, 4, day.size() > 1 ? day[day.size() - 2].close : day.back().open);
                put(b, 8, day.back().close);
                put(b, 28, clampedTo<std::uint32_t>(day.back().volume));
            }
            return 1;
        }
        case request::instrumentInfo: {
            int index = m_data.find(mkt, c);
            if (index < 0 || !b || count < instrumentInfoSize) return 0;
            const Instrument& ins = m_data.at(index);
            std::memset(b, 0, instrumentInfoSize);
            b[0] = ins.market;
            putText(b, 1, ins.code, 22);
            b[40] = ins.kind == InstrumentKind::Futures ? 1 : 0;
            b[48] = ins.kind == InstrumentKind::Option ? 1 : 0;
            put(b, 42, clampedTo<std::int16_t>(ins.multiplier));
            put(b, 44, ins.tick);
            return 1;
        }
        case request::instrumentList: {
            std::vector<int> list = listSelection(extra);
            // The size in bytes of a 2-byte record count followed by the records. A caller can ask
            // for it with a null buffer, then call again with that size as count.
            int needed = 2 + instrumentListRecordSize * static_cast<int>(list.size());
            if (!b) return needed;
            if (count < 2) return 0;
            // Rounds down to whole records, so a smaller buffer gets a shortened list, and a count
            // of 2 gets just the header with 0.
            int capacity = std::min<int>((count - 2) / instrumentListRecordSize,
                                         static_cast<int>(list.size()));
            std::memset(b, 0, static_cast<std::size_t>(2 + capacity * instrumentListRecordSize));
            put(b, 0, static_cast<std::uint16_t>(capacity));
            for (int i = 0; i < capacity; ++i) {
                const Instrument& ins = m_data.at(list[static_cast<std::size_t>(i)]);
                std::uint8_t* r = b + 2 + i * instrumentListRecordSize;
                r[0] = ins.market;
                // The code fills bytes 1 to 6 and the name starts at 7, so a full 6-byte code has
                // no NUL after it.
                putText(r, 1, ins.code, 6);
                putText(r, 7, ins.name, 8);
            }
            return capacity;
        }
        case request::hostIndex:
            return m_data.find(mkt, c);
        case request::instrumentRecord: {
            // extra is a position in the market data, as the hostIndex request returns it; its
            // negative answer for an unknown instrument gives 0 here. count is not consulted, so
            // the buffer must hold instrumentRecordSize bytes.
            if (!b || extra < 0 || extra >= m_data.size()) return 0;
            const Instrument& ins = m_data.at(extra);
            std::memset(b, 0, instrumentRecordSize);
            b[0] = ins.market;
            putText(b, 1, ins.code, 18);
            putText(b, 20, ins.name, 41);
            put(b, 62, clampedTo<std::uint16_t>(ins.decimals));
            return 1;
        }
        case request::categoryList: {
            if (!b) return 0;
            std::vector<int> list = categorySelection(extra);
            // count is in records here, not bytes, and categoryCapacity limits the list even when
            // the caller allows more.
            int capacity = std::min<int>(std::min<int>(count, categoryCapacity),
                                         static_cast<int>(list.size()));
            for (int i = 0; i < capacity; ++i) {
                const Instrument& ins = m_data.at(list[static_cast<std::size_t>(i)]);
                std::uint8_t* r = b + static_cast<std::size_t>(i) * categoryRecordSize;
                std::memset(r, 0, categoryRecordSize);
                r[0] = ins.market;
                putText(r, 2, ins.code, 20);
                putText(r, 23, ins.name, 56);
            }
            return capacity;
        }
        default:
            return 0;
    }
}

std::int32_t HostServer::service(const char* code, std::int32_t mkt, const void* payload,
                                 std::int64_t value, std::uint16_t svc, std::uint16_t sub,
                                 std::int32_t arg) {
    std::string c = codeText(code);
    // Logged before the switch, so refused and unknown services are recorded too.
    serviceLog.push_back({svc, sub, arg, c, mkt});
    switch (svc) {
        case service::showInstrument:
            if (showInstrument && code) showInstrument(mkt, c);
            return 1;
        case service::hostCommand:
            // value is the payload's length in bytes, so the command text needs no terminating
            // NUL.
            if (hostCommand && payload && value > 0)
                hostCommand(mkt, c,
                            std::string(static_cast<const char*>(payload),
                                        static_cast<std::size_t>(value)));
            return 1;
        case service::prepareData:
        case service::prepareExtData:
            return refusePrepare ? 0 : 1;
        case service::extDataBatchEnd:
            return 1;
        case service::displayScaling:
            if (displayScaling) return displayScaling(sub, const_cast<void*>(payload), value);
            // Without a hook, sub 4 answers 0, sub 2 answers 96, and any other sub returns value
            // itself, limited to 32 bits: 3000000000 becomes 2147483647.
            return sub == 4   ? 0
                   : sub == 2 ? 96
                              : clampedTo<std::int32_t>(static_cast<double>(value));
        default:
            return 0;
    }
}

std::int32_t HostServer::dialog(std::int32_t dialogId, void* buffer, std::int32_t* bytes,
                                std::int32_t single) {
    if (dialogId != instrumentPickerDialog || !buffer || !bytes || !pickInstruments) return 0;
    return pickInstruments(buffer, bytes, single != 0);
}

// Passing null makes the three callbacks answer 0. It does not wait for calls already inside the
// previous server.
void HostServer::activate(HostServer* server) {
    active.store(server);
}

std::int32_t HostServer::dataCallback(const char* code, std::uint16_t mkt, std::uint16_t req,
                                      void* buffer, std::int16_t count, const DateStamp* from,
                                      const DateStamp* to, std::uint8_t adjust,
                                      std::int32_t extra) {
    // Loaded once, so the null check and the call use the same server even if activate runs in
    // between.
    HostServer* s = active.load();
    return s ? s->data(code, mkt, req, buffer, count, from, to, adjust, extra) : 0;
}

std::int32_t HostServer::serviceCallback(const char* code, std::int32_t mkt, const void* payload,
                                         std::int64_t value, std::uint16_t svc, std::uint16_t sub,
                                         std::int32_t arg) {
    HostServer* s = active.load();
    return s ? s->service(code, mkt, payload, value, svc, sub, arg) : 0;
}

std::int32_t HostServer::dialogCallback(std::int32_t dialogId, std::int32_t, std::int32_t,
                                        void* buffer, std::int32_t* bytes, std::int32_t single) {
    HostServer* s = active.load();
    return s ? s->dialog(dialogId, buffer, bytes, single) : 0;
}

}  // namespace kvt::hostdata
