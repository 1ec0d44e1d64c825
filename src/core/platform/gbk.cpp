/*
 * Converts text between UTF-8 and GBK through iconv and finds where GBK text may be cut. Strict
 * and lossy calls share one conversion loop, run on a per-thread converter for each direction that
 * is opened at first use and closed when the thread ends. Strict calls return a status with a
 * message, gbk() turns a failure into an abort, and the lossy call keeps just the text.
 */
#include "core/platform/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kvt {
namespace {

// iconv descriptors carry conversion state, so each thread keeps its own pair.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    TextConversion convert(std::string_view input, bool lossy) {
        TextConversion result;
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            result.error = "the GBK converter is not available on this system";
            return result;
        }
        // The descriptor is reused across calls, so shift state left by an earlier, perhaps
        // failed, conversion is cleared first.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        // A starting size, not a limit: 10 input bytes get 28, while ten replaced bytes need 30,
        // so the loop must be able to grow it.
        out.resize(input.size() * 2 + 8);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        while (inLeft > 0) {
            std::size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            if (rc != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) {
                // Growing may move the buffer, so the write position is kept as a count and outPtr
                // rebuilt from it.
                std::size_t used = static_cast<std::size_t>(outPtr - out.data());
                out.resize(out.size() * 2);
                outPtr = out.data() + used;
                outLeft = out.size() - used;
                continue;
            }
            // iconv stops with its input pointer at the character it could not convert, so the
            // consumed length is that character's offset.
            std::size_t offset = input.size() - inLeft;
            if (lossy) {
                // U+FFFD in the target encoding is only ever UTF-8 here.
                static constexpr char replacement[] = "\xEF\xBF\xBD";
                std::size_t used = static_cast<std::size_t>(outPtr - out.data());
                if (outLeft < 3) {
                    out.resize(out.size() + 16);
                    outPtr = out.data() + used;
                    outLeft = out.size() - used;
                }
                for (char c : std::string_view(replacement, 3)) *outPtr++ = c;
                outLeft -= 3;
                // Skips a single byte, so a bad sequence may yield several replacements before
                // conversion finds its footing again.
                ++in;
                --inLeft;
                continue;
            }
            char message[96];
            std::snprintf(message, sizeof message,
                          errno == EINVAL ? "incomplete character at byte %zu"
                                          : "invalid or unrepresentable character at byte %zu",
                          offset);
            result.error = message;
            return result;
        }
        out.resize(static_cast<std::size_t>(outPtr - out.data()));
        result.ok = true;
        result.text = std::move(out);
        return result;
    }

private:
    iconv_t m_cd;
};

Converter& toGbk() {
    thread_local Converter c("GBK", "UTF-8");
    return c;
}

Converter& fromGbk() {
    thread_local Converter c("UTF-8", "GBK");
    return c;
}

}  // namespace

TextConversion utf8ToGbk(std::string_view utf8) {
    return toGbk().convert(utf8, false);
}

TextConversion gbkToUtf8(std::string_view gbkText) {
    return fromGbk().convert(gbkText, false);
}

// The status is dropped: if the converter cannot be opened, the result is empty.
std::string gbkToUtf8Lossy(std::string_view gbkText) {
    return fromGbk().convert(gbkText, true).text;
}

std::string gbk(std::string_view utf8Literal) {
    TextConversion c = utf8ToGbk(utf8Literal);
    if (!c.ok) {
        std::fprintf(stderr, "kvt: source literal \"%.*s\" is not GBK text: %s\n",
                     static_cast<int>(utf8Literal.size()), utf8Literal.data(), c.error.c_str());
        std::abort();
    }
    return std::move(c.text);
}

// Steps by whole characters. With one ASCII byte, then a double-byte character, and maxBytes 2, it
// stops at 1 because 1 + 2 exceeds 2. A lead byte at the very end counts as width 1.
std::size_t gbkPrefixLength(std::string_view text, std::size_t maxBytes) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t width =
            isGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        if (i + width > maxBytes) break;
        i += width;
    }
    return i;
}

}  // namespace kvt
