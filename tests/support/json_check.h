/*
 * Reads text into a tree of Json nodes by recursive descent, then walks a schema tree and a
 * document tree side by side. The two halves fail differently: the reader stops at its first error
 * and unwinds by returning false, while the checker carries on and collects each violation with
 * its path. Schemas and documents share the one node type, so a schema is itself read by the same
 * reader. The functions at the end either hand errors back to the caller or report them as gtest
 * failures.
 */
#pragma once
// A strict JSON reader and a checker for the part of JSON Schema that the project's schemas use:
// type, enum, properties, required, additionalProperties (true or false), items, minItems,
// maxItems, minimum, pattern, anyOf and $ref to "#/$defs/NAME" ($schema, title, description and
// $defs are read as annotations). Any other schema keyword is reported as an error, so that a
// schema cannot pass by using a keyword the checker would skip.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvt::test {

// One node of the tree. Just the field that belongs to kind is filled and the others keep their
// defaults, which the checker relies on: looping over the items or members of a scalar does
// nothing.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // a string's value
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;  // in document order

    // A linear search that returns null for an absent key and for a node that is not an object.
    // The pointer is good as long as members is not changed.
    const Json* find(std::string_view key) const {
        for (const auto& [k, v] : members)
            if (k == key) return &v;
        return nullptr;
    }
    // An absent key gives a shared null node, so a chain such as doc["a"]["b"] can be followed
    // without checks. It makes an absent key look like an explicit null; use find where the two
    // must differ.
    const Json& operator[](std::string_view key) const {
        static const Json none;
        const Json* v = find(key);
        return v ? *v : none;
    }
    // Unlike the lookup by key, an index past the end throws std::out_of_range, as does any index
    // into a node that is not an array.
    const Json& operator[](std::size_t i) const { return items.at(i); }
};

namespace jsondetail {

// Each reading method starts with m_pos on the first character of its piece and, when it succeeds,
// leaves it just past the last. Position and error are never reset, so a Reader serves for one
// document.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // One value, then nothing but white space up to the end. For "1 2" the value ends at byte 1,
    // the space is skipped, and the result is "at byte 2: text after the document".
    std::optional<Json> document(std::string* error) {
        Json v;
        bool ok = value(v, 0);
        space();
        if (ok && m_pos != m_text.size()) ok = fail("text after the document");
        if (!ok) {
            // The offset is where reading stopped, which can lie beyond the start of the faulty
            // piece because m_pos is not moved back.
            if (error) *error = "at byte " + std::to_string(m_pos) + ": " + m_error;
            return std::nullopt;
        }
        return v;
    }

private:
    // Keeps the first message, so the innermost cause survives when an outer level fails as well.
    // It returns false so that callers can fail and return in one statement.
    bool fail(const char* why) {
        if (m_error.empty()) m_error = why;
        return false;
    }
    // Exactly the four characters JSON allows as white space; std::isspace would also let through
    // others, such as a vertical tab.
    void space() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    // substr shortens itself at the end of the text, so "tru" compares unequal without a bounds
    // check. What follows the word is left to the caller: "truex" reads as true and then fails on
    // the x.
    bool literal(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) != word) return fail("unknown literal");
        m_pos += word.size();
        return true;
    }
    bool digits() {
        std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') ++m_pos;
        return m_pos > start;
    }
    // The caller has already seen a '-' or a digit at m_pos, so the first access is in range.
    bool number(Json& v) {
        std::size_t start = m_pos;
        if (m_text[m_pos] == '-') ++m_pos;
        // A leading zero is taken alone. "01" therefore reads as 0, and the 1 left over is
        // rejected by whoever expected a comma, a bracket or the end.
        if (m_pos < m_text.size() && m_text[m_pos] == '0')
            ++m_pos;
        else if (!digits())
            return fail("a number without digits");
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            if (!digits()) return fail("no digits after the decimal point");
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
            if (!digits()) return fail("no digits in the exponent");
        }
        v.kind = Json::Kind::Number;
        // strtod needs a terminated string, which a piece of a string_view is not, hence the copy.
        // A number too large for a double, such as 1e999, becomes infinity and is not an error
        // here.
        v.number = std::strtod(std::string(m_text.substr(start, m_pos - start)).c_str(), nullptr);
        return true;
    }
    // Expects a code point up to 0x10FFFF that is no surrogate, which string() has made sure of.
    // 0x20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
    static void appendUtf8(std::string& out, unsigned c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    bool hex4(unsigned& c) {
        // Checking for all four digits at once lets the loop index freely. A closing quote among
        // them is in range but fails as a bad digit.
        if (m_pos + 4 > m_text.size()) return fail("a short \\u escape");
        c = 0;
        for (int i = 0; i < 4; ++i) {
            char h = m_text[m_pos++];
            c <<= 4;
            if (h >= '0' && h <= '9')
                c |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                c |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                c |= static_cast<unsigned>(h - 'A' + 10);
            else
                return fail("a bad \\u escape");
        }
        return true;
    }
    // One UTF-8 sequence copied as it stands; false for a byte that starts none.
    bool utf8(std::string& out) {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(m_text[i]); };
        unsigned char b = byte(m_pos);
        // The top bits of the first byte give the length: 0xE4 >> 4 is 14, so three bytes. A
        // continuation byte such as 0x80 matches no case and gives 0.
        std::size_t n = b < 0x80         ? 1
                        : (b >> 5) == 6  ? 2
                        : (b >> 4) == 14 ? 3
                        : (b >> 3) == 30 ? 4
                                         : 0;
        if (n == 0 || m_pos + n > m_text.size()) return fail("text that is not UTF-8");
        // Continuation bytes begin with the bits 10. They are all checked before the append, so
        // out never receives part of a sequence.
        for (std::size_t i = 1; i < n; ++i)
            if ((byte(m_pos + i) >> 6) != 2) return fail("text that is not UTF-8");
        out.append(m_text.substr(m_pos, n));
        m_pos += n;
        return true;
    }
    // Used for keys and values alike. It appends to out, so callers pass an empty string.
    bool string(std::string& out) {
        ++m_pos;  // the opening quote
        for (;;) {
            if (m_pos >= m_text.size()) return fail("an unterminated string");
            char c = m_text[m_pos];
            if (c == '"') {
                ++m_pos;
                return true;
            }
            // The cast matters where char is signed: the bytes of non-ASCII text would be negative
            // and be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("a control character in a string");
            if (c != '\\') {
                if (!utf8(out)) return false;
                continue;
            }
            if (++m_pos >= m_text.size()) return fail("an unterminated escape");
            char e = m_text[m_pos++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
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
                case 'u': {
                    unsigned c1;
                    if (!hex4(c1)) return false;
                    // Code points above 0xFFFF are written as two escapes, a high and then a low
                    // surrogate. A high one must be followed at once by a low one.
                    if (c1 >= 0xD800 && c1 < 0xDC00) {
                        unsigned c2;
                        if (m_text.substr(m_pos, 2) != "\\u") return fail("a lone surrogate");
                        m_pos += 2;
                        // hex4 comes first because it sets c2. If it fails, its own message
                        // stands, since fail keeps the first.
                        if (!hex4(c2) || c2 < 0xDC00 || c2 >= 0xE000)
                            return fail("a lone surrogate");
                        c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                    } else if (c1 >= 0xDC00 && c1 < 0xE000) {
                        return fail("a lone surrogate");
                    }
                    appendUtf8(out, c1);
                    break;
                }
                default:
                    return fail("an unknown escape");
            }
        }
    }
    // Reads whichever value comes next into v, which must be a fresh node: null is stored by
    // leaving the default kind alone. Leading white space is skipped here, trailing white space is
    // left to the caller.
    bool value(Json& v, int depth) {
        // Bounds the recursion, so deeply nested text ends in an error message and not in an
        // exhausted stack.
        if (depth > 200) return fail("nested too deeply");
        space();
        if (m_pos >= m_text.size()) return fail("a value is missing");
        char c = m_text[m_pos];
        if (c == '{') {
            v.kind = Json::Kind::Object;
            ++m_pos;
            space();
            // The empty object is settled before the loop. Inside it a key is required after each
            // comma, so {"a":1,} fails with "a key is missing".
            if (m_pos < m_text.size() && m_text[m_pos] == '}') return ++m_pos, true;
            for (;;) {
                space();
                if (m_pos >= m_text.size() || m_text[m_pos] != '"') return fail("a key is missing");
                std::string key;
                if (!string(key)) return false;
                // Refused before the value is read, which keeps keys unique and find unambiguous.
                if (v.find(key)) return fail("a key given twice");
                space();
                if (m_pos >= m_text.size() || m_text[m_pos] != ':') return fail("':' is missing");
                ++m_pos;
                Json member;
                if (!value(member, depth + 1)) return false;
                v.members.emplace_back(std::move(key), std::move(member));
                space();
                if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                    ++m_pos;
                    continue;
                }
                if (m_pos < m_text.size() && m_text[m_pos] == '}') return ++m_pos, true;
                return fail("',' or '}' is missing");
            }
        }
        if (c == '[') {
            v.kind = Json::Kind::Array;
            ++m_pos;
            space();
            // As with objects, the empty case stands apart. After the comma in [1,] value() meets
            // the ']' and reports an unexpected character.
            if (m_pos < m_text.size() && m_text[m_pos] == ']') return ++m_pos, true;
            for (;;) {
                Json item;
                if (!value(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                space();
                if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                    ++m_pos;
                    continue;
                }
                if (m_pos < m_text.size() && m_text[m_pos] == ']') return ++m_pos, true;
                return fail("',' or ']' is missing");
            }
        }
        if (c == '"') {
            v.kind = Json::Kind::String;
            return string(v.text);
        }
        // v is filled before the word is verified; that does no harm, because a failure makes
        // document() drop the whole tree.
        if (c == 't') return v.kind = Json::Kind::Bool, v.boolean = true, literal("true");
        if (c == 'f') return v.kind = Json::Kind::Bool, literal("false");
        if (c == 'n') return literal("null");
        if (c == '-' || (c >= '0' && c <= '9')) return number(v);
        return fail("an unexpected character");
    }

    // A view, so the text must outlive the Reader. The nodes hold copies and do not depend on it.
    std::string_view m_text;
    std::size_t m_pos = 0;
    std::string m_error;
};

// Values of different kinds are never equal, so the string "1" does not match the number 1.
// Numbers compare as doubles, which makes 1 and 1.0 the same.
inline bool sameValue(const Json& a, const Json& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Json::Kind::Null:
            return true;
        case Json::Kind::Bool:
            return a.boolean == b.boolean;
        case Json::Kind::Number:
            return a.number == b.number;
        case Json::Kind::String:
            return a.text == b.text;
        default:
            return false;  // the schemas enumerate scalars only
    }
}

// Integer is judged by value, not by spelling: 2.0 passes and 2.5 does not. The isfinite test is
// needed because infinity equals its own floor. A type name not listed here matches nothing.
inline bool hasType(const Json& v, std::string_view type) {
    switch (v.kind) {
        case Json::Kind::Null:
            return type == "null";
        case Json::Kind::Bool:
            return type == "boolean";
        case Json::Kind::String:
            return type == "string";
        case Json::Kind::Array:
            return type == "array";
        case Json::Kind::Object:
            return type == "object";
        case Json::Kind::Number:
            return type == "number" || (type == "integer" && std::isfinite(v.number) &&
                                        std::floor(v.number) == v.number);
    }
    return false;
}

// Keeps the root schema because a nested call sees just its own subschema, while $ref is looked up
// from the top. The root must outlive the Checker.
class Checker {
public:
    explicit Checker(const Json& root) : m_root(root) {}

    // Takes the keywords one by one, each adding its own errors. A keyword meant for another kind
    // of value passes: minimum says nothing about a string. The path grows by "/" and a key or
    // index, as in "/rows/0/name".
    void check(const Json& schema, const Json& v, const std::string& path,
               std::vector<std::string>& errors) const {
        if (schema.kind != Json::Kind::Object) {
            errors.push_back(path + ": the schema is not an object");
            return;
        }
        // Looked up in advance because additionalProperties needs it wherever the two stand in the
        // schema.
        const Json* properties = schema.find("properties");
        for (const auto& [keyword, s] : schema.members) {
            if (keyword == "$schema" || keyword == "title" || keyword == "description" ||
                keyword == "$defs") {
                continue;
            } else if (keyword == "$ref") {
                const Json* target = resolve(s.text);
                if (!target)
                    errors.push_back(path + ": unresolved $ref " + s.text);
                else
                    check(*target, v, path, errors);
            } else if (keyword == "type") {
                // type is a single name or a list of them. A string node has no items and a list
                // is not a string, so just one of the next two statements has an effect.
                bool ok = false;
                if (s.kind == Json::Kind::String) ok = hasType(v, s.text);
                for (const Json& t : s.items) ok = ok || hasType(v, t.text);
                if (!ok) errors.push_back(path + ": not of the type the schema gives");
            } else if (keyword == "enum") {
                bool ok = false;
                for (const Json& e : s.items) ok = ok || sameValue(e, v);
                if (!ok) errors.push_back(path + ": not one of the enumerated values");
            } else if (keyword == "properties") {
                // Checks the members that are present; a missing one is the concern of required.
                for (const auto& [k, m] : v.members)
                    if (const Json* ps = s.find(k)) check(*ps, m, path + "/" + k, errors);
            } else if (keyword == "required") {
                // Without this, a value that is not an object would be reported as lacking each of
                // the keys.
                if (v.kind != Json::Kind::Object) continue;
                for (const Json& k : s.items)
                    if (!v.find(k.text)) errors.push_back(path + ": '" + k.text + "' is missing");
            } else if (keyword == "additionalProperties") {
                if (s.kind != Json::Kind::Bool) {
                    errors.push_back(path + ": additionalProperties other than true or false");
                    continue;
                }
                if (s.boolean) continue;
                // Only the properties of this same schema object count, not those reached through
                // $ref or anyOf. Without any, each member is unexpected.
                for (const auto& [k, m] : v.members)
                    if (!properties || !properties->find(k))
                        errors.push_back(path + ": unexpected '" + k + "'");
            } else if (keyword == "items") {
                for (std::size_t i = 0; i < v.items.size(); ++i)
                    check(s, v.items[i], path + "/" + std::to_string(i), errors);
            } else if (keyword == "minItems") {
                if (v.kind == Json::Kind::Array && v.items.size() < s.number)
                    errors.push_back(path + ": fewer items than " + std::to_string(s.number));
            } else if (keyword == "maxItems") {
                if (v.kind == Json::Kind::Array && v.items.size() > s.number)
                    errors.push_back(path + ": more items than " + std::to_string(s.number));
            } else if (keyword == "minimum") {
                if (v.kind == Json::Kind::Number && v.number < s.number)
                    errors.push_back(path + ": below " + std::to_string(s.number));
            } else if (keyword == "pattern") {
                // regex_search accepts a match anywhere in the text, so a pattern meant for the
                // whole string needs ^ and $. A malformed pattern throws std::regex_error.
                if (v.kind == Json::Kind::String && !std::regex_search(v.text, std::regex(s.text)))
                    errors.push_back(path + ": '" + v.text + "' does not match " + s.text);
            } else if (keyword == "anyOf") {
                bool ok = false;
                for (const Json& alternative : s.items) {
                    // Each alternative collects its errors apart, so those of a rejected one never
                    // reach the caller. If none fits, a single error stands for them all.
                    std::vector<std::string> scratch;
                    check(alternative, v, path, scratch);
                    ok = ok || scratch.empty();
                }
                if (!ok) errors.push_back(path + ": matches none of anyOf");
            } else {
                errors.push_back(path + ": unsupported schema keyword " + keyword);
            }
        }
    }

private:
    // rfind with position 0 tests for the prefix. "#/$defs/range" looks up "range"; whatever
    // follows the prefix is taken as one key, slashes included.
    const Json* resolve(const std::string& ref) const {
        const std::string prefix = "#/$defs/";
        if (ref.rfind(prefix, 0) != 0) return nullptr;
        const Json* defs = m_root.find("$defs");
        return defs ? defs->find(ref.substr(prefix.size())) : nullptr;
    }

    const Json& m_root;
};

}  // namespace jsondetail

// The document, or nullopt with error saying where and why the text is not JSON (RFC 8259,
// strictly: no trailing commas, no leading zeros, no duplicate keys, UTF-8 only).
inline std::optional<Json> parseJson(std::string_view text, std::string* error = nullptr) {
    return jsondetail::Reader(text).document(error);
}

// Every violation of schema by doc, as "PATH: what"; empty when doc is valid.
inline std::vector<std::string> schemaErrors(const Json& schema, const Json& doc) {
    // The path starts empty, so a violation at the top of the document reads ": what".
    std::vector<std::string> errors;
    jsondetail::Checker(schema).check(schema, doc, "", errors);
    return errors;
}

// The schema in the file at path; the test fails where the file does not hold JSON.
inline Json schemaFile(const char* path) {
    // A file that cannot be opened yields empty text, which the reader reports as a missing value
    // at byte 0. Binary mode keeps the reported offsets true to the file.
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string error;
    std::optional<Json> parsed = parseJson(text, &error);
    EXPECT_TRUE(parsed) << path << ": " << error;
    // The failed expectation does not end the test. The null node returned makes any later check
    // report that the schema is not an object.
    return parsed ? *parsed : Json{};
}

// The document in text once it is found to be JSON that follows schema; the test fails where it
// is not, its message beginning with what.
inline Json checkedDocument(const std::string& text, const Json& schema,
                            const std::string& what = "") {
    const std::string about = what.empty() ? "" : what + ": ";
    std::string error;
    std::optional<Json> doc = parseJson(text, &error);
    EXPECT_TRUE(doc) << about << error;
    if (!doc) return {};
    std::vector<std::string> errors = schemaErrors(schema, *doc);
    EXPECT_TRUE(errors.empty()) << about << errors.size()
                                << " violations; the first: " << (errors.empty() ? "" : errors[0]);
    // Returned even when it breaks the schema, so the test can go on to look at its contents.
    return *doc;
}

}  // namespace kvt::test
