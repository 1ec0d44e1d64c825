#pragma once
// Web pages saved as one file (".mht"): a MIME multipart/related document whose parts are the
// page and its images, each part with its own transfer encoding and character set. A file that
// does not begin with MIME headers is read as a plain HTML page, one part. Any bytes are
// accepted: what cannot be read is skipped, never refused, as a browser shows what it can of a
// damaged page.

#include <string>
#include <string_view>
#include <vector>

namespace kvt {

enum class TransferEncoding { Identity, QuotedPrintable, Base64 };

struct MimePart {
    std::string mediaType;  // lower case ("text/html"); when the part declares none, "text/html"
                            // if its content begins with "<", else "text/plain"
    std::string charset;    // lower case, as declared; empty when none
    TransferEncoding encoding = TransferEncoding::Identity;
    std::string location;   // Content-Location, as written
    std::string contentId;  // Content-ID without its angle brackets
    std::string body;       // the content with its transfer encoding undone
};

struct MhtmlDocument {
    std::vector<MimePart> parts;
    int root = -1;     // index of the page's part; −1 when the document holds no page
    std::string html;  // the page as UTF-8, always valid UTF-8; empty without a root

    // The part that a reference in the page names: "cid:ID" by Content-ID, anything else by
    // Content-Location, the reference and the locations resolved against the page's location.
    // nullptr when no part matches; a pointer into parts.
    const MimePart* resource(std::string_view reference) const;
};

// The document in bytes, as read from a file.
MhtmlDocument readMhtml(std::string_view bytes);

// The transfer encodings undone. Quoted-printable: "=XX" is the byte XX, "=" at a line's end a
// soft line break, trailing blanks of a line padding; any other "=" stays as it is. Base64:
// characters outside its alphabet (line breaks) are skipped, "=" ends a group early.
std::string decodeQuotedPrintable(std::string_view text);
std::string decodeBase64(std::string_view text);

// Text in a declared character set as UTF-8. The known sets are UTF-8, UTF-16, the GB family
// (GB2312, GBK and GB18030, read as GB18030, which holds the others), Big5, ISO-8859-1 (also
// for US-ASCII) and Windows-1252. An unknown or empty set reads as UTF-8 when the text is valid
// UTF-8, else as GB18030. A byte order mark decides over the declared set. Bytes that are not
// valid in the set become U+FFFD.
std::string textToUtf8(std::string_view bytes, std::string_view charset);

// Text with "&", "<", ">" and '"' written as entities, for HTML content and attribute values.
std::string escapedHtml(std::string_view text);

}  // namespace kvt
