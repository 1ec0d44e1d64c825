/*
 * Turns Markdown text into an HTML page and packs the page with its images into one MIME message.
 * markdownToHtml splits the text into lines; BlockWriter recognises the blocks, calls itself for
 * list items and hands running text to InlineWriter. Both writers fill the same Html, which
 * gathers links, anchors, figures and the title on the way, so brokenLinks makes sense only on a
 * finished result. pageDocument then adds the head and the style sheet, and mhtmlDocument encodes
 * page and images. The parsing helpers pass views into the caller's text, which must outlive the
 * call.
 */
#include "host/tools/explanation_page.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "core/platform/mhtml.h"

namespace kvt::page {
namespace {

using Lines = std::vector<std::string_view>;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// An empty line counts as blank too, since all_of holds for an empty range; list() relies on this
// for the empty views it stores in place of blank lines.
bool isBlankLine(std::string_view line) {
    return std::all_of(line.begin(), line.end(), isBlank);
}

// Narrows the view and copies nothing, so the result is valid only as long as the text behind s.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trimmedLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

// substr clamps the length, so an s shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Leading spaces, a tab counting as four.
int indentOf(std::string_view line) {
    int n = 0;
    for (char c : line) {
        if (c == ' ')
            ++n;
        else if (c == '\t')
            n += 4;
        else
            break;
    }
    return n;
}

// Takes off up to n columns of indent and stops early at the first character that is not blank. A
// tab counts four and goes as a whole, even when fewer columns were left to remove.
std::string_view withoutIndent(std::string_view line, int n) {
    while (n > 0 && !line.empty() && isBlank(line.front())) {
        n -= line.front() == '\t' ? 4 : 1;
        line.remove_prefix(1);
    }
    return line;
}

// Lines come without their "\n" or "\r\n". A break at the very end opens no further line:
// "a\n\nb\n" gives "a", "" and "b".
Lines splitLines(std::string_view text) {
    Lines lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

// The code point that starts at text[i] and its length; a stray byte reads as itself.
std::pair<std::uint32_t, std::size_t> codePointAt(std::string_view text, std::size_t i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would fail the range tests on
    // the lead byte.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text falls back to one byte, so the loop below cannot
    // read past the end.
    if (i + n > text.size()) n = 1;
    if (n == 1) return {c, 1};
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. Each following byte then adds six bits.
    std::uint32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (byte(i + k) & 0x3F);
    return {cp, n};
}

// Steps back over the continuation bytes (10xxxxxx) and then onto the lead byte before them. Empty
// text gives 0, which is neither wide nor a letter.
std::uint32_t lastCodePoint(std::string_view text) {
    std::size_t i = text.size();
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) --i;
    if (i > 0) --i;
    return text.empty() ? 0 : codePointAt(text, i).first;
}

// Characters that take two columns (CJK ideographs, kana, full-width forms and punctuation):
// lines of Chinese text join without a space between them.
bool isWide(std::uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) ||
           (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Columns the text takes in a monospace font: two for a wide character.
double displayWidth(std::string_view text) {
    double w = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, n] = codePointAt(text, i);
        w += isWide(cp) ? 2 : 1;
        i += n;
    }
    return w;
}

// The longest run of Latin letters, digits and signs without a blank.
double longestLatinWord(std::string_view text) {
    double longest = 0, run = 0;
    for (char c : text) {
        // A blank or a byte of a multi-byte character ends the run, so "用close_price值" gives 11,
        // the length of the field name between the two ideographs.
        run = static_cast<unsigned char>(c) < 0x80 && !isBlank(c) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Punctuation and symbols that a heading's anchor drops.
bool isPunctuation(std::uint32_t cp) {
    if (cp < 0x80) {
        bool alnum =
            (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
        // Space, '-' and '_' are spared: headingAnchor turns the space into '-' and copies the
        // other two.
        return !alnum && cp != ' ' && cp != '-' && cp != '_';
    }
    return (cp >= 0x00A0 && cp <= 0x00BF) || cp == 0x00D7 || cp == 0x00F7 ||
           (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x2190 && cp <= 0x2BFF) ||
           (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20) ||
           (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65);
}

// ---- Inline text ----------------------------------------------------------------------------

bool isAsciiPunctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// Zero when another character stands at i or i is the end of t, so callers may ask without
// checking first.
std::size_t runLength(std::string_view t, std::size_t i, char c) {
    std::size_t n = 0;
    while (i + n < t.size() && t[i + n] == c) ++n;
    return n;
}

// Where the code span opened by the backtick run at i closes (the start of the closing run of
// the same length), npos when it does not.
std::size_t codeSpanClose(std::string_view t, std::size_t i) {
    // Runs are compared whole: in "``a`b``" the single backtick at 3 is stepped over and the
    // result is 5. Testing backtick by backtick would close the span inside a longer run.
    std::size_t r = runLength(t, i, '`');
    for (std::size_t j = i + r; j < t.size();) {
        if (t[j] != '`') {
            ++j;
            continue;
        }
        std::size_t k = runLength(t, j, '`');
        if (k == r) return j;
        j += k;
    }
    return std::string_view::npos;
}

// The next position after what starts at i when it is a code span or an escape, else i + 1.
std::size_t skipUnit(std::string_view t, std::size_t i) {
    // The character after a backslash is passed over unseen, so an escaped bracket or asterisk
    // neither opens nor closes anything in the searches built on this.
    if (t[i] == '\\' && i + 1 < t.size()) return i + 2;
    if (t[i] == '`') {
        std::size_t r = runLength(t, i, '`');
        std::size_t close = codeSpanClose(t, i);
        // An unclosed run is skipped as a whole, as code() writes it out literally as a whole.
        return close == std::string_view::npos ? i + r : close + r;
    }
    return i + 1;
}

// Expects '[' at open, which brings the depth to 1. Inner pairs are counted, so "[a [b] c]" closes
// at the last bracket, while brackets in code spans or after a backslash are skipped.
std::size_t closingBracket(std::string_view t, std::size_t open) {
    int depth = 0;
    for (std::size_t j = open; j < t.size(); j = skipUnit(t, j)) {
        if (t[j] == '[') ++depth;
        if (t[j] == ']' && --depth == 0) return j;
    }
    return std::string_view::npos;
}

// The run of exactly r asterisks that closes an emphasis opened before `from`.
std::size_t closingEmphasis(std::string_view t, std::size_t from, std::size_t r) {
    for (std::size_t j = from; j < t.size();) {
        if (t[j] != '*') {
            j = skipUnit(t, j);
            continue;
        }
        std::size_t k = runLength(t, j, '*');
        // The length must match exactly, so the "**" inside "*a **b** c*" does not end the single
        // emphasis. A run after a blank cannot close, nor can one directly at the start, which
        // would leave the emphasis empty.
        if (k == r && j > from && !isBlank(t[j - 1])) return j;
        j += k;
    }
    return std::string_view::npos;
}

// An English gloss inside Chinese text: a parenthesised emphasis with more Latin letters than
// Chinese characters.
bool isEnglishGloss(std::string_view text) {
    // The size check comes first because front() and back() need a character, and a lone
    // parenthesis must not count as both ends.
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
    int latin = 0, wide = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, n] = codePointAt(text, i);
        latin += (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
        wide += isWide(cp);
        i += n;
    }
    return latin > wide;
}

// Renders the inline marks of one piece of text. write() dispatches on the current character;
// code(), link() and emphasis() each append to out and return the position to go on from, which is
// beyond i, so the loop ends. Link text and emphasis go through write() again, which is how marks
// nest. The Html is held by reference and receives the link targets.
class InlineWriter {
public:
    InlineWriter(Html& html, EnglishGlosses glosses) : m_html(html), m_glosses(glosses) {}

    std::string write(std::string_view t) {
        std::string out;
        for (std::size_t i = 0; i < t.size();) {
            char c = t[i];
            // A backslash before anything but ASCII punctuation stays in the text as a backslash,
            // as in "C:\dir".
            if (c == '\\' && i + 1 < t.size() && isAsciiPunctuation(t[i + 1])) {
                out += escapedHtml(t.substr(i + 1, 1));
                i += 2;
            } else if (c == '`') {
                i = code(t, i, out);
            } else if (c == '[') {
                i = link(t, i, out);
            } else if (c == '*') {
                i = emphasis(t, i, out);
            } else {
                // Going byte by byte is enough here: the marks tested above are ASCII, and no byte
                // of a multi-byte UTF-8 character has such a value.
                out += escapedHtml(t.substr(i, 1));
                ++i;
            }
        }
        return out;
    }

private:
    std::size_t code(std::string_view t, std::size_t i, std::string& out) {
        std::size_t r = runLength(t, i, '`');
        std::size_t close = codeSpanClose(t, i);
        if (close == std::string_view::npos) {
            // The whole run is written at once. Going on after its first backtick would test the
            // rest as a shorter run, which might find a partner further on.
            out += std::string(r, '`');
            return i + r;
        }
        std::string_view code = t.substr(i + r, close - i - r);
        // One space on each side is padding that lets code begin or end with a backtick: "`` ` ``"
        // shows a single backtick. Code made of blanks alone keeps them.
        if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' && !isBlankLine(code))
            code = code.substr(1, code.size() - 2);
        out += "<code>" + escapedHtml(code) + "</code>";
        return close + r;
    }

    std::size_t link(std::string_view t, std::size_t i, std::string& out) {
        std::size_t close = closingBracket(t, i);
        if (close != std::string_view::npos && close + 1 < t.size() && t[close + 1] == '(') {
            // The target ends at the first ')', so a target cannot itself contain one.
            std::size_t paren = t.find(')', close + 2);
            if (paren != std::string_view::npos) {
                std::string_view target = trimmed(t.substr(close + 2, paren - close - 2));
                // Targets within the page are noted without their '#', the form in which heading()
                // stores anchors, so that brokenLinks can compare the two directly.
                if (startsWith(target, "#")) m_html.links.emplace_back(target.substr(1));
                out += "<a href=\"" + escapedHtml(target) + "\">" +
                       write(t.substr(i + 1, close - i - 1)) + "</a>";
                return paren + 1;
            }
        }
        // Not a complete link: the bracket is plain text, and the scan resumes right behind it so
        // that marks after it still count.
        out += '[';
        return i + 1;
    }

    std::size_t emphasis(std::string_view t, std::size_t i, std::string& out) {
        std::size_t r = runLength(t, i, '*');
        // An opening run has at most three asterisks and text directly behind it; "2 * 3" fails
        // the test and keeps its asterisk.
        if (r <= 3 && i + r < t.size() && !isBlank(t[i + r])) {
            std::size_t close = closingEmphasis(t, i + r, r);
            if (close != std::string_view::npos && r == 1 && m_glosses == EnglishGlosses::Omit &&
                isEnglishGloss(t.substr(i + 1, close - i - 1))) {
                // The blank before it goes, and the one after it when Chinese text is left.
                while (!out.empty() && out.back() == ' ') out.pop_back();
                // For "均线 *(moving average)* 是" the blanks on both sides go and "均线是" is left.
                // After a Latin word the following blank stays, as it still separates two words.
                std::size_t next = close + 1;
                if (out.empty() || isWide(lastCodePoint(out)))
                    while (next < t.size() && isBlank(t[next])) ++next;
                return next;
            }
            if (close != std::string_view::npos) {
                // The inner text gets its own pass, so links, code and emphasis of another length
                // work inside this one.
                std::string inner = write(t.substr(i + r, close - i - r));
                if (r == 1) out += "<em>" + inner + "</em>";
                if (r == 2) out += "<strong>" + inner + "</strong>";
                if (r == 3) out += "<strong><em>" + inner + "</em></strong>";
                return close + r;
            }
        }
        out += std::string(r, '*');
        return i + r;
    }

    Html& m_html;
    EnglishGlosses m_glosses;
};

// The text of rendered inline HTML, as a heading's anchor is made from it.
std::string textOf(std::string_view html) {
    std::string out;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '<') {
            // Jumps to the end of the tag; the loop's own step then moves past the '>'. A tag
            // without an end stops the scan.
            std::size_t close = html.find('>', i);
            if (close == std::string_view::npos) break;
            i = close;
            continue;
        }
        if (html[i] == '&') {
            // Undoes the escaping one entity at a time, so anchors, titles and column widths are
            // taken from "a & b" and not from "a &amp; b". Any other entity is copied as it
            // stands.
            static const std::pair<std::string_view, char> entities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
            bool done = false;
            for (const auto& [entity, c] : entities) {
                if (startsWith(html.substr(i), entity)) {
                    out += c;
                    i += entity.size() - 1;
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        out += html[i];
    }
    return out;
}

// ---- Blocks ---------------------------------------------------------------------------------

struct ListMarker {
    bool found = false;
    bool ordered = false;
    char bullet = 0;               // '-', '*' or '+'; the delimiter '.' or ')' of an ordered item
    int start = 1;                 // the number of an ordered item
    int contentIndent = 0;         // the column where the item's text starts
    std::size_t contentStart = 0;  // where the text starts in the marker's line
};

// Reads a bullet or a number with '.' or ')' at the start of a line. For "  12. text" the marker
// is 3 wide with one space behind it, so contentIndent is 2 + 3 + 1 = 6 and start is 12. On
// failure found stays false, though other fields may already be set.
ListMarker listMarker(std::string_view line) {
    ListMarker m;
    int indent = indentOf(line);
    if (indent > 3) return m;
    std::string_view rest = trimmedLeft(line);
    std::size_t width = 0;
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+')) {
        m.bullet = rest[0];
        width = 1;
    } else {
        std::size_t digits = 0;
        // Nine digits at most keep std::stoi below within the range of int.
        while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        if (digits == 0 || digits >= rest.size() || (rest[digits] != '.' && rest[digits] != ')'))
            return m;
        m.ordered = true;
        m.bullet = rest[digits];
        m.start = std::stoi(std::string(rest.substr(0, digits)));
        width = digits + 1;
    }
    // The marker needs a blank or the end of the line behind it; this keeps "-5", "**bold**" and
    // "3.14" out of the lists.
    if (width < rest.size() && !isBlank(rest[width])) return m;
    std::size_t spaces = 0;
    while (width + spaces < rest.size() && rest[width + spaces] == ' ' && spaces < 4) ++spaces;
    if (spaces == 0 || spaces == 4) spaces = 1;  // an empty item, or code in the item
    m.found = true;
    m.contentIndent = indent + static_cast<int>(width + spaces);
    // An empty item has no blank after its marker, yet spaces is 1. The minimum keeps the start
    // within the line, where substr would otherwise throw.
    m.contentStart = std::min(line.size(), line.size() - rest.size() + width + spaces);
    return m;
}

bool isFence(std::string_view line) {
    return indentOf(line) <= 3 &&
           (startsWith(trimmedLeft(line), "```") || startsWith(trimmedLeft(line), "~~~"));
}

int headingLevel(std::string_view line) {
    if (indentOf(line) > 3) return 0;
    std::string_view t = trimmedLeft(line);
    std::size_t n = runLength(t, 0, '#');
    // One to six '#' followed by a blank or the end of the line: "## Use" is level 2, while "#tag"
    // gives 0 and stays text.
    if (n == 0 || n > 6 || (n < t.size() && !isBlank(t[n]))) return 0;
    return static_cast<int>(n);
}

bool isTableRow(std::string_view line) {
    return startsWith(trimmedLeft(line), "|");
}

std::vector<std::string_view> tableCells(std::string_view line) {
    std::string_view t = trimmed(line);
    if (startsWith(t, "|")) t.remove_prefix(1);
    // The outer pipes are borders, not separators, and would each add an empty cell. A last pipe
    // behind a backslash belongs to the cell and stays.
    if (!t.empty() && t.back() == '|' && (t.size() < 2 || t[t.size() - 2] != '\\'))
        t.remove_suffix(1);
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= t.size(); ++i) {
        // Passes over the escaped character, so "a | b\| c" has two cells, "a" and "b\| c". The
        // backslash is still in the cell; table() removes it.
        if (i < t.size() && t[i] == '\\') {
            ++i;
            continue;
        }
        // The loop runs up to and including the end of t, where the last cell is closed, since no
        // pipe follows it.
        if (i == t.size() || t[i] == '|') {
            cells.push_back(trimmed(t.substr(start, i - start)));
            start = i + 1;
        }
    }
    return cells;
}

enum class Align { None, Left, Centre, Right };

// The alignment row under a table's head ("|---|:--:|"); empty when the line is none.
std::vector<Align> alignmentRow(std::string_view line) {
    if (!isTableRow(line)) return {};
    std::vector<Align> out;
    for (std::string_view cell : tableCells(line)) {
        bool left = startsWith(cell, ":"), right = !cell.empty() && cell.back() == ':';
        std::string_view dashes = cell.substr(left ? 1 : 0);
        if (right && !dashes.empty()) dashes.remove_suffix(1);
        // A single cell without dashes, or with anything besides them, refuses the whole row; the
        // line above it is then no table head. "::" and ":" fail here as well.
        if (dashes.empty() || dashes.find_first_not_of('-') != std::string_view::npos) return {};
        out.push_back(left && right ? Align::Centre
                      : left        ? Align::Left
                      : right       ? Align::Right
                                    : Align::None);
    }
    return out;
}

struct Figure {
    std::string name, caption;
};

// "<!-- figure NAME caption -->" on a line of its own.
bool figureMarker(std::string_view line, Figure& figure) {
    std::string_view t = trimmed(line);
    // Seven characters are "<!--" and "-->" without overlap. A shorter text such as "<!-->" would
    // make the subtraction below wrap around.
    if (!startsWith(t, "<!--") || t.size() < 7 || t.substr(t.size() - 3) != "-->") return false;
    t = trimmed(t.substr(4, t.size() - 7));
    if (!startsWith(t, "figure ")) return false;
    t = trimmed(t.substr(7));
    std::size_t space = t.find(' ');
    // The name ends at the first space and the rest is the caption: "figure macd The two lines"
    // gives "macd" and "The two lines". Without a space, substr takes everything as the name.
    figure.name = std::string(t.substr(0, space));
    figure.caption = space == std::string_view::npos ? "" : std::string(trimmed(t.substr(space)));
    return !figure.name.empty();
}

// Tells paragraph() and list() where running text must stop. A line with a leading pipe ends a
// paragraph even when no alignment row follows it.
bool startsBlock(std::string_view line) {
    return headingLevel(line) > 0 || isFence(line) || listMarker(line).found || isTableRow(line) ||
           startsWith(trimmedLeft(line), "<!--");
}

// Writes the blocks of a page. write() picks the kind of block from its first line; fence(),
// table(), list() and paragraph() consume their lines and return the index of the next one. One
// writer serves the whole page, nested list items included, because the set of used anchors lives
// in it.
class BlockWriter {
public:
    BlockWriter(Html& html, const std::vector<FigureSize>& sizes, EnglishGlosses glosses)
        : m_html(html), m_inline(html, glosses), m_sizes(sizes), m_glosses(glosses) {}

    // The blocks of lines. In a tight list item, the first paragraph is written without <p>.
    std::string write(const Lines& lines, bool tight = false) {
        std::string out;
        std::size_t i = 0;
        while (i < lines.size()) {
            // Only the first block written can be tight; a later paragraph in the same item needs
            // its <p> to stand apart.
            if (!out.empty()) tight = false;
            std::string_view line = lines[i];
            Figure figure;
            if (isBlankLine(line)) {
                ++i;
            } else if (isFence(line)) {
                i = fence(lines, i, out);
            } else if (int level = headingLevel(line)) {
                heading(level, line, out);
                // The order of these tests matters: a figure marker is a comment as well and has
                // to be tried before comments are skipped, and paragraph() takes whatever nothing
                // else claimed.
                ++i;
            } else if (figureMarker(line, figure)) {
                figureBlock(figure, out);
                ++i;
            } else if (startsWith(trimmedLeft(line), "<!--")) {
                while (i < lines.size() && lines[i].find("-->") == std::string_view::npos) ++i;
                // Steps over the line with the "-->", including any text behind it. A comment that
                // is not closed runs to the end of these lines.
                ++i;
            } else if (isTableRow(line) && i + 1 < lines.size() &&
                       !alignmentRow(lines[i + 1]).empty()) {
                i = table(lines, i, out);
            } else if (listMarker(line).found) {
                i = list(lines, i, out);
            } else {
                i = paragraph(lines, i, tight, out);
            }
        }
        return out;
    }

private:
    std::size_t fence(const Lines& lines, std::size_t i, std::string& out) {
        int indent = indentOf(lines[i]);
        std::string_view open = trimmedLeft(lines[i]);
        // The closing line needs the same character, at least as many times and with nothing
        // behind it. A block opened with four backticks can therefore show a line of three.
        // Without a closing line the code runs to the end of the lines given.
        std::size_t length = runLength(open, 0, open[0]);
        std::string code;
        for (++i; i < lines.size(); ++i) {
            std::string_view t = trimmedLeft(lines[i]);
            if (indentOf(lines[i]) <= 3 && runLength(t, 0, open[0]) >= length &&
                isBlankLine(t.substr(runLength(t, 0, open[0])))) {
                ++i;
                break;
            }
            if (!code.empty()) code += '\n';
            // Code loses no more than the indent of its opening line, so its inner indentation
            // survives.
            code += escapedHtml(withoutIndent(lines[i], indent));
        }
        // In a cell of its own: the view gives a cell padding and a background as one piece,
        // where a <pre> alone breaks into a block per line.
        out +=
            "<table class=\"code\" width=\"100%\" border=\"0\" cellspacing=\"0\" "
            "cellpadding=\"6\"><tr><td><pre>" +
            code + "</pre></td></tr></table>\n";
        return i;
    }

    void heading(int level, std::string_view line, std::string& out) {
        // Drops the opening '#' run, then a closing one: "## Use ##" leaves "Use".
        std::string_view text = trimmed(trimmedLeft(line).substr(static_cast<std::size_t>(level)));
        while (!text.empty() && text.back() == '#') text.remove_suffix(1);
        std::string inner = m_inline.write(trimmed(text));
        // Made from the rendered text, so emphasis marks and link targets do not enter the anchor,
        // nor do glosses that were left out.
        std::string anchor = headingAnchor(textOf(inner));
        std::string unique = anchor;
        // Repeated headings get "use", "use-1", "use-2" in page order. A link to the plain anchor
        // therefore leads to the first of them, and inserting a heading of the same text earlier
        // shifts the numbers.
        for (int n = 1; m_anchorsTaken.count(unique); ++n)
            unique = anchor + "-" + std::to_string(n);
        m_anchorsTaken.insert(unique);
        m_html.anchors.push_back(unique);
        // The first heading of any level names the page; later ones leave the title alone.
        if (m_html.title.empty()) m_html.title = textOf(inner);
        std::string h = "h" + std::to_string(level);
        out += "<" + h + " id=\"" + escapedHtml(unique) + "\"><a name=\"" + escapedHtml(unique) +
               "\">" + inner + "</a></" + h + ">\n";
    }

    void figureBlock(const Figure& figure, std::string& out) {
        m_html.figures.push_back({figure.name, figure.caption});
        std::string size;
        // A figure without an entry in the sizes is written without width and height. If a name is
        // listed twice, the later entry counts.
        for (const FigureSize& s : m_sizes)
            if (s.name == figure.name)
                size = " width=\"" + std::to_string(s.width) + "\" height=\"" +
                       std::to_string(s.height) + "\"";
        // The image is referred to by content id, so it shows only if the message carries a part
        // with this same id. The caption is escaped as plain text for alt, while the line below
        // the image renders its inline marks.
        out += "<p class=\"figure\" align=\"center\"><img src=\"cid:" +
               escapedHtml(figureContentId(figure.name)) + "\"" + size + " alt=\"" +
               escapedHtml(figure.caption) + "\"></p>\n";
        if (!figure.caption.empty())
            out += "<p class=\"caption\" align=\"center\">" + m_inline.write(figure.caption) +
                   "</p>\n";
    }

    std::size_t table(const Lines& lines, std::size_t i, std::string& out) {
        // The alignment row fixes the number of columns. write() has already checked that it is
        // one, so there is at least one column here.
        std::vector<Align> align = alignmentRow(lines[i + 1]);
        // The column of English names is a gloss too.
        std::vector<bool> kept(align.size(), true);
        if (m_glosses == EnglishGlosses::Omit) {
            std::vector<std::string_view> head = tableCells(lines[i]);
            for (std::size_t c = 0; c < head.size() && c < kept.size(); ++c)
                kept[c] = head[c] != "English";
        }
        // Each row as the head's number of cells, written.
        std::vector<std::vector<std::string>> rows;
        // Always takes the head row, so rows[0] exists below. The alignment row is let through by
        // its index and skipped inside; the first later line without a leading pipe ends the
        // table.
        for (std::size_t k = i; k < lines.size() && (k == i + 1 || isTableRow(lines[k])); ++k) {
            if (k == i + 1) continue;  // the alignment row
            std::vector<std::string_view> cells = tableCells(lines[k]);
            // Short rows are filled with empty cells and surplus cells are cut, so that every row
            // can be indexed by the same columns as align and kept.
            cells.resize(align.size());
            std::vector<std::string> written;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (!kept[c]) continue;
                // "\|" is a pipe inside a cell, inside code too.
                std::string cell(cells[c]);
                // Done before the inline pass because a backslash inside a code span would
                // otherwise be shown. After erasing, at points to the pipe itself, and the search
                // goes on behind it.
                for (std::size_t at = cell.find("\\|"); at != std::string::npos;
                     at = cell.find("\\|", at + 1))
                    cell.erase(at, 1);
                written.push_back(m_inline.write(cell));
            }
            rows.push_back(std::move(written));
        }
        std::vector<Align> keptAlign;
        for (std::size_t c = 0; c < align.size(); ++c)
            if (kept[c]) keptAlign.push_back(align[c]);
        // From here on align has the dropped columns removed, matching the written rows index by
        // index.
        align = std::move(keptAlign);
        const std::vector<int> widths = columnWidths(rows);
        auto row = [&](const std::vector<std::string>& cells, bool head) {
            std::string r = "<tr>";
            const char* tag = head ? "th" : "td";
            for (std::size_t c = 0; c < cells.size(); ++c) {
                std::string attributes = align[c] == Align::Centre  ? " align=\"center\""
                                         : align[c] == Align::Right ? " align=\"right\""
                                                                    : "";
                if (head) attributes += " width=\"" + std::to_string(widths[c]) + "%\"";
                r += std::string("<") + tag + attributes + ">" + cells[c] + "</" + tag + ">";
            }
            return r + "</tr>\n";
        };
        out +=
            "<table class=\"grid\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
            "width=\"100%\">\n<thead>" +
            row(rows[0], true) + "</thead>\n<tbody>\n";
        for (std::size_t r = 1; r < rows.size(); ++r) out += row(rows[r], false);
        out += "</tbody></table>\n";
        // rows holds the head and the body, and the alignment row makes one more line: a head with
        // three body rows has 4 rows and ends at i + 5.
        return i + rows.size() + 1;
    }

    // Shares of the table's width in per cent, for a table of about 110 character columns (the
    // page in a results window): a column of short labels gets the room for its longest label,
    // the others share the rest by their mean length, each at least as wide as its longest
    // Latin word (a field name, which does not break). So no label wraps, and the long
    // explanations get the room.
    static std::vector<int> columnWidths(const std::vector<std::vector<std::string>>& rows) {
        constexpr double tableColumns = 110, shortLabel = 24, padding = 2, codeWidth = 1.2;
        const std::size_t n = rows.empty() ? 0 : rows[0].size();
        std::vector<double> share(n, 0), mean(n, 0), least(n, 0);
        std::vector<bool> isShort(n, false);
        double fixed = 0, means = 0;
        // Measures each column on its visible text, head included. A label column of at most 8
        // columns beside one long column gets (8 + 2) / 110, about 9 %, and the long column the
        // remaining 91 %.
        for (std::size_t c = 0; c < n; ++c) {
            double total = 0, longest = 0, word = 0;
            for (const auto& r : rows) {
                std::string text = textOf(r[c]);
                double w = displayWidth(text);
                total += w;
                longest = std::max(longest, w);
                word = std::max(word, longestLatinWord(text));
            }
            // The floor of 4 keeps a nearly empty column from shrinking to nothing beside a full
            // one.
            mean[c] = std::max(total / static_cast<double>(rows.size()), 4.0);
            least[c] = (word * codeWidth + padding) / tableColumns;
            isShort[c] = longest <= shortLabel;
            if (isShort[c]) {
                share[c] = (std::max(longest, 4.0) + padding) / tableColumns;
                fixed += share[c];
            } else {
                means += mean[c];
            }
        }
        // Short columns keep at most 70 % beside long ones; alone, they share the whole width.
        const double shortTotal = means > 0 ? std::min(fixed, 0.7) : 1.0;
        const double room = 1.0 - shortTotal;
        double longTotal = 0, above = 0;
        for (std::size_t c = 0; c < n; ++c) {
            if (isShort[c]) {
                // With short columns alone the shares are stretched to the full width: longest
                // labels of 8 and 18 give 10/110 and 20/110, hence 33 % and 67 %. fixed cannot be
                // zero here, as this very column added to it.
                share[c] *= shortTotal / fixed;
                continue;
            }
            // A proportional share by mean length, raised to the column's least width where that
            // is larger. Raising can push the sum beyond the room, which the step after the loop
            // corrects.
            share[c] = std::max(room * mean[c] / means, least[c]);
            longTotal += share[c];
            above += share[c] - least[c];
        }
        // The columns widened to their words take the room from the others' share above theirs.
        if (longTotal > room && above > 0) {
            // Example with room 0.8: shares 0.6 and 0.3 with least widths 0.1 and 0.3 exceed it by
            // 0.1, and 0.5 lies above the least. keep is 0.8, the first column falls to 0.5 and
            // the sum is 0.8 again. When the least widths alone exceed the room, keep is 0 and the
            // columns stay at them.
            const double keep = std::max(0.0, 1.0 - (longTotal - room) / above);
            for (std::size_t c = 0; c < n; ++c)
                if (!isShort[c]) share[c] = least[c] + (share[c] - least[c]) * keep;
        }
        std::vector<int> out;
        // Each share is rounded by itself, so the percentages may add up to slightly more or less
        // than 100.
        for (double s : share) out.push_back(static_cast<int>(std::lround(s * 100)));
        return out;
    }

    // Collects the items first and writes them afterwards, because one blank line found late
    // decides whether all items of the list get paragraphs.
    std::size_t list(const Lines& lines, std::size_t i, std::string& out) {
        const ListMarker first = listMarker(lines[i]);
        std::vector<Lines> items;
        bool loose = false;
        while (i < lines.size()) {
            ListMarker m = listMarker(lines[i]);
            // Another bullet character, another delimiter or a change between bullets and numbers
            // ends this list; write() then starts a new one at the same line.
            if (!m.found || m.ordered != first.ordered || m.bullet != first.bullet) break;
            Lines item{lines[i].substr(m.contentStart)};
            bool blankSeen = false;
            for (++i; i < lines.size(); ++i) {
                std::string_view line = lines[i];
                if (isBlankLine(line)) {
                    item.emplace_back();
                    blankSeen = true;
                } else if (indentOf(line) >= m.contentIndent) {
                    // Lines of the item lose its indent and are parsed again as blocks of their
                    // own. From "- a" and "  - b" the item becomes "a" and "- b", which the nested
                    // write() turns into an inner list.
                    item.push_back(withoutIndent(line, m.contentIndent));
                } else if (!blankSeen && !startsBlock(line) && !isBlankLine(item.back())) {
                    item.push_back(trimmedLeft(line));  // a paragraph continued lazily
                } else {
                    // A line that is neither indented nor a lazy continuation ends the item. The
                    // outer loop checks whether it starts the next item or lies outside the list.
                    break;
                }
            }
            std::size_t blanksAtEnd = 0;
            // Trailing blank lines belong to the gap after the item. They are removed before the
            // test for blanks inside it and counted for the test that follows.
            while (!item.empty() && isBlankLine(item.back())) {
                item.pop_back();
                ++blanksAtEnd;
            }
            if (std::any_of(item.begin(), item.end(), isBlankLine)) loose = true;
            // Blank lines after an item matter only if another item follows; those after the last
            // one merely end the list.
            if (blanksAtEnd > 0 && i < lines.size() && listMarker(lines[i]).found) loose = true;
            items.push_back(std::move(item));
        }
        std::string tag = first.ordered ? "ol" : "ul";
        out += "<" + tag;
        if (first.ordered && first.start != 1)
            out += " start=\"" + std::to_string(first.start) + "\"";
        out += ">\n";
        for (const Lines& item : items) out += "<li>" + write(item, !loose) + "</li>\n";
        out += "</" + tag + ">\n";
        return i;
    }

    std::size_t paragraph(const Lines& lines, std::size_t i, bool tight, std::string& out) {
        // The first line is taken without asking startsBlock, so a row with a leading pipe but no
        // alignment row still becomes text and write() moves forward.
        std::string text(trimmed(lines[i]));
        for (++i; i < lines.size() && !isBlankLine(lines[i]) && !startsBlock(lines[i]); ++i) {
            std::string_view next = trimmed(lines[i]);
            // Chinese lines join without a space, as a browser joins them; so does a line
            // that ends or begins with Chinese punctuation, which has its own space.
            std::uint32_t before = lastCodePoint(text), after = codePointAt(next, 0).first;
            bool join = (isWide(before) && isWide(after)) ||
                        (isWide(before) && isPunctuation(before)) ||
                        (isWide(after) && isPunctuation(after));
            // "均线" and "金叉" on two lines join directly, and so do "，" and "MACD". "MACD" followed
            // by "是" gets a space, since only one side is wide and neither is punctuation.
            if (!join) text += ' ';
            text += next;
        }
        std::string html = m_inline.write(text);
        // A paragraph that is one emphasis from end to end is an aside (the English notes).
        bool aside = startsWith(html, "<em>") && html.size() > 9 &&
                     html.substr(html.size() - 5) == "</em>" &&
                     html.find("<em>", 4) == std::string::npos;
        // The text may have rendered to nothing, as when it was a single omitted gloss; an empty
        // <p> would leave a gap. The lines count as consumed all the same.
        if (html.empty() ||
            (aside && m_glosses == EnglishGlosses::Omit && startsWith(textOf(html), "English:")))
            return i;
        if (aside)
            out += "<p class=\"aside\">" + html + "</p>\n";
        else if (tight)
            out += html + "\n";
        else
            out += "<p>" + html + "</p>\n";
        return i;
    }

    // References, not copies: the Html and the list of sizes must outlive the writer, as they do
    // in markdownToHtml.
    Html& m_html;
    InlineWriter m_inline;
    const std::vector<FigureSize>& m_sizes;
    EnglishGlosses m_glosses;
    std::set<std::string> m_anchorsTaken;
};

// The page's style sheet, within what the results window's HTML view understands. The CJK
// families come first so that Chinese text never falls back to a Latin font's substitute, and
// the code font is one whose CJK glyphs are twice the Latin advance, for the report's columns.
constexpr std::string_view styleSheet = R"(
body { font-family: "Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei",
       "Microsoft YaHei", "PingFang SC", sans-serif; font-size: 10pt; color: #1f2328;
       background-color: #ffffff; }
h1 { font-size: 17pt; color: #0b3d91; margin-top: 4px; margin-bottom: 10px; }
h2 { font-size: 13pt; color: #0b3d91; margin-top: 20px; margin-bottom: 6px; }
h3 { font-size: 11pt; color: #0b3d91; margin-top: 14px; margin-bottom: 4px; }
p { margin-top: 4px; margin-bottom: 6px; line-height: 140%; }
li { line-height: 140%; }
a { color: #1a5fb4; text-decoration: none; }
code { font-family: "WenQuanYi Zen Hei Mono", "Noto Sans Mono CJK SC", "Sarasa Mono SC",
       "DejaVu Sans Mono", monospace; color: #7a2e0e; }
pre { font-family: "WenQuanYi Zen Hei Mono", "Noto Sans Mono CJK SC", "Sarasa Mono SC",
      "DejaVu Sans Mono", monospace; font-size: 9pt; margin: 0px; }
table.code { background-color: #f5f6f8; margin-top: 6px; margin-bottom: 8px; }
table.grid { border-collapse: collapse; border-color: #c9d1d9; border-style: solid;
             margin-top: 6px; margin-bottom: 10px; }
th { background-color: #e8eef6; color: #0b3d91; font-weight: bold; }
td { vertical-align: top; }
.aside { color: #6e7781; font-size: 9pt; }
.caption { color: #57606a; font-size: 9pt; }
)";

}  // namespace

// "MACD (12, 26)" becomes "macd-12-26". Each space gives its own '-', so "a & b" becomes "a--b".
// Only ASCII letters are lowered, and Chinese characters are kept. Links in the text have to spell
// anchors this way; the suffix for repeated headings is added in heading().
std::string headingAnchor(std::string_view headingText) {
    std::string out;
    for (std::size_t i = 0; i < headingText.size();) {
        auto [cp, n] = codePointAt(headingText, i);
        if (cp >= 'A' && cp <= 'Z')
            out += static_cast<char>(cp - 'A' + 'a');
        else if (cp == ' ')
            out += '-';
        else if (!isPunctuation(cp))
            out += headingText.substr(i, n);
        i += n;
    }
    return out;
}

Html markdownToHtml(std::string_view markdown, const std::vector<FigureSize>& sizes,
                    EnglishGlosses glosses) {
    Html html;
    BlockWriter writer(html, sizes, glosses);
    // The writer holds a reference to html and fills links, anchors, figures and title while
    // write() runs; the returned text becomes the body afterwards.
    html.body = writer.write(splitLines(markdown));
    return html;
}

// Runs over the finished page because a link may point to a heading further down. A target linked
// twice is reported twice, and targets without '#' were not collected.
std::vector<std::string> brokenLinks(const Html& html) {
    std::vector<std::string> broken;
    for (const std::string& link : html.links)
        if (std::find(html.anchors.begin(), html.anchors.end(), link) == html.anchors.end())
            broken.push_back(link);
    return broken;
}

// Builds the id that the page puts behind "cid:". The image part must carry the same string as its
// contentId, so both sides should take it from here.
std::string figureContentId(std::string_view name) {
    return std::string(name) + "@kbacktor";
}

// The title is plain text and is escaped here; the body is already HTML and goes in as it is.
std::string pageDocument(const Html& html) {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           escapedHtml(html.title) + "</title>\n<style>" + std::string(styleSheet) +
           "</style>\n</head>\n<body>\n" + html.body + "</body>\n</html>\n";
}

// Encodes bytes as quoted-printable text with lines of at most 76 characters. The last line is
// returned without a break unless the input ended in one, so the caller adds it.
std::string encodeQuotedPrintable(std::string_view bytes) {
    constexpr std::size_t maxLine = 76;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out, line;
    auto flushSoft = [&] {
        out += line + "=\r\n";
        line.clear();
    };
    // A piece goes onto a line as a whole, so an "=XX" code is not split by a soft break. A line
    // holds up to 75 characters, and the "=" of the break makes 76.
    auto put = [&](std::string_view piece) {
        // Room for the soft break's "=" stays on every line.
        if (line.size() + piece.size() > maxLine - 1) flushSoft();
        line += piece;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        // A blank before a line break or at the end must be written as "=20" or "=09", because
        // mail software may strip blanks at the end of a line.
        bool lineEnds = i + 1 == bytes.size() || bytes[i + 1] == '\n' ||
                        (bytes[i + 1] == '\r' && i + 2 < bytes.size() && bytes[i + 2] == '\n');
        if (c == '\n') {
            // LF and CRLF both come out as CRLF. A CR without an LF behind it is no line break and
            // falls through to be written as "=0D".
            out += line + "\r\n";
            line.clear();
        } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;  // the LF writes the break
        } else if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnds)) {
            put(std::string_view(reinterpret_cast<const char*>(&bytes[i]), 1));
        } else {
            // The two halves of the byte as hex digits: "é" in UTF-8 is C3 A9 and becomes
            // "=C3=A9", and "=" itself becomes "=3D".
            const char code[] = {'=', hex[c >> 4], hex[c & 15]};
            put(std::string_view(code, 3));
        }
    }
    return out + line;
}

// Encodes in lines of 76 characters, or 57 bytes each. Non-empty output ends in exactly one CRLF,
// which mhtmlDocument needs so that the next boundary starts on a new line; empty input gives an
// empty string.
std::string encodeBase64(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes fill 24 bits, read off as four groups of six. Missing bytes at the end stay
        // zero in the group and show as '=': the single byte "M" gives "TQ==".
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]))
                              << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
        column += 4;
        if (column == 76) {
            out += "\r\n";
            column = 0;
        }
    }
    // A last line of exactly 76 characters already has its break; a second one would add an empty
    // line.
    if (column > 0) out += "\r\n";
    return out;
}

std::string mhtmlDocument(std::string_view title, std::string_view pageHtml,
                          const std::vector<ImagePart>& images) {
    // Neither quoted-printable ("=" is always encoded) nor base64 (no "_") can hold it.
    const std::string boundary = "----=_NextPart_kbacktor_page";
    std::string subject = encodeBase64(title);
    // encodeBase64 breaks its output into lines, while the encoded word in the Subject header must
    // not contain a line break.
    subject.erase(std::remove(subject.begin(), subject.end(), '\r'), subject.end());
    subject.erase(std::remove(subject.begin(), subject.end(), '\n'), subject.end());
    std::string out = "From: <Saved by make-explanation-page>\r\nSubject: =?utf-8?B?" + subject +
                      "?=\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" +
                      boundary + "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n";
    // The page comes before the images because the first part of a multipart/related message is
    // its root unless the header says otherwise. The CRLF at the end closes the last encoded line
    // ahead of the boundary.
    out += "--" + boundary +
           "\r\nContent-Type: text/html; charset=\"utf-8\"\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n"
           "Content-Location: kbacktor.htm\r\n\r\n" +
           encodeQuotedPrintable(pageHtml) + "\r\n";
    for (const ImagePart& image : images) {
        out += "--" + boundary +
               "\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n";
        // A part can be addressed by location, by content id or by both; an empty one leaves its
        // header out. The page's figures use "cid:", so their images need the content id.
        if (!image.location.empty()) out += "Content-Location: " + image.location + "\r\n";
        if (!image.contentId.empty()) out += "Content-ID: <" + image.contentId + ">\r\n";
        // The empty line separates the headers of the part from its data.
        out += "\r\n" + encodeBase64(image.png);
    }
    // The two dashes after the boundary mark the end of the message; without them a reader would
    // expect another part.
    return out + "--" + boundary + "--\r\n";
}

}  // namespace kvt::page
