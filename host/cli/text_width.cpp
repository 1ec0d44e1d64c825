/*
 * Measures UTF-8 text in terminal columns and lays out rows of cells by that measure. displayWidth
 * steps through the bytes with decode, which returns one code point and how many bytes to skip,
 * and adds the columns that columnsOf finds for it in two constant range tables. columnsText uses
 * displayWidth twice, first for the widest cell of each column and then for the padding, so both
 * passes must measure alike. No state outlives a call.
 */
#include "host/cli/text_width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace kvt::hostapp {
namespace {

struct Range {
    char32_t first, last;
};

// Characters of East Asian width W or F (Unicode 15), merged into ranges.
constexpr Range wideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CD5}, {0x1B000, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Combining marks and zero-width characters: drawn on the character before them.
constexpr Range zeroRanges[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Finds the first range that starts after c; the range before it is the one candidate, so a table
// must be sorted and free of overlaps. For 0x2616 in wideRanges that candidate is 0x2614 to
// 0x2615, and the test against last refuses it.
template <std::size_t N>
bool inRanges(const Range (&ranges)[N], char32_t c) {
    const Range* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                       [](char32_t v, const Range& r) { return v < r.first; });
    return it != std::begin(ranges) && c <= std::prev(it)->last;
}

int columnsOf(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    // Has to come before the wide test, because the two tables overlap: 0x3099 is a combining mark
    // inside the wide range 0x3041 to 0x33FF.
    if (inRanges(zeroRanges, c)) return 0;
    return inRanges(wideRanges, c) ? 2 : 1;
}

// Decodes the sequence at text[i]; its length in n. Invalid sequences are one byte long and
// yield nothing (npos character).
char32_t decode(std::string_view text, std::size_t i, std::size_t& n) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t b = byte(i);
    // Stays 1 on every failing return, so that the caller moves on by one byte and tries again
    // there.
    n = 1;
    if (b < 0x80) return b;
    std::size_t length = 0;
    // 0xC0 and 0xC1 could begin only overlong forms, and bytes above 0xF4 only values past
    // 0x10FFFF; these and stray continuation bytes leave length at 0.
    if (b >= 0xC2 && b <= 0xDF)
        length = 2;
    else if (b >= 0xE0 && b <= 0xEF)
        length = 3;
    else if (b >= 0xF0 && b <= 0xF4)
        length = 4;
    if (length == 0 || i + length > text.size()) return 0xFFFFFFFF;
    // Keeps the payload bits of the lead byte: for E4 BD A0 the mask is 0x0F, and c goes 0x4,
    // 0x13D, 0x4F60.
    char32_t c = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0xFFFFFFFF;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond the code space are not characters.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFFFFFF;
    n = length;
    return c;
}

}  // namespace

std::size_t displayWidth(std::string_view utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t n = 1;
        char32_t c = decode(utf8, i, n);
        width += c == 0xFFFFFFFF ? 1 : static_cast<std::size_t>(columnsOf(c));
        i += n;
    }
    return width;
}

std::string columnsText(const std::vector<std::vector<std::string>>& lines,
                        const std::function<bool(std::size_t column)>& leftAligned) {
    std::vector<std::size_t> widths(lines.empty() ? 0 : lines.front().size(), 0);
    for (const auto& cells : lines)
        for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], displayWidth(cells[i]));
    std::string text;
    for (const auto& cells : lines) {
        std::string line;
        for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
            // Cannot wrap below zero, as widths[i] is the maximum over these same cells.
            std::string pad(widths[i] - displayWidth(cells[i]), ' ');
            line += leftAligned(i) ? cells[i] + pad : pad + cells[i];
            // A line longer than the first gets this gap after its last printed cell too; the
            // trimming below removes it.
            if (i + 1 < cells.size()) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + '\n';
    }
    return text;
}

}  // namespace kvt::hostapp
