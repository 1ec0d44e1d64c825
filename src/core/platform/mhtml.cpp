#include "core/platform/mhtml.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace kvt {
namespace {

// Bounds that keep a hostile file from costing more than a real page does.
constexpr std::size_t maxParts = 10000;
constexpr int maxNesting = 4;
constexpr std::size_t maxBoundary = 200;  // a boundary has at most 70 characters
constexpr std::size_t charsetSniffBytes = 2048;

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isSpace(char c) {
    return isBlank(c) || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line of a text: its characters, and where the next line starts. A line ends at LF, with
// the CR before it dropped, or at the end of the text.
struct Line {
    std::size_t start = 0;
    std::string_view text;
    std::size_t next = 0;
};

Line lineAt(std::string_view text, std::size_t start) {
    std::size_t end = text.find('\n', start);
    Line line;
    line.start = start;
    line.next = end == std::string_view::npos ? text.size() : end + 1;
    line.text = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
    if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    return line;
}

// ---- Headers --------------------------------------------------------------------------------

struct Header {
    std::string name;  // lower case
    std::string value;
};

struct HeaderBlock {
    std::vector<Header> headers;
    std::size_t bodyStart = 0;

    std::string_view value(std::string_view name) const {
        for (const Header& h : headers)
            if (h.name == name) return h.value;
        return {};
    }
    bool has(std::string_view name) const {
        return std::any_of(headers.begin(), headers.end(),
                           [&](const Header& h) { return h.name == name; });
    }
};

bool isHeaderName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127) return false;
    }
    return true;
}

// The header lines at the start of text: "Name: value", each continued on the lines that begin
// with a blank. The block ends at an empty line, which is skipped, or at the first line that is
// no header, which then begins the body: a part that lost its headers keeps its content.
HeaderBlock readHeaders(std::string_view text) {
    HeaderBlock block;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Line line = lineAt(text, pos);
        if (line.text.empty()) {
            block.bodyStart = line.next;
            return block;
        }
        if (isBlank(line.text.front())) {
            if (block.headers.empty()) break;
            std::string& value = block.headers.back().value;
            if (!value.empty()) value += ' ';
            value += trimmed(line.text);
        } else {
            std::size_t colon = line.text.find(':');
            if (colon == std::string_view::npos || !isHeaderName(line.text.substr(0, colon))) break;
            block.headers.push_back({lowered(line.text.substr(0, colon)),
                                     std::string(trimmed(line.text.substr(colon + 1)))});
        }
        pos = line.next;
    }
    block.bodyStart = pos;
    return block;
}

struct ContentType {
    std::string mediaType;
    std::vector<std::pair<std::string, std::string>> parameters;  // names in lower case

    std::string parameter(std::string_view name) const {
        for (const auto& [n, v] : parameters)
            if (n == name) return v;
        return {};
    }
};

// "type/subtype; name=value; name="quoted \" value"".
ContentType parseContentType(std::string_view value) {
    ContentType type;
    std::size_t semicolon = value.find(';');
    std::string_view media = trimmed(value.substr(0, semicolon));
    media = media.substr(0, media.find_first_of(" \t("));
    type.mediaType = lowered(media);
    std::size_t pos = semicolon == std::string_view::npos ? value.size() : semicolon + 1;
    while (pos < value.size()) {
        while (pos < value.size() && (isSpace(value[pos]) || value[pos] == ';')) ++pos;
        std::size_t nameEnd = value.find_first_of("=;", pos);
        std::string name = lowered(trimmed(value.substr(pos, nameEnd - pos)));
        if (nameEnd == std::string_view::npos || value[nameEnd] == ';') {
            pos = nameEnd == std::string_view::npos ? value.size() : nameEnd;
            continue;  // a name without a value
        }
        pos = nameEnd + 1;
        while (pos < value.size() && isBlank(value[pos])) ++pos;
        std::string text;
        if (pos < value.size() && value[pos] == '"') {
            for (++pos; pos < value.size() && value[pos] != '"'; ++pos) {
                if (value[pos] == '\\' && pos + 1 < value.size()) ++pos;
                text += value[pos];
            }
            if (pos < value.size()) ++pos;  // the closing quote
        } else {
            std::size_t end = value.find(';', pos);
            text = std::string(trimmed(value.substr(pos, end - pos)));
            pos = end == std::string_view::npos ? value.size() : end;
        }
        if (!name.empty()) type.parameters.emplace_back(std::move(name), std::move(text));
    }
    return type;
}

std::string withoutAngleBrackets(std::string_view id) {
    id = trimmed(id);
    if (!id.empty() && id.front() == '<') id.remove_prefix(1);
    if (!id.empty() && id.back() == '>') id.remove_suffix(1);
    return std::string(id);
}

TransferEncoding transferEncoding(std::string_view value) {
    std::string v = lowered(trimmed(value));
    if (v == "quoted-printable") return TransferEncoding::QuotedPrintable;
    if (v == "base64") return TransferEncoding::Base64;
    return TransferEncoding::Identity;  // 7bit, 8bit, binary and anything unknown
}

// ---- Multipart bodies -----------------------------------------------------------------------

enum class Delimiter { None, Part, Close };

// "--boundary" opens a part, "--boundary--" closes the last; blanks may follow either.
Delimiter delimiterKind(std::string_view line, std::string_view boundary) {
    if (line.size() < boundary.size() + 2 || line[0] != '-' || line[1] != '-' ||
        line.substr(2, boundary.size()) != boundary)
        return Delimiter::None;
    std::string_view rest = line.substr(2 + boundary.size());
    bool close = rest.size() >= 2 && rest[0] == '-' && rest[1] == '-';
    if (close) rest.remove_prefix(2);
    for (char c : rest)
        if (!isBlank(c)) return Delimiter::None;
    return close ? Delimiter::Close : Delimiter::Part;
}

struct Split {
    bool found = false;  // some delimiter line was seen
    std::vector<std::string_view> parts;
};

// The parts between the delimiter lines. The line break before a delimiter belongs to the
// delimiter; a last part without its closing delimiter runs to the end of the body.
Split splitAt(std::string_view body, std::string_view boundary) {
    Split split;
    bool inPart = false;
    std::size_t partStart = 0;
    for (std::size_t pos = 0; pos < body.size();) {
        Line line = lineAt(body, pos);
        pos = line.next;
        Delimiter d = delimiterKind(line.text, boundary);
        if (d == Delimiter::None) continue;
        split.found = true;
        if (inPart) {
            std::size_t end = line.start;
            if (end > partStart && body[end - 1] == '\n') --end;
            if (end > partStart && body[end - 1] == '\r') --end;
            split.parts.push_back(body.substr(partStart, end - partStart));
            if (split.parts.size() >= maxParts) return split;
        }
        if (d == Delimiter::Close) return split;
        inPart = true;
        partStart = line.next;
    }
    if (inPart) split.parts.push_back(body.substr(partStart));
    return split;
}

// A writer that declared another boundary than it used, or none: the first line that looks like
// a delimiter names it.
std::string_view guessedBoundary(std::string_view body) {
    for (std::size_t pos = 0; pos < body.size();) {
        Line line = lineAt(body, pos);
        pos = line.next;
        std::string_view t = line.text;
        while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
        if (t.size() > 2 && t[0] == '-' && t[1] == '-' && t.size() - 2 <= maxBoundary)
            return t.substr(2);
    }
    return {};
}

std::vector<std::string_view> splitMultipart(std::string_view body, std::string_view declared) {
    if (!declared.empty() && declared.size() <= maxBoundary) {
        Split split = splitAt(body, declared);
        if (split.found) return split.parts;
    }
    std::string_view guess = guessedBoundary(body);
    if (guess.empty()) return {};
    return splitAt(body, guess).parts;
}

std::string decoded(std::string_view body, TransferEncoding encoding) {
    switch (encoding) {
        case TransferEncoding::QuotedPrintable:
            return decodeQuotedPrintable(body);
        case TransferEncoding::Base64:
            return decodeBase64(body);
        case TransferEncoding::Identity:
            break;
    }
    return std::string(body);
}

// An entity (the whole document or one part): its headers, then its body; a multipart body
// adds each of its parts in turn.
void readEntity(std::string_view entity, int depth, std::vector<MimePart>& parts) {
    if (parts.size() >= maxParts) return;
    HeaderBlock headers = readHeaders(entity);
    std::string_view body = entity.substr(headers.bodyStart);
    ContentType type = parseContentType(headers.value("content-type"));
    if (type.mediaType.rfind("multipart/", 0) == 0 && depth < maxNesting) {
        for (std::string_view part : splitMultipart(body, type.parameter("boundary"))) {
            readEntity(part, depth + 1, parts);
            if (parts.size() >= maxParts) return;
        }
        return;
    }
    MimePart part;
    part.charset = lowered(trimmed(type.parameter("charset")));
    part.encoding = transferEncoding(headers.value("content-transfer-encoding"));
    part.location = std::string(headers.value("content-location"));
    part.contentId = withoutAngleBrackets(headers.value("content-id"));
    part.body = decoded(body, part.encoding);
    // A part that lost its type is taken for a page when it reads like markup.
    part.mediaType = !type.mediaType.empty()                  ? type.mediaType
                     : trimmed(part.body).substr(0, 1) == "<" ? "text/html"
                                                              : "text/plain";
    parts.push_back(std::move(part));
}

// The page: the part the multipart's "start" parameter names, else the first HTML part, else
// the first text part.
int rootPart(const std::vector<MimePart>& parts, std::string_view startId) {
    if (!startId.empty())
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (parts[i].contentId == startId) return static_cast<int>(i);
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i].mediaType == "text/html" || parts[i].mediaType == "application/xhtml+xml")
            return static_cast<int>(i);
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i].mediaType.rfind("text/", 0) == 0) return static_cast<int>(i);
    return -1;
}

// The character set an HTML page names in its own head (a meta element), when its part does
// not declare one.
std::string sniffedCharset(std::string_view html) {
    std::string head = lowered(html.substr(0, charsetSniffBytes));
    std::size_t at = head.find("charset");
    if (at == std::string::npos) return {};
    std::size_t pos = at + 7;
    while (pos < head.size() && isSpace(head[pos])) ++pos;
    if (pos >= head.size() || head[pos] != '=') return {};
    ++pos;
    while (pos < head.size() && (isSpace(head[pos]) || head[pos] == '"' || head[pos] == '\''))
        ++pos;
    std::size_t end = pos;
    while (end < head.size() && (isAlpha(head[end]) || isDigit(head[end]) || head[end] == '-' ||
                                 head[end] == '_' || head[end] == '.' || head[end] == ':'))
        ++end;
    return head.substr(pos, end - pos);
}

// ---- Character sets -------------------------------------------------------------------------

enum class Charset { Unknown, Utf8, Utf16Le, Utf16Be, Gb18030, Big5, Latin1, Windows1252 };

Charset charsetNamed(std::string_view name) {
    struct Name {
        std::string_view name;
        Charset set;
    };
    // UTF-16 without a byte order mark is little-endian, as the systems that write it use.
    static constexpr Name names[] = {
        {"utf-8", Charset::Utf8},          {"utf8", Charset::Utf8},
        {"utf-16", Charset::Utf16Le},      {"utf-16le", Charset::Utf16Le},
        {"utf-16be", Charset::Utf16Be},    {"gb2312", Charset::Gb18030},
        {"gbk", Charset::Gb18030},         {"gb18030", Charset::Gb18030},
        {"cp936", Charset::Gb18030},       {"x-gbk", Charset::Gb18030},
        {"windows-936", Charset::Gb18030}, {"csgb2312", Charset::Gb18030},
        {"euc-cn", Charset::Gb18030},      {"big5", Charset::Big5},
        {"iso-8859-1", Charset::Latin1},   {"iso8859-1", Charset::Latin1},
        {"iso_8859-1", Charset::Latin1},   {"latin1", Charset::Latin1},
        {"l1", Charset::Latin1},           {"us-ascii", Charset::Latin1},
        {"ascii", Charset::Latin1},        {"windows-1252", Charset::Windows1252},
        {"cp1252", Charset::Windows1252},
    };
    std::string n = lowered(trimmed(name));
    for (const Name& entry : names)
        if (entry.name == n) return entry.set;
    return Charset::Unknown;
}

// Length of the valid UTF-8 sequence at text[i], 0 when none starts there (a stray byte, an
// overlong form, a surrogate or a value above U+10FFFF).
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = at(i);
    if (c < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return length;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8SequenceAt(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8SequenceAt(text, i);
        if (n == 0) {
            out += replacementCharacter;
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// An iconv descriptor from one set to UTF-8. Descriptors carry conversion state, so each
// thread keeps its own, opened on first use and reset before each text.
class ToUtf8 {
public:
    explicit ToUtf8(const char* from) : m_cd(iconv_open("UTF-8", from)) {}
    ~ToUtf8() {
        if (ok()) iconv_close(m_cd);
    }
    ToUtf8(const ToUtf8&) = delete;
    ToUtf8& operator=(const ToUtf8&) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // A unit that cannot be read becomes U+FFFD and is skipped; an incomplete character ends
    // the text.
    std::string convert(std::string_view text, std::size_t unitBytes) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.reserve(text.size() * 3 / 2);
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* o = buffer;
            std::size_t oLeft = sizeof buffer;
            std::size_t rc = iconv(m_cd, &in, &inLeft, &o, &oLeft);
            int error = errno;
            out.append(buffer, static_cast<std::size_t>(o - buffer));
            if (rc != static_cast<std::size_t>(-1)) break;
            if (error == E2BIG) continue;
            out += replacementCharacter;
            std::size_t skip = error == EINVAL ? inLeft : std::min(unitBytes, inLeft);
            in += skip;
            inLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_cd;
};

std::string iconvToUtf8(std::string_view text, Charset set) {
    thread_local ToUtf8 utf16le("UTF-16LE"), utf16be("UTF-16BE"), gb18030("GB18030"), big5("BIG5"),
        cp1252("CP1252");
    ToUtf8* converter = &gb18030;
    std::size_t unitBytes = 1;
    switch (set) {
        case Charset::Utf16Le:
            converter = &utf16le;
            unitBytes = 2;
            break;
        case Charset::Utf16Be:
            converter = &utf16be;
            unitBytes = 2;
            break;
        case Charset::Big5:
            converter = &big5;
            break;
        case Charset::Windows1252:
            converter = &cp1252;
            break;
        default:
            break;
    }
    if (!converter->ok()) return validUtf8(text);
    return converter->convert(text, unitBytes);
}

}  // namespace

std::string decodeQuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::size_t breakStart = end == std::string_view::npos ? text.size() : end;
        if (breakStart > pos && text[breakStart - 1] == '\r') --breakStart;
        std::string_view line = text.substr(pos, breakStart - pos);
        std::string_view lineBreak = text.substr(breakStart, next - breakStart);
        pos = next;
        while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
        bool soft = !line.empty() && line.back() == '=';
        if (soft) line.remove_suffix(1);
        for (std::size_t i = 0; i < line.size(); ++i) {
            int high = -1, low = -1;
            if (line[i] == '=' && i + 2 < line.size()) {
                high = hexValue(line[i + 1]);
                low = hexValue(line[i + 2]);
            }
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                out += line[i];
            }
        }
        if (!soft) out += lineBreak;
    }
    return out;
}

std::string decodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t group = 0;
    int count = 0;
    auto flush = [&] {
        // Two characters carry one byte, three carry two; one alone carries nothing.
        if (count >= 2) out += static_cast<char>(group >> (6 * count - 8) & 0xFF);
        if (count == 3) out += static_cast<char>(group >> 2 & 0xFF);
        group = 0;
        count = 0;
    };
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (isDigit(c)) {
            v = c - '0' + 52;
        } else if (c == '+') {
            v = 62;
        } else if (c == '/') {
            v = 63;
        } else {
            if (c == '=') flush();
            continue;
        }
        group = group << 6 | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out += static_cast<char>(group >> 16 & 0xFF);
            out += static_cast<char>(group >> 8 & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    flush();
    return out;
}

std::string textToUtf8(std::string_view bytes, std::string_view charset) {
    Charset set = charsetNamed(charset);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
        set = Charset::Utf8;
    } else if (bytes.substr(0, 2) == "\xFF\xFE") {
        bytes.remove_prefix(2);
        set = Charset::Utf16Le;
    } else if (bytes.substr(0, 2) == "\xFE\xFF") {
        bytes.remove_prefix(2);
        set = Charset::Utf16Be;
    }
    if (set == Charset::Unknown) set = isValidUtf8(bytes) ? Charset::Utf8 : Charset::Gb18030;
    switch (set) {
        case Charset::Utf8:
        case Charset::Unknown:
            return validUtf8(bytes);
        case Charset::Latin1:
            return latin1ToUtf8(bytes);
        case Charset::Utf16Le:
        case Charset::Utf16Be:
        case Charset::Gb18030:
        case Charset::Big5:
        case Charset::Windows1252:
            return iconvToUtf8(bytes, set);
    }
    return validUtf8(bytes);
}

MhtmlDocument readMhtml(std::string_view bytes) {
    MhtmlDocument doc;
    HeaderBlock top = readHeaders(bytes);
    std::string startId;
    if (top.has("content-type") || top.has("mime-version")) {
        startId =
            withoutAngleBrackets(parseContentType(top.value("content-type")).parameter("start"));
        readEntity(bytes, 0, doc.parts);
    } else {
        MimePart page;
        page.mediaType = "text/html";
        page.body = std::string(bytes);
        doc.parts.push_back(std::move(page));
    }
    doc.root = rootPart(doc.parts, startId);
    if (doc.root < 0) return doc;
    const MimePart& page = doc.parts[static_cast<std::size_t>(doc.root)];
    bool html = page.mediaType == "text/html" || page.mediaType == "application/xhtml+xml";
    std::string charset = page.charset.empty() && html ? sniffedCharset(page.body) : page.charset;
    std::string text = textToUtf8(page.body, charset);
    doc.html = html ? std::move(text) : "<pre>" + escapedHtml(text) + "</pre>";
    return doc;
}

namespace {

// ---- Resource references --------------------------------------------------------------------

std::string percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Url {
    std::string scheme;  // lower case, empty for a relative reference
    bool hasAuthority = false;
    std::string authority;  // lower case
    std::string path;
    bool hasQuery = false;
    std::string query;
};

Url parsedUrl(std::string_view s) {
    Url url;
    std::size_t pos = 0;
    if (!s.empty() && isAlpha(s[0])) {
        std::size_t i = 1;
        while (i < s.size() &&
               (isAlpha(s[i]) || isDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
            ++i;
        if (i < s.size() && s[i] == ':') {
            url.scheme = lowered(s.substr(0, i));
            pos = i + 1;
        }
    }
    if (s.substr(pos, 2) == "//") {
        std::size_t end = s.find_first_of("/?", pos + 2);
        if (end == std::string_view::npos) end = s.size();
        url.hasAuthority = true;
        url.authority = lowered(s.substr(pos + 2, end - pos - 2));
        pos = end;
    }
    std::size_t question = s.find('?', pos);
    url.path = std::string(s.substr(pos, question - pos));
    if (question != std::string_view::npos) {
        url.hasQuery = true;
        url.query = std::string(s.substr(question + 1));
    }
    return url;
}

// The path with its "." and ".." segments applied.
std::string withoutDotSegments(std::string_view path) {
    std::vector<std::string_view> kept;
    bool absolute = !path.empty() && path.front() == '/';
    bool trailingSlash = false;
    std::size_t pos = absolute ? 1 : 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view segment = path.substr(pos, slash - pos);
        bool last = slash == path.size();
        trailingSlash = false;
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            trailingSlash = true;
        } else if (segment == ".") {
            trailingSlash = true;
        } else if (!last || !segment.empty()) {
            kept.push_back(segment);
        } else {
            trailingSlash = !kept.empty();
        }
        pos = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    if (trailingSlash && !kept.empty()) out += '/';
    return out;
}

// A reference resolved against a base, as a browser resolves a link.
Url resolved(const Url& base, const Url& ref) {
    Url out;
    if (!ref.scheme.empty()) {
        out = ref;
        out.path = withoutDotSegments(ref.path);
        return out;
    }
    out.scheme = base.scheme;
    if (ref.hasAuthority) {
        out.hasAuthority = true;
        out.authority = ref.authority;
        out.path = withoutDotSegments(ref.path);
        out.hasQuery = ref.hasQuery;
        out.query = ref.query;
        return out;
    }
    out.hasAuthority = base.hasAuthority;
    out.authority = base.authority;
    if (ref.path.empty()) {
        out.path = base.path;
        out.hasQuery = ref.hasQuery || base.hasQuery;
        out.query = ref.hasQuery ? ref.query : base.query;
        return out;
    }
    if (ref.path.front() == '/') {
        out.path = withoutDotSegments(ref.path);
    } else if (base.hasAuthority && base.path.empty()) {
        out.path = withoutDotSegments("/" + ref.path);
    } else {
        std::size_t slash = base.path.rfind('/');
        std::string merged =
            slash == std::string::npos ? ref.path : base.path.substr(0, slash + 1) + ref.path;
        out.path = withoutDotSegments(merged);
    }
    out.hasQuery = ref.hasQuery;
    out.query = ref.query;
    return out;
}

// What two references to one resource have in common: resolved against the page's location,
// escapes undone, back slashes (Windows paths) as slashes, no fragment.
std::string locationKey(const Url& base, std::string_view reference) {
    std::string text = percentDecoded(trimmed(reference.substr(0, reference.find('#'))));
    std::replace(text.begin(), text.end(), '\\', '/');
    Url url = resolved(base, parsedUrl(text));
    std::string key = url.scheme.empty() ? "" : url.scheme + ":";
    if (url.hasAuthority) key += "//" + url.authority;
    key += url.path;
    if (url.hasQuery) key += "?" + url.query;
    return key;
}

}  // namespace

const MimePart* MhtmlDocument::resource(std::string_view reference) const {
    std::string_view ref = trimmed(reference);
    if (startsWithIgnoringCase(ref, "cid:")) {
        std::string id = withoutAngleBrackets(percentDecoded(ref.substr(4)));
        if (id.empty()) return nullptr;
        for (const MimePart& part : parts)
            if (part.contentId == id) return &part;
        for (const MimePart& part : parts)
            if (equalsIgnoringCase(part.contentId, id)) return &part;
        return nullptr;
    }
    if (trimmed(ref.substr(0, ref.find('#'))).empty()) return nullptr;  // the page itself
    std::string_view baseText;
    if (root >= 0) baseText = parts[static_cast<std::size_t>(root)].location;
    std::string baseKey = percentDecoded(trimmed(baseText.substr(0, baseText.find('#'))));
    std::replace(baseKey.begin(), baseKey.end(), '\\', '/');
    const Url base = parsedUrl(baseKey);
    const std::string wanted = locationKey(base, ref);
    for (const MimePart& part : parts)
        if (!trimmed(part.location).empty() && locationKey(base, part.location) == wanted)
            return &part;
    return nullptr;
}

std::string escapedHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace kvt
