// Saved web pages (.mht) of arbitrary bytes: the reader always ends with a page that is valid
// UTF-8, a root inside its parts, and every part it reports findable by its own location.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/platform/mhtml.h"

namespace {

bool validUtf8(const std::string& s) {
    // "a" first, so that a byte order mark inside the text is not taken for one.
    return kvt::textToUtf8("a" + s, "utf-8") == "a" + s;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const kvt::MhtmlDocument doc = kvt::readMhtml(bytes);
    if (doc.root < -1 || doc.root >= static_cast<int>(doc.parts.size())) std::abort();
    if (doc.root == -1 && !doc.html.empty()) std::abort();
    if (doc.parts.size() > 10000) std::abort();
    if (!validUtf8(doc.html)) std::abort();
    for (const kvt::MimePart& part : doc.parts) {
        std::string_view location = part.location;
        if (!trimmed(location.substr(0, location.find('#'))).empty() &&
            !doc.resource(part.location))
            std::abort();
        if (!part.contentId.empty()) (void)doc.resource("cid:" + part.contentId);
    }
    (void)doc.resource(bytes.substr(0, 64));
    for (const char* charset : {"utf-8", "gbk", "big5", "utf-16", "windows-1252", ""})
        if (!validUtf8(kvt::textToUtf8(bytes, charset))) std::abort();
    (void)kvt::decodeQuotedPrintable(bytes);
    (void)kvt::decodeBase64(bytes);
    return 0;
}
