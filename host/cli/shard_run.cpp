/*
 * Turns a run's records into one flat byte string and back, and derives a digest, a run id and a
 * base64 form from bytes. Encoding appends fields to a growing buffer in a fixed order, and
 * decoding walks the same order with a cursor, giving up at the first field that does not fit. The
 * two sequences must therefore change together. The run id is built on the encoding and the
 * digest, so a change to the encoded fields changes the ids as well.
 */
#include "host/cli/shard_run.h"

#include <cstring>
#include <type_traits>

namespace kvt::hostapp {
namespace {

// The first bytes of the records, with the sizes of the records they hold: a file of another
// layout is refused, not misread.
constexpr char magic[] = "kvt-shard-run 1";

// Values go out as their in-memory bytes with no tag or separator, so only the order of the calls
// tells a reader what each one is.
class Writer {
public:
    template <typename T>
    void value(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        m_out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    // An eight-byte length comes before the data: three bytes of data take eleven in the output.
    void bytes(const void* data, std::size_t size) {
        value(static_cast<std::uint64_t>(size));
        m_out.append(static_cast<const char*>(data), size);
    }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

// Keeps m_at no greater than m_in.size(), so the subtraction giving the bytes left cannot wrap. A
// failed read may leave the cursor past a length already taken, so the caller has to stop there.
class Reader {
public:
    explicit Reader(std::string_view in) : m_in(in) {}
    template <typename T>
    bool value(T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (m_in.size() - m_at < sizeof v) return false;
        std::memcpy(&v, m_in.data() + m_at, sizeof v);
        m_at += sizeof v;
        return true;
    }
    bool bytes(std::string_view& out) {
        std::uint64_t size = 0;
        // The size comes from the input, so it is compared with what is left; adding it to m_at
        // first could overflow.
        if (!value(size) || m_in.size() - m_at < size) return false;
        // The view points into the input and is valid only as long as those bytes are.
        out = m_in.substr(m_at, static_cast<std::size_t>(size));
        m_at += static_cast<std::size_t>(size);
        return true;
    }
    bool done() const { return m_at == m_in.size(); }

private:
    std::string_view m_in;
    std::size_t m_at = 0;
};

template <typename T>
bool records(Reader& in, std::vector<T>& out) {
    std::string_view b;
    if (!in.bytes(b) || b.size() % sizeof(T) != 0) return false;
    out.resize(b.size() / sizeof(T));
    // Copied rather than cast, since the bytes may not be aligned for T. The empty case is skipped
    // because data() may then be null.
    if (!b.empty()) std::memcpy(static_cast<void*>(out.data()), b.data(), b.size());
    return true;
}

void writeRecords(Writer& out, const ShardRunRecords& run) {
    const RunRequest& r = run.request;
    // sizeof counts the terminating zero, and decodeShardRun compares with the same length.
    out.bytes(magic, sizeof magic);
    out.value(static_cast<std::uint32_t>(sizeof(FormulaEntry)));
    out.value(static_cast<std::uint32_t>(sizeof(CombinationItem)));
    out.value(static_cast<std::uint8_t>(r.mode));
    const std::uint8_t flags[] = {r.tradable, r.barwise, r.accountFunctions, r.timeDimension};
    out.value(flags);
    out.value(r.priceAdjust);
    out.value(r.barLimit);
    out.value(r.compositeIndex);
    out.value(r.compositePeriod);
    out.bytes(r.scheme.data(), r.scheme.size());
    out.bytes(run.evaluated.data(), run.evaluated.size());
    out.bytes(r.formulas.data(), r.formulas.size() * sizeof(FormulaEntry));
    out.bytes(r.items.data(), r.items.size() * sizeof(CombinationItem));
    out.value(run.entry);
}

}  // namespace

std::string encodeShardRun(const ShardRunRecords& run) {
    Writer out;
    writeRecords(out, run);
    return out.take();
}

std::optional<ShardRunRecords> decodeShardRun(std::string_view bytes) {
    Reader in(bytes);
    std::string_view head;
    std::uint32_t entrySize = 0, itemSize = 0;
    if (!in.bytes(head) || head != std::string_view(magic, sizeof magic)) return std::nullopt;
    if (!in.value(entrySize) || !in.value(itemSize) || entrySize != sizeof(FormulaEntry) ||
        itemSize != sizeof(CombinationItem))
        return std::nullopt;
    ShardRunRecords run;
    RunRequest& r = run.request;
    std::uint8_t mode = 0;
    std::uint8_t flags[4] = {};
    // The mode is checked as a number before the cast, so no value above the last RunMode gets
    // into the request.
    if (!in.value(mode) || mode > static_cast<std::uint8_t>(RunMode::Combination) ||
        !in.value(flags) || !in.value(r.priceAdjust) || !in.value(r.barLimit) ||
        !in.value(r.compositeIndex) || !in.value(r.compositePeriod))
        return std::nullopt;
    r.mode = static_cast<RunMode>(mode);
    r.tradable = flags[0] != 0;
    r.barwise = flags[1] != 0;
    r.accountFunctions = flags[2] != 0;
    r.timeDimension = flags[3] != 0;
    std::string_view scheme, evaluated;
    if (!in.bytes(scheme) || !in.bytes(evaluated)) return std::nullopt;
    r.scheme = SchemeRecord::fromBytes({scheme.begin(), scheme.end()});
    run.evaluated = SchemeRecord::fromBytes({evaluated.begin(), evaluated.end()});
    // Bytes left over after the entry refuse the whole input, as missing ones do.
    if (!records(in, r.formulas) || !records(in, r.items) || !in.value(run.entry) || !in.done())
        return std::nullopt;
    return run;
}

std::uint64_t shardDigest(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    // Unsigned, so that a byte above 127 is not sign-extended into the upper bits of h.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string shardDigestText(std::uint64_t digest) {
    static const char hex[] = "0123456789abcdef";
    std::string out(16, '0');
    // Filled from the last digit back, leading zeros kept: 255 gives fourteen zeros and "ff".
    for (int i = 15; i >= 0; --i, digest >>= 4) out[static_cast<std::size_t>(i)] = hex[digest & 15];
    return out;
}

std::uint32_t shardRunId(const RunRequest& request, const FormulaEntry& entry) {
    ShardRunRecords run{request, request.scheme, entry};
    // Ids are cleared in the copy only; the caller's request and entry keep theirs.
    run.entry.id = 0;
    for (FormulaEntry& e : run.request.formulas) e.id = 0;
    std::uint64_t d = shardDigest(encodeShardRun(run));
    // Both halves of the digest are folded together and the top bit is dropped, so the id also
    // fits a signed 32-bit integer.
    auto id = static_cast<std::uint32_t>((d >> 32) ^ d) & 0x7fffffffu;
    return id == 0 ? 1 : id;
}

std::string base64Text(std::string_view bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int s = 18; s >= 0; s -= 6) out += digits[v >> s & 63];
    }
    if (std::size_t rest = bytes.size() - i) {
        // One or two bytes remain, placed at the top of the 24 bits as in a full group. The single
        // byte "M" (77) gives digits 19 and 16, hence "TQ==".
        unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0u);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += rest == 2 ? digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Bytes(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        // Padding counts only in the last group; an '=' anywhere earlier reaches value() and is
        // refused.
        int pads = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        // One pad must be the fourth character: this refuses a group such as "AB=C".
        if (pads == 1 && text[i + 2] == '=') return std::nullopt;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            // Pads stand for zero bits, so "TQ==" puts 77 in the top byte, and the two lower bytes
            // are not written.
            int d = k >= 4 - pads ? 0 : value(text[i + static_cast<std::size_t>(k)]);
            if (d < 0) return std::nullopt;
            v = v << 6 | static_cast<unsigned>(d);
        }
        out += static_cast<char>(v >> 16 & 255);
        if (pads < 2) out += static_cast<char>(v >> 8 & 255);
        if (pads < 1) out += static_cast<char>(v & 255);
    }
    return out;
}

}  // namespace kvt::hostapp
