/*
 * Checks bytes for well-formed UTF-8 and builds message text on that check: quotedField repeats a
 * field only after isUtf8 has accepted it, and the byte order mark is dropped by moving a view, so
 * no text is copied.
 */
#include "host/data/table_text.h"

namespace kvt::hostdata {

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so these
        // fall through to the refusal, as do F5 and above.
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c == 0xE0)
            length = 3, low = 0xA0;
        else if (c == 0xED)
            length = 3, high = 0x9F;  // no surrogates
        else if (c >= 0xE1 && c <= 0xEF)
            length = 3;
        else if (c == 0xF0)
            length = 4, low = 0x90;
        else if (c == 0xF4)
            length = 4, high = 0x8F;  // nothing above U+10FFFF
        else if (c >= 0xF1 && c <= 0xF3)
            length = 4;
        else
            return false;
        // Must come before the later bytes are read: a sequence cut off by the end of the text is
        // refused here.
        if (text.size() - i < length) return false;
        auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::string quotedField(std::string_view text) {
    if (!isUtf8(text)) return "(a field that is not UTF-8 text)";
    return "'" + std::string(text) + "'";
}

std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

}  // namespace kvt::hostdata
