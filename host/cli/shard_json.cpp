#include "host/cli/shard_json.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "core/platform/gbk.h"
#include "host/cli/shard_run.h"

namespace kvt::hostapp {
namespace {

// ---- the fields of the records, by their names in the document ----

enum class Kind { U8, U16, U32, I16, I32, F32, F64, Stamp, Text };

struct Field {
    std::string_view name;
    std::size_t offset;
    Kind kind;
    std::size_t count;  // values of an array field ([long, short, total], params), else 1
    std::size_t size;   // bytes of the whole field
};

template <typename T>
constexpr Kind kindOf() {
    using E = std::remove_all_extents_t<T>;
    if constexpr (std::is_same_v<E, char>)
        return Kind::Text;
    else if constexpr (std::is_same_v<E, DateStamp>)
        return Kind::Stamp;
    else if constexpr (std::is_same_v<E, float>)
        return Kind::F32;
    else if constexpr (std::is_same_v<E, double>)
        return Kind::F64;
    else if constexpr (std::is_same_v<E, std::uint8_t>)
        return Kind::U8;
    else if constexpr (std::is_same_v<E, std::uint16_t>)
        return Kind::U16;
    else if constexpr (std::is_same_v<E, std::uint32_t>)
        return Kind::U32;
    else if constexpr (std::is_same_v<E, std::int16_t>)
        return Kind::I16;
    else {
        static_assert(std::is_same_v<E, std::int32_t>);
        return Kind::I32;
    }
}

template <typename T>
constexpr std::size_t countOf() {
    if constexpr (std::is_same_v<std::remove_all_extents_t<T>, char>) return 1;
    return std::is_array_v<T> ? std::extent_v<T> : 1;
}

#define KVT_FIELD(R, f)                                                                           \
    Field {                                                                                       \
#f, offsetof(R, f), kindOf < decltype(R::f)>(), countOf < decltype(R::f)>(), sizeof(R::f) \
    }

const std::vector<Field>& jobFields() {
    static const std::vector<Field> fields = {KVT_FIELD(EvalJob, formulaId),
                                              KVT_FIELD(EvalJob, market),
                                              KVT_FIELD(EvalJob, code),
                                              KVT_FIELD(EvalJob, type),
                                              KVT_FIELD(EvalJob, number),
                                              KVT_FIELD(EvalJob, keyMask),
                                              KVT_FIELD(EvalJob, paramCount),
                                              KVT_FIELD(EvalJob, params),
                                              KVT_FIELD(EvalJob, conditionLineA),
                                              KVT_FIELD(EvalJob, conditionOp),
                                              KVT_FIELD(EvalJob, conditionLineB),
                                              KVT_FIELD(EvalJob, conditionConstant),
                                              KVT_FIELD(EvalJob, name)};
    return fields;
}

const std::vector<Field>& signalFields() {
    static const std::vector<Field> fields = {
        KVT_FIELD(TradeSignal, formulaId),   KVT_FIELD(TradeSignal, market),
        KVT_FIELD(TradeSignal, code),        KVT_FIELD(TradeSignal, stamp),
        KVT_FIELD(TradeSignal, price),       KVT_FIELD(TradeSignal, quantity),
        KVT_FIELD(TradeSignal, amount),      KVT_FIELD(TradeSignal, profit),
        KVT_FIELD(TradeSignal, returnRatio), KVT_FIELD(TradeSignal, alphaPct),
        KVT_FIELD(TradeSignal, fee),         KVT_FIELD(TradeSignal, capitalAfter),
        KVT_FIELD(TradeSignal, barIndex),    KVT_FIELD(TradeSignal, kind),
        KVT_FIELD(TradeSignal, flag)};
    return fields;
}

const std::vector<Field>& resultFields() {
#define R(f) KVT_FIELD(EvalResult, f)
    static const std::vector<Field> fields = {R(formulaId),
                                              R(market),
                                              R(code),
                                              R(name),
                                              R(firstDate),
                                              R(lastDate),
                                              R(calendarDays),
                                              R(barCount),
                                              R(priceChange),
                                              R(priceChangePct),
                                              R(signalCount),
                                              R(initialCapital),
                                              R(turnover),
                                              R(finalCapital),
                                              R(maxPositionValue),
                                              R(maxDrawdownPct),
                                              R(maxDrawdown),
                                              R(drawdownStart),
                                              R(drawdownEnd),
                                              R(marRatio),
                                              R(winHoldBars),
                                              R(lossHoldBars),
                                              R(winLossTimeRatio),
                                              R(grossProfit),
                                              R(grossLoss),
                                              R(fees),
                                              R(feeRatePct),
                                              R(netProfit),
                                              R(returnPct),
                                              R(alphaSum),
                                              R(excessReturnPct),
                                              R(annualProfit),
                                              R(annualReturnPct),
                                              R(feesToNet),
                                              R(profitFactor),
                                              R(tradedQty),
                                              R(winQty),
                                              R(lossQty),
                                              R(avgProfitPerUnit),
                                              R(avgWinPerUnit),
                                              R(avgLossPerUnit),
                                              R(avgWinToAvgLoss),
                                              R(trades),
                                              R(wins),
                                              R(losses),
                                              R(winMinusLossPerTrade),
                                              R(winRatePct),
                                              R(lossRatePct),
                                              R(winLossCountRatio),
                                              R(maxWinStreak),
                                              R(maxLossStreak),
                                              R(maxSingleProfit),
                                              R(maxSingleLoss),
                                              R(maxProfitShare),
                                              R(maxLossShare),
                                              R(netToMaxLoss),
                                              R(returnExMaxProfitPct),
                                              R(returnExMaxLossPct),
                                              R(maxPositionQty),
                                              R(heldBars),
                                              R(heldBarsPct),
                                              R(maxHeldBars),
                                              R(tradeReturnStdDev),
                                              R(tradeReturnStdDevPop),
                                              R(tradeReturnCv)};
#undef R
    return fields;
}
#undef KVT_FIELD

constexpr std::size_t maxFields = 128;

// ---- a reader of the document's text ----

// The characters of a number's text: digits, signs, the point and the exponent's letter.
bool numberChar(char c) {
    static constexpr auto table = [] {
        std::array<bool, 256> t{};
        for (char d = '0'; d <= '9'; ++d) t[static_cast<unsigned char>(d)] = true;
        for (char d : {'-', '+', '.', 'e', 'E'}) t[static_cast<unsigned char>(d)] = true;
        return t;
    }();
    return table[static_cast<unsigned char>(c)];
}

// What std::from_chars takes as a long long, the whole text: an optional '-' and digits, the
// value within range.
bool wholeNumber(std::string_view t, long long& v) {
    std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
    if (i == t.size()) return false;
    unsigned long long magnitude = 0;
    const unsigned long long limit =
        static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + i;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        unsigned digit = static_cast<unsigned>(t[i] - '0');
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    v = t[0] == '-' ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    return true;
}

// Reads the text from its start; the first fault stops it: every later read then finds the
// end, and error() names the fault and its byte offset.
class Cursor {
public:
    explicit Cursor(std::string_view text, std::size_t start = 0)
        : m_begin(text.data()), m_p(text.data() + start), m_end(text.data() + text.size()) {}

    bool ok() const { return m_error.empty(); }
    // The offset of the next value (spaces passed).
    std::size_t offset() {
        peek();
        return static_cast<std::size_t>(m_p - m_begin);
    }
    const std::string& error() const { return m_error; }
    // Goes on at offset, a place another cursor over the same text has read up to.
    void seek(std::size_t offset) {
        if (ok()) m_p = m_begin + offset;
    }
    // Takes another cursor's fault over: it read the same text from a place this one reached.
    void failAs(const Cursor& other) {
        if (!ok() || other.ok()) return;
        m_error = other.m_error;
        m_p = m_end;
    }
    void fail(const std::string& what) {
        if (!ok()) return;
        m_error = what + " at byte " + std::to_string(m_p - m_begin);
        m_p = m_end;
    }

    // The text from the next value on (spaces passed), for a reader that reads a piece of it
    // by itself; pass(n) then goes on after the n bytes it took.
    std::string_view rest() {
        peek();
        return std::string_view(m_p, static_cast<std::size_t>(m_end - m_p));
    }
    void pass(std::size_t n) { m_p += n; }

    char peek() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
        return m_p < m_end ? *m_p : '\0';
    }
    bool take(char c) {
        if (peek() != c) return false;
        ++m_p;
        return true;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("'") + c + "' expected");
    }
    // Iterates the members of an object: true with the next key read and its colon taken.
    // `likely`, the key expected next as `"key":`, is taken whole where it stands so written.
    bool member(bool& first, std::string_view& key, std::string_view likely = {}) {
        if (first) {
            first = false;
            expect('{');
            if (take('}')) return false;
        } else if (!take(',')) {
            expect('}');
            return false;
        }
        if (!likely.empty() && takeQuotedKey(likely)) {
            key = likely.substr(1, likely.size() - 3);
            return true;
        }
        key = rawString();
        expect(':');
        return ok();
    }
    // Iterates the elements of an array: true before each element.
    bool element(bool& first) {
        if (first) {
            first = false;
            expect('[');
            return ok() && !take(']');
        }
        if (take(',')) return ok();
        expect(']');
        return false;
    }

    // A string without escapes as it stands (keys, codes, base64); an escaped one decoded.
    std::string_view rawString() {
        if (peek() != '"') {
            fail("a text expected");
            return {};
        }
        const char* start = ++m_p;
        while (m_p < m_end && *m_p != '"' && *m_p != '\\') ++m_p;
        if (m_p < m_end && *m_p == '"')
            return std::string_view(start, static_cast<std::size_t>(m_p++ - start));
        m_p = start - 1;
        m_scratch = text();
        return m_scratch;
    }
    std::string text() {
        std::string out;
        if (peek() != '"') {
            fail("a text expected");
            return out;
        }
        ++m_p;
        while (m_p < m_end && *m_p != '"') {
            char c = *m_p++;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_p >= m_end) break;
            char e = *m_p++;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    appendCodePoint(out);
                    break;
                default:
                    fail("a bad escape in a text");
                    return out;
            }
        }
        if (m_p >= m_end) {
            fail("a text without its end");
            return out;
        }
        ++m_p;
        return out;
    }

    // A number's text, or "" for null.
    std::string_view numberText() {
        peek();
        if (m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
            m_p += 4;
            return {};
        }
        const char* start = m_p;
        while (m_p < m_end && numberChar(*m_p)) ++m_p;
        if (m_p == start) fail("a number expected");
        return std::string_view(start, static_cast<std::size_t>(m_p - start));
    }
    template <typename T>
    T number() {
        // Most figures are whole numbers of a few digits (zeros, counts, quantities): read in
        // one pass. One of up to 15 digits converts to a float or double exactly, rounding as
        // its text does.
        if (long long whole = 0; shortWholeNumber(whole)) {
            if constexpr (std::is_floating_point_v<T>) {
                return static_cast<T>(whole);
            } else {
                if (whole < static_cast<long long>(std::numeric_limits<T>::min()) ||
                    (whole > 0 &&
                     static_cast<unsigned long long>(whole) > std::numeric_limits<T>::max()))
                    fail("a whole number of the field's range expected");
                return static_cast<T>(whole);
            }
        }
        std::string_view t = numberText();
        if (!ok()) return T{};
        if constexpr (std::is_floating_point_v<T>) {
            if (t.empty()) return std::numeric_limits<T>::quiet_NaN();  // a figure not finite
            T v{};
            auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            if (r.ec != std::errc() || r.ptr != t.data() + t.size()) fail("a bad number");
            return v;
        } else {
            long long v = 0;
            bool whole = wholeNumber(t, v);
            if (!whole || v < static_cast<long long>(std::numeric_limits<T>::min()) ||
                (v > 0 && static_cast<unsigned long long>(v) > std::numeric_limits<T>::max()))
                fail("a whole number of the field's range expected");
            return static_cast<T>(v);
        }
    }
    // Takes a whole number of 1 to 15 digits, a minus before it or not, when one stands next
    // and ends there (no more digits, fraction or exponent); false, nothing taken, otherwise.
    // "-0" is not taken: its sign is kept the long way.
    bool shortWholeNumber(long long& v) {
        peek();
        const char* p = m_p;
        const bool minus = p < m_end && *p == '-';
        if (minus) ++p;
        const char* digits = p;
        unsigned long long magnitude = 0;
        while (p < m_end && p - digits < 16 && static_cast<unsigned char>(*p - '0') < 10)
            magnitude = magnitude * 10 + static_cast<unsigned>(*p++ - '0');
        const auto count = p - digits;
        if (count == 0 || count > 15 || (p < m_end && numberChar(*p)) || (minus && magnitude == 0))
            return false;
        v = minus ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
        m_p = p;
        return true;
    }
    // Takes `"key":` when it comes next, exactly so written (the writer's form): a key read
    // without looking at each character. False, nothing taken, otherwise.
    bool takeQuotedKey(std::string_view quotedKey) {
        peek();
        if (static_cast<std::size_t>(m_end - m_p) < quotedKey.size() ||
            std::memcmp(m_p, quotedKey.data(), quotedKey.size()) != 0)
            return false;
        m_p += quotedKey.size();
        return true;
    }
    bool boolean() {
        peek();
        for (bool v : {true, false}) {
            std::string_view word = v ? "true" : "false";
            if (static_cast<std::size_t>(m_end - m_p) >= word.size() &&
                std::memcmp(m_p, word.data(), word.size()) == 0) {
                m_p += word.size();
                return v;
            }
        }
        fail("true or false expected");
        return false;
    }
    void skipValue() {
        char c = peek();
        if (c == '"') {
            rawString();
        } else if (c == '{' || c == '[') {
            // Brackets are counted; texts inside are passed whole, so that a bracket in a text
            // does not count.
            int depth = 0;
            do {
                c = peek();
                if (c == '"') {
                    rawString();
                    continue;
                }
                if (c == '{' || c == '[') ++depth;
                if (c == '}' || c == ']') --depth;
                if (c == '\0') return fail("a value without its end");
                ++m_p;
            } while (depth > 0 && ok());
        } else if (c == 't' || c == 'f') {
            boolean();
        } else {
            numberText();
        }
    }

private:
    unsigned hex4() {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            if (m_p >= m_end || !std::isxdigit(static_cast<unsigned char>(*m_p))) {
                fail("a bad \\u escape");
                return 0;
            }
            char c = *m_p++;
            v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : (c | 0x20) - 'a' + 10);
        }
        return v;
    }
    void appendCodePoint(std::string& out) {
        unsigned cp = hex4();
        if (cp >= 0xD800 && cp < 0xDC00 && m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
            m_p += 2;
            unsigned low = hex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 63));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 63));
            out += static_cast<char>(0x80 | (cp & 63));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 63));
            out += static_cast<char>(0x80 | (cp >> 6 & 63));
            out += static_cast<char>(0x80 | (cp & 63));
        }
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    std::string m_error;
    std::string m_scratch;
};

template <typename T>
void put(unsigned char* at, T v) {
    std::memcpy(at, &v, sizeof v);
}

// A stamp of its year, month, day, hour, minute and second (each within its field's range).
DateStamp stampOf(const unsigned (&parts)[6]) {
    DateStamp s{};
    s.year = static_cast<std::uint16_t>(parts[0]);
    s.month = static_cast<std::uint8_t>(parts[1]);
    s.day = static_cast<std::uint8_t>(parts[2]);
    s.hour = static_cast<std::uint8_t>(parts[3]);
    s.minute = static_cast<std::uint8_t>(parts[4]);
    s.second = static_cast<std::uint8_t>(parts[5]);
    return s;
}

void readScalar(Cursor& in, const Field& f, unsigned char* at) {
    switch (f.kind) {
        case Kind::U8:
            return put(at, in.number<std::uint8_t>());
        case Kind::U16:
            return put(at, in.number<std::uint16_t>());
        case Kind::U32:
            return put(at, in.number<std::uint32_t>());
        case Kind::I16:
            return put(at, in.number<std::int16_t>());
        case Kind::I32:
            return put(at, in.number<std::int32_t>());
        case Kind::F32:
            return put(at, in.number<float>());
        case Kind::F64:
            return put(at, in.number<double>());
        case Kind::Stamp: {
            // "YYYY-MM-DD HH:MM:SS", the year in four digits or more.
            std::string_view t = in.rawString();
            unsigned parts[6] = {};
            std::size_t part = 0;
            bool digits = false;
            for (char c : t) {
                if (c >= '0' && c <= '9') {
                    parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
                    digits = true;
                } else if (part < 5 && digits && c == "-- ::"[part]) {
                    ++part;
                    digits = false;
                } else {
                    part = 6;
                    break;
                }
            }
            if (part != 5 || !digits || parts[0] > 65535 || parts[1] > 255 || parts[2] > 255 ||
                parts[3] > 255 || parts[4] > 255 || parts[5] > 255)
                return in.fail("a stamp YYYY-MM-DD HH:MM:SS expected");
            return put(at, stampOf(parts));
        }
        case Kind::Text: {
            // The document's UTF-8, back to the GBK the records hold.
            std::string_view utf8 = in.rawString();
            std::string gbk;
            bool ascii = true;
            for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            if (!ascii) {
                TextConversion c = utf8ToGbk(utf8);
                if (!c.ok) return in.fail("a text that has no GBK form");
                gbk = std::move(c.text);
                utf8 = gbk;
            }
            if (utf8.size() >= f.size) return in.fail("a text too long for its field");
            std::memset(at, 0, f.size);
            if (!utf8.empty()) std::memcpy(at, utf8.data(), utf8.size());
            return;
        }
    }
}

// ---- the writer's own form of a record, read straight through ----

// The writer puts a record's keys in their field order and nothing between the pieces: such a
// record is read here in one pass, without looking for spaces, keys out of order or escapes.
// At the first difference from that form the reading gives up, and the general reading below
// reads the record again from its start (and names its fault, where it has one). Whatever this
// reading takes, the general one takes as the very same values. Each piece reads from p, not
// past end, and returns where it stopped, or null where it gave up.

// The GBK forms of the texts read (the names of a run's instruments, each in many jobs), kept
// for their next reading: null where a text has none. Up to `held` texts are kept.
class GbkTextCache {
public:
    const std::string* gbkOf(std::string_view utf8) {
        if (m_last && m_last->first == utf8) return m_last->second ? &*m_last->second : nullptr;
        auto found = m_texts.find(utf8);
        if (found == m_texts.end()) {
            if (m_texts.size() == held) m_texts.clear();
            TextConversion c = utf8ToGbk(utf8);
            found =
                m_texts
                    .emplace(std::string(utf8),
                             c.ok ? std::optional<std::string>(std::move(c.text)) : std::nullopt)
                    .first;
        }
        m_last = &*found;
        return found->second ? &*found->second : nullptr;
    }

private:
    static constexpr std::size_t held = 4096;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view t) const {
            return std::hash<std::string_view>{}(t);
        }
    };
    std::unordered_map<std::string, std::optional<std::string>, Hash, std::equal_to<>> m_texts;
    const std::pair<const std::string, std::optional<std::string>>* m_last = nullptr;
};

// A field as the writer writes it: `{"name":` for the record's first, `,"name":` for the others.
struct WrittenField {
    std::string lead;
    Kind kind;
    std::size_t count;   // values: more than one are written as an array
    std::size_t offset;  // in the record
    std::size_t width;   // bytes of one value (of the whole field for a text)
    // `"name":`, the key as the writer writes it.
    std::string_view quotedKey() const { return std::string_view(lead).substr(1); }
};

const std::vector<WrittenField>& writtenForm(const std::vector<Field>& fields) {
    auto make = [](const std::vector<Field>& list) {
        std::vector<WrittenField> out;
        for (const Field& f : list) {
            const bool text = f.kind == Kind::Text;
            out.push_back({(out.empty() ? "{\"" : ",\"") + std::string(f.name) + "\":", f.kind,
                           text ? 1 : f.count, f.offset, text ? f.size : f.size / f.count});
        }
        return out;
    };
    static const std::vector<WrittenField> job = make(jobFields()), signal = make(signalFields()),
                                           result = make(resultFields());
    return &fields == &jobFields() ? job : &fields == &signalFields() ? signal : result;
}

bool digitAt(const char* p, const char* end) {
    return p < end && static_cast<unsigned char>(*p - '0') < 10;
}

std::uint64_t word8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::uint32_t word4(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Passes `piece` (of 4 bytes or more: a key's lead) where it stands at p, compared a word at a
// time, the last word ending with the piece.
const char* passPiece(const char* p, const char* end, std::string_view piece) {
    const std::size_t n = piece.size();
    if (static_cast<std::size_t>(end - p) < n) return nullptr;
    const char* q = piece.data();
    if (n < 8)
        return word4(p) == word4(q) && word4(p + n - 4) == word4(q + n - 4) ? p + n : nullptr;
    for (std::size_t i = 0; i + 8 < n; i += 8)
        if (word8(p + i) != word8(q + i)) return nullptr;
    return word8(p + n - 8) == word8(q + n - 8) ? p + n : nullptr;
}

const char* passChar(const char* p, const char* end, char c) {
    return p && p < end && *p == c ? p + 1 : nullptr;
}

// The powers of ten a double holds exactly.
constexpr std::array<double, 23> exactPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest digits × 10^exponent, where one operation on exact operands gives it:
// digits up to 2^53 and a power of ten up to 10^22 are exact, and a multiplication or division
// of exact doubles rounds once, to the nearest. False outside that range.
bool exactDouble(std::uint64_t digits, int exponent, double& v) {
    if (digits > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
    const double d = static_cast<double>(digits);
    v = exponent < 0 ? d / exactPowersOfTen[static_cast<std::size_t>(-exponent)]
                     : d * exactPowersOfTen[static_cast<std::size_t>(exponent)];
    return true;
}

// The float nearest the number whose nearest double is d, where that is sure. Every float and
// every point halfway between two floats is a double, and rounding to the nearest keeps the
// order: the number and d lie on the same side of each such point unless d is one, and then
// false. d is one of exactDouble, within the floats' normal range (10^-22 to 2^53 × 10^22),
// where the halfway points are the doubles whose fraction ends in a 1 and 28 zeros.
bool exactFloat(double d, float& v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    constexpr std::uint64_t below = (std::uint64_t{1} << 29) - 1;
    if ((bits & below) == std::uint64_t{1} << 28) return false;
    v = static_cast<float>(d);
    return true;
}

// A number of a float or double field: null (a figure not finite), or the writer's form of a
// decimal (`-`, digits, a point and digits, an exponent) converted at once where exactDouble
// allows; any other number text converted as the general reading converts it.
template <typename T>
const char* readWrittenFloat(const char* p, const char* end, unsigned char* at) {
    if (p < end && *p == 'n') {
        if (end - p < 4 || std::memcmp(p, "null", 4) != 0) return nullptr;
        put(at, std::numeric_limits<T>::quiet_NaN());
        return p + 4;
    }
    const char* start = p;
    const bool minus = p < end && *p == '-';
    p += minus;
    std::uint64_t digits = 0;  // all of them, zeros before the others too
    const char* whole = p;
    while (digitAt(p, end)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
    std::size_t count = static_cast<std::size_t>(p - whole);
    bool regular = count > 0;
    int exponent = 0;
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        while (digitAt(p, end)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
        regular = regular && p > fraction;
        count += static_cast<std::size_t>(p - fraction);
        exponent = -static_cast<int>(std::min<std::ptrdiff_t>(p - fraction, 1000));
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < end && *p == '-';
        p += negative || (p < end && *p == '+');
        const char* written = p;
        int e = 0;
        while (digitAt(p, end)) e = std::min(e * 10 + (*p++ - '0'), 100000);
        regular = regular && p > written;
        exponent += negative ? -e : e;
    }
    T v{};
    double d = 0;
    bool exact =
        regular && count <= 19 && !(p < end && numberChar(*p)) && exactDouble(digits, exponent, d);
    if constexpr (std::is_same_v<T, float>)
        exact = exact && exactFloat(d, v);
    else
        v = d;
    if (exact) {
        put(at, minus ? -v : v);
        return p;
    }
    // The number's whole text as the general reading takes it, and its conversion.
    while (p < end && numberChar(*p)) ++p;
    auto r = std::from_chars(start, p, v);
    if (p == start || r.ec != std::errc() || r.ptr != p) return nullptr;
    put(at, v);
    return p;
}

// A whole number of an integer field: `-` and up to 18 digits, within the field's range.
template <typename T>
const char* readWrittenWhole(const char* p, const char* end, unsigned char* at) {
    const bool minus = p < end && *p == '-';
    p += minus;
    const char* digits = p;
    std::uint64_t magnitude = 0;
    while (digitAt(p, end) && p - digits < 19)
        magnitude = magnitude * 10 + static_cast<unsigned>(*p++ - '0');
    if (p == digits || p - digits > 18 || (p < end && numberChar(*p))) return nullptr;
    const long long v =
        minus ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<unsigned long long>(v) > std::numeric_limits<T>::max()))
        return nullptr;
    put(at, static_cast<T>(v));
    return p;
}

// A stamp as the writer writes it, "YYYY-MM-DD HH:MM:SS".
const char* readWrittenStamp(const char* p, const char* end, unsigned char* at) {
    static constexpr std::string_view form = "\"0000-00-00 00:00:00\"";
    if (static_cast<std::size_t>(end - p) < form.size()) return nullptr;
    unsigned parts[6] = {};
    std::size_t part = 0;
    for (std::size_t i = 1; i + 1 < form.size(); ++i) {
        const char c = p[i];
        if (form[i] != '0') {
            if (c != form[i]) return nullptr;
            ++part;
        } else if (static_cast<unsigned char>(c - '0') < 10) {
            parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
        } else {
            return nullptr;
        }
    }
    if (p[0] != '"' || p[form.size() - 1] != '"') return nullptr;
    put(at, stampOf(parts));
    return p + form.size();
}

// A text without escapes, into a zeroed field of `width` bytes, as GBK.
const char* readWrittenText(const char* p, const char* end, unsigned char* at, std::size_t width,
                            GbkTextCache& gbk) {
    if (p == end || *p != '"') return nullptr;
    const char* start = ++p;
    unsigned char high = 0;
    while (p < end && *p != '"' && *p != '\\') high |= static_cast<unsigned char>(*p++);
    if (p == end || *p != '"') return nullptr;
    std::string_view text(start, static_cast<std::size_t>(p - start));
    if (high >= 0x80) {
        const std::string* converted = gbk.gbkOf(text);
        if (!converted) return nullptr;
        text = *converted;
    }
    if (text.size() >= width) return nullptr;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return p + 1;
}

// A value of a field of T, or its `count` values in an array: a number, or for no number
// (T void) a stamp or a text.
template <typename T>
const char* readWrittenValues(const char* p, const char* end, const WrittenField& f,
                              unsigned char* at, GbkTextCache& gbk) {
    auto one = [&](const char* q, unsigned char* to) -> const char* {
        if constexpr (std::is_void_v<T>) {
            return f.kind == Kind::Stamp ? readWrittenStamp(q, end, to)
                                         : readWrittenText(q, end, to, f.width, gbk);
        } else {
            // Most figures are 0 (an empty side, a parameter not used): the zeroed field holds
            // it.
            if (end - q >= 2 && q[0] == '0' && !numberChar(q[1])) return q + 1;
            if constexpr (std::is_floating_point_v<T>)
                return readWrittenFloat<T>(q, end, to);
            else
                return readWrittenWhole<T>(q, end, to);
        }
    };
    if (f.count == 1) return one(p, at);
    p = passChar(p, end, '[');
    for (std::size_t n = 0; n < f.count && p; ++n) {
        if (n > 0) p = passChar(p, end, ',');
        if (p) p = one(p, at + n * f.width);
    }
    return passChar(p, end, ']');
}

const char* readWrittenField(const char* p, const char* end, const WrittenField& f,
                             unsigned char* at, GbkTextCache& gbk) {
    switch (f.kind) {
        case Kind::U8:
            return readWrittenValues<std::uint8_t>(p, end, f, at, gbk);
        case Kind::U16:
            return readWrittenValues<std::uint16_t>(p, end, f, at, gbk);
        case Kind::U32:
            return readWrittenValues<std::uint32_t>(p, end, f, at, gbk);
        case Kind::I16:
            return readWrittenValues<std::int16_t>(p, end, f, at, gbk);
        case Kind::I32:
            return readWrittenValues<std::int32_t>(p, end, f, at, gbk);
        case Kind::F32:
            return readWrittenValues<float>(p, end, f, at, gbk);
        case Kind::F64:
            return readWrittenValues<double>(p, end, f, at, gbk);
        case Kind::Stamp:
        case Kind::Text:
            return readWrittenValues<void>(p, end, f, at, gbk);
    }
    return nullptr;
}

// Reads a record (zeroed) from the start of text in the writer's form: the bytes it took, or 0
// where the text differs from that form.
std::size_t readWrittenRecord(std::string_view text, const std::vector<WrittenField>& form,
                              unsigned char* record, GbkTextCache& gbk) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (const WrittenField& f : form) {
        p = passPiece(p, end, f.lead);
        if (p) p = readWrittenField(p, end, f, record + f.offset, gbk);
        if (!p) return 0;
    }
    p = passChar(p, end, '}');
    return p ? static_cast<std::size_t>(p - text.data()) : 0;
}

// Reads an object of a record's fields into record (zeroed first); every field must be there.
void readRecord(Cursor& in, const std::vector<Field>& fields, void* record, std::size_t size,
                const char* what, GbkTextCache& gbk) {
    auto* bytes = static_cast<unsigned char*>(record);
    std::memset(bytes, 0, size);
    const std::vector<WrittenField>& form = writtenForm(fields);
    if (std::size_t taken = readWrittenRecord(in.rest(), form, bytes, gbk)) {
        in.pass(taken);
        return;
    }
    std::memset(bytes, 0, size);
    std::bitset<maxFields> seen;
    std::size_t next = 0;  // fields come in their order: the next one is looked at first
    bool first = true;
    for (;;) {
        // As Cursor::member, but the key expected next is taken whole when it stands there.
        if (first) {
            first = false;
            in.expect('{');
            if (in.take('}')) break;
        } else if (!in.take(',')) {
            in.expect('}');
            break;
        }
        std::string_view key;
        std::size_t i = fields.size();
        if (next < fields.size() && in.takeQuotedKey(form[next].quotedKey())) {
            key = fields[next].name;
            i = next;
        } else {
            key = in.rawString();
            in.expect(':');
            if (!in.ok()) break;
            for (std::size_t k = 0; i == fields.size() && k < fields.size(); ++k)
                if (fields[k].name == key) i = k;
        }
        if (i == fields.size())
            return in.fail(std::string(what) + " has no field " + std::string(key));
        const Field& f = fields[i];
        if (seen.test(i))
            return in.fail(std::string(what) + " has the field " + std::string(key) + " twice");
        seen.set(i);
        next = i + 1;
        unsigned char* at = bytes + f.offset;
        if (f.kind == Kind::Text || f.count == 1) {
            readScalar(in, f, at);
            continue;
        }
        bool el = true;
        std::size_t n = 0;
        std::size_t step = f.size / f.count;
        while (in.element(el)) {
            if (n == f.count)
                return in.fail(std::string(what) + " field " + std::string(key) +
                               " has too many values");
            readScalar(in, f, at + n++ * step);
        }
        if (in.ok() && n != f.count)
            return in.fail(std::string(what) + " field " + std::string(key) +
                           " has too few values");
    }
    if (in.ok() && seen.count() != fields.size())
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!seen.test(i))
                return in.fail(std::string(what) + " lacks the field " +
                               std::string(fields[i].name));
}

NoticeKind noticeKindNamed(Cursor& in, std::string_view name) {
    if (name == "barsCapped") return NoticeKind::BarsCapped;
    if (name == "itemSkipped") return NoticeKind::ItemSkipped;
    if (name == "itemNotFound") return NoticeKind::ItemNotFound;
    in.fail("an unknown notice kind");
    return NoticeKind::BarsCapped;
}

void readNotices(Cursor& in, const ShardHeader& header, std::vector<RunNotice>& into) {
    bool el = true;
    std::size_t index = 0;
    while (in.element(el)) {
        if (index >= header.noticeJobs.size())
            return in.fail("a notice without its job in the shard");
        RunNotice n;
        n.job = header.noticeJobs[index++];
        bool first = true;
        std::string_view key;
        while (in.member(first, key)) {
            if (key == "kind")
                n.kind = noticeKindNamed(in, in.rawString());
            else if (key == "item")
                n.item = in.peek() == 'n' ? (in.skipValue(), -1) : in.number<int>();
            else if (key == "evaluated")
                n.evaluated = in.number<int>();
            else if (key == "available")
                n.available = in.number<int>();
            else
                in.skipValue();  // market, code and text: the job's and the notice's own
        }
        if (in.ok()) into.push_back(n);
    }
    if (in.ok() && index != header.noticeJobs.size())
        in.fail("the shard names more notices than the document holds");
}

// What a thread reading jobs keeps from one job to the next.
struct JobScratch {
    std::vector<TradeSignal> signals;
    GbkTextCache gbk;
};

// Reads one element of "jobs" into `into`.
void readJob(Cursor& in, ShardJobList& into, JobScratch& scratch) {
    std::vector<TradeSignal>& signals = scratch.signals;
    std::size_t begin = in.offset();
    EvalJob job;
    EvalResult result;
    bool gotJob = false, gotResult = false;
    std::size_t ignored = 0;
    signals.clear();
    // The members in the order the writer puts them: the one of each place is looked for first.
    static constexpr std::array<std::string_view, 5> written = {
        "\"job\":", "\"item\":", "\"result\":", "\"ignoredSignals\":", "\"signals\":"};
    std::size_t next = 0;
    bool first = true;
    std::string_view key;
    while (in.member(first, key, next < written.size() ? written[next++] : std::string_view())) {
        if (key == "job") {
            readRecord(in, jobFields(), &job, sizeof job, "a job", scratch.gbk);
            gotJob = true;
        } else if (key == "result") {
            readRecord(in, resultFields(), &result, sizeof result, "a result", scratch.gbk);
            gotResult = true;
        } else if (key == "ignoredSignals") {
            ignored = in.number<std::size_t>();
        } else if (key == "signals") {
            bool sel = true;
            while (in.element(sel)) {
                TradeSignal s;
                readRecord(in, signalFields(), &s, sizeof s, "a signal", scratch.gbk);
                signals.push_back(s);
            }
        } else {
            in.skipValue();  // item: the job's combination item, found again from its key
        }
    }
    if (in.ok() && (!gotJob || !gotResult))
        in.fail(gotJob ? "a job without its result" : "a job without its key");
    if (!in.ok()) return;
    into.texts.push_back({job, begin, in.offset() - begin});
    ResultMap node;
    into.results.push_back(node.extract(node.emplace(job, result).first));
    into.signals.push_back(signals);
    into.ignored.push_back(ignored);
}

// The fewest bytes of an element of "jobs": every key of its job and of its result, each value
// of one character or more (a text of two, a stamp of 13: "1-1-1 1:1:1").
std::size_t leastJobBytes() {
    auto least = [](const std::vector<WrittenField>& form) {
        std::size_t bytes = 1;  // the close
        for (const WrittenField& f : form)
            bytes += f.lead.size() + (f.kind == Kind::Text    ? 2
                                      : f.kind == Kind::Stamp ? 13
                                      : f.count == 1          ? 1
                                                              : 2 * f.count + 1);
        return bytes;
    };
    static const std::size_t bytes = std::string_view("{\"job\":,\"result\":}").size() +
                                     least(writtenForm(jobFields())) +
                                     least(writtenForm(resultFields()));
    return bytes;
}

// Room for the jobs `bytes` of the document can hold: the lists then grow without a copy.
void reserveJobs(ShardJobList& list, std::size_t bytes) {
    const std::size_t jobs = list.texts.size() + bytes / leastJobBytes() + 1;
    list.texts.reserve(jobs);
    list.results.reserve(jobs);
    list.signals.reserve(jobs);
    list.ignored.reserve(jobs);
}

void append(ShardJobList& into, ShardJobList& part) {
    auto move = [](auto& to, auto& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()),
                  std::make_move_iterator(from.end()));
    };
    move(into.texts, part.texts);
    move(into.results, part.results);
    move(into.signals, part.signals);
    move(into.ignored, part.ignored);
}

// A stretch of a large "jobs" array read by a thread of its own: its elements from the one that
// begins at `begin` up to the one that begins at `end` (or the array's close).
struct JobStretch {
    std::size_t begin = 0;
    std::size_t end = 0;  // 0: up to the array's close
    ShardJobList jobs;
    Cursor in;
    bool landed = false;    // the last element read ended right before `end` (or the close)
    std::size_t after = 0;  // where the stretch's reading ended
    std::thread thread;
    JobStretch(std::string_view text, std::size_t from, std::size_t to)
        : begin(from), end(to), in(text, from) {}
};

void readStretch(JobStretch& s) {
    JobScratch scratch;
    reserveJobs(s.jobs, (s.end == 0 ? s.in.rest().size() : s.end - s.begin));
    for (;;) {
        readJob(s.in, s.jobs, scratch);
        if (!s.in.ok()) return;
        if (s.in.take(',')) {
            std::size_t at = s.in.offset();
            if (s.end != 0 && at >= s.end) {
                s.landed = at == s.end;
                s.after = at;
                return;
            }
            continue;
        }
        // The close: the stretch must have been the array's last.
        s.landed = s.end == 0 && s.in.take(']');
        s.after = s.in.offset();
        return;
    }
}

// Reads the "jobs" array. A large one is read in stretches at once, each beginning where an
// element `{"job":` follows a comma; a stretch counts only when the element before it, read in
// order, ends right at its beginning, so that what is read (and the first fault found) is what
// one reading in order would find.
void readJobs(Cursor& in, std::string_view text, ShardJobList& into, unsigned parts,
              std::size_t minStretch) {
    in.expect('[');
    if (!in.ok() || in.take(']')) return;
    std::vector<std::unique_ptr<JobStretch>> stretches;
    const std::size_t start = in.offset();
    if (parts > 1 && text.size() - start >= 2 * minStretch) {
        static constexpr std::string_view marker = ",{\"job\":{";
        std::vector<std::size_t> begins;
        std::size_t step = std::max((text.size() - start) / parts, minStretch);
        for (std::size_t at = start + step; at < text.size() && begins.size() + 1 < parts;
             at += step) {
            std::size_t found = text.find(marker, at);
            if (found == std::string_view::npos) break;
            if (begins.empty() || found + 1 > begins.back()) begins.push_back(found + 1);
            at = found;
        }
        for (std::size_t k = 0; k < begins.size(); ++k)
            stretches.push_back(std::make_unique<JobStretch>(
                text, begins[k], k + 1 < begins.size() ? begins[k + 1] : 0));
        for (auto& s : stretches) s->thread = std::thread(readStretch, std::ref(*s));
    }
    std::size_t next = 0;  // the next stretch not yet reached
    auto joinAll = [&] {
        for (auto& s : stretches)
            if (s->thread.joinable()) s->thread.join();
    };
    reserveJobs(into, text.size() - start);  // the stretches' jobs too
    JobScratch scratch;
    for (;;) {
        readJob(in, into, scratch);
        if (!in.ok()) break;
        if (!in.take(',')) {
            in.expect(']');
            break;
        }
        std::size_t at = in.offset();
        while (next < stretches.size() && stretches[next]->begin < at) ++next;  // passed
        // Every stretch that begins here and was read whole is taken; the first that was not
        // is read again in order from here.
        while (next < stretches.size() && stretches[next]->begin == at) {
            JobStretch& s = *stretches[next++];
            s.thread.join();
            if (!s.in.ok()) {  // its fault is the first: everything before it was read
                append(into, s.jobs);
                in.failAs(s.in);
                joinAll();
                return;
            }
            if (!s.landed) break;
            append(into, s.jobs);
            in.seek(s.after);
            at = s.after;
            if (s.end == 0) {  // it read the array's close
                joinAll();
                return;
            }
        }
    }
    joinAll();
}

}  // namespace

std::string shardSection(const ShardHeader& h) {
    std::string jobs(reinterpret_cast<const char*>(h.noticeJobs.data()),
                     h.noticeJobs.size() * sizeof(EvalJob));
    return "\"shard\":{\"index\":" + std::to_string(h.index) +
           ",\"count\":" + std::to_string(h.count) + ",\"firstJob\":" + std::to_string(h.firstJob) +
           ",\"endJob\":" + std::to_string(h.endJob) +
           ",\"totalJobs\":" + std::to_string(h.totalJobs) + ",\"digest\":\"" + h.digest +
           "\",\"run\":\"" + base64Text(h.run) + "\",\"noticeJobs\":\"" + base64Text(jobs) + "\"}";
}

bool ShardJsonSink::operator()(std::string_view piece) {
    std::string joined = m_held;
    joined += piece;
    std::size_t keep = std::min<std::size_t>(2, joined.size());
    m_held = joined.substr(joined.size() - keep);
    return joined.size() == keep || m_out(std::string_view(joined).substr(0, joined.size() - keep));
}

bool ShardJsonSink::finish() {
    if (m_held != "}\n") return false;
    return m_out("," + m_section + "}\n");
}

bool readShardHeader(std::string_view text, ShardHeader& h, std::string& error) {
    // The member is the document's last: found from the end, its texts hold no quote.
    std::size_t at = text.rfind(",\"shard\":{");
    if (at == std::string_view::npos) {
        error = "it is no shard's file (no \"shard\" member: was it written with --shard K/N?)";
        return false;
    }
    Cursor in(text.substr(at + 9));
    bool first = true;
    std::string_view key;
    std::string run, jobs;
    bool gotRun = false, gotJobs = false;
    while (in.member(first, key)) {
        if (key == "index")
            h.index = in.number<int>();
        else if (key == "count")
            h.count = in.number<int>();
        else if (key == "firstJob")
            h.firstJob = in.number<long long>();
        else if (key == "endJob")
            h.endJob = in.number<long long>();
        else if (key == "totalJobs")
            h.totalJobs = in.number<long long>();
        else if (key == "digest")
            h.digest = in.rawString();
        else if (key == "run")
            run = in.rawString(), gotRun = true;
        else if (key == "noticeJobs")
            jobs = in.rawString(), gotJobs = true;
        else
            in.skipValue();
    }
    if (!in.ok()) {
        error = "its \"shard\" member is damaged: " + in.error();
        return false;
    }
    std::optional<std::string> runBytes = base64Bytes(run);
    std::optional<std::string> jobBytes = base64Bytes(jobs);
    if (!gotRun || !gotJobs || !runBytes || !jobBytes || jobBytes->size() % sizeof(EvalJob) != 0 ||
        h.count < 1 || h.index < 1 || h.index > h.count) {
        error = "its \"shard\" member is damaged";
        return false;
    }
    if (shardDigestText(shardDigest(*runBytes)) != h.digest) {
        error = "its run's records do not give its digest " + h.digest + " (the file was changed)";
        return false;
    }
    h.run = std::move(*runBytes);
    h.noticeJobs.resize(jobBytes->size() / sizeof(EvalJob));
    if (!jobBytes->empty())
        std::memcpy(static_cast<void*>(h.noticeJobs.data()), jobBytes->data(), jobBytes->size());
    return true;
}

bool readShardJobList(std::string_view text, const ShardHeader& header, ShardJobList& into,
                      ShardState& state, std::string& error, unsigned threads,
                      std::size_t minStretchBytes) {
    Cursor in(text);
    bool first = true;
    std::string_view key;
    bool sawJobs = false;
    while (in.member(first, key)) {
        if (key == "interrupted")
            state.interrupted = in.boolean();
        else if (key == "jobsDone")
            state.jobsDone = in.number<long long>();
        else if (key == "jobsTotal")
            state.jobsTotal = in.number<long long>();
        else if (key == "notices")
            readNotices(in, header, into.notices);
        else if (key == "jobs")
            readJobs(in, text, into, threads, std::max<std::size_t>(minStretchBytes, 1)),
                sawJobs = true;
        else
            in.skipValue();
    }
    if (in.ok() && !sawJobs) in.fail("no jobs");
    if (in.ok() && in.peek() != '\0') in.fail("text after the document");
    if (!in.ok()) {
        error = in.error();
        return false;
    }
    return true;
}

bool readShardJobs(std::string_view text, const ShardHeader& header, ResultStore& into,
                   ShardState& state, std::string& error, std::vector<ShardJobText>* texts) {
    ShardJobList list;
    bool ok = readShardJobList(text, header, list, state, error);
    for (std::size_t i = 0; i < list.texts.size(); ++i) {
        const EvalJob& job = list.texts[i].key;
        into.resultMap.insert_or_assign(job, list.results[i].mapped());
        into.signalMap.insert_or_assign(job, std::move(list.signals[i]));
        if (list.ignored[i])
            into.ignoredMap.insert_or_assign(job, list.ignored[i]);
        else
            into.ignoredMap.erase(job);
    }
    for (const RunNotice& n : list.notices) into.notices.push_back(n);
    if (texts) *texts = std::move(list.texts);
    return ok;
}

}  // namespace kvt::hostapp
