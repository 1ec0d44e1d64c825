/*
 * Checks the reading of saved web pages: undoing the transfer encodings, turning character sets
 * into UTF-8, splitting a message into parts, choosing the page among them and finding the images
 * it refers to. The decoders are tested alone first, then through readMhtml(), whose document
 * holds the parts, the index of the page and its HTML. Damaged input is expected to give as much
 * content as can be read, not an error. The last test cuts and alters a document and requires
 * valid UTF-8 each time.
 */
#include "core/platform/mhtml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvt {
namespace {

// 评测 in UTF-8 (E8 AF 84 E6 B5 8B) and in GBK (C6 C0 B2 E2); 說明 in Big5 (BB A1 A9 FA).
const std::string pingce = "\xE8\xAF\x84\xE6\xB5\x8B";

// A document of parts, each given as its header lines and its body, joined by one boundary.
std::string multipart(const std::string& boundary, const std::vector<std::string>& parts,
                      const std::string& contentType = "") {
    // A contentType given by the caller replaces the whole header value, while the body below
    // still uses boundary. That is how cases get a header that names another boundary or none. The
    // sentence after the headers stands before the first delimiter and must not become a part.
    std::string out = "From: <saved>\r\nMIME-Version: 1.0\r\nContent-Type: " +
                      (contentType.empty()
                           ? "multipart/related; type=\"text/html\"; boundary=\"" + boundary + "\""
                           : contentType) +
                      "\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n";
    // The line end after each part belongs to the delimiter that follows, so it is not expected in
    // the part's body.
    for (const std::string& p : parts) out += "--" + boundary + "\r\n" + p + "\r\n";
    // The two dashes after the boundary mark the end of the last part.
    return out + "--" + boundary + "--\r\n";
}

TEST(Mhtml, UndoesQuotedPrintable) {
    struct Case {
        const char* input;
        std::string expected;
    };
    // A code takes exactly two digits: in "a=3Db" the "b" is a hex digit as well, but it stays as
    // text. An "=" that is the very last character counts as a soft break and disappears, whereas
    // "=4" is an incomplete code and stays.
    const Case cases[] = {
        {"a=3Db", "a=b"},
        {"=E8=AF=84=e6=b5=8b", pingce},              // upper and lower case digits
        {"soft=\r\nbreak", "softbreak"},             // a soft break joins the lines
        {"soft=\nbreak", "softbreak"},               // also after a bare LF
        {"soft=  \r\nbreak", "softbreak"},           // padding after the "=" is still a soft break
        {"hard  \r\nnext\r\n", "hard\r\nnext\r\n"},  // trailing blanks are padding
        {"keep=20\r\n", "keep \r\n"},                // an encoded blank is not
        {"=ZZ and =4", "=ZZ and =4"},                // no code: the "=" stays
        {"end=", "end"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeQuotedPrintable(c.input), c.expected) << c.input;
}

TEST(Mhtml, UndoesBase64) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Each character carries 6 bits and only full bytes are given out. "TWFu" has 24 bits, so 3
    // bytes; "TWE" has 18, so 2 bytes with 2 bits dropped; "TQ" has 12, so 1 byte; "T" has 6, so
    // none.
    const Case cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TW\r\nF\r\nu", "Man"},  // line breaks anywhere
        {"TWE", "Ma"},            // padding left out
        {"T", ""},                // one character carries no byte
        {"TQ==TWFu", "MMan"},     // padding ends a group, not the text
        {"!* TWFu\t", "Man"},     // characters outside the alphabet are skipped
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeBase64(c.input), c.expected) << c.input;
}

TEST(Mhtml, ReadsCharacterSetsAsUtf8) {
    struct Case {
        std::string bytes;
        const char* charset;
        std::string expected;
    };
    // Literals are split after some hex escapes because the next letter is a hex digit too:
    // "\xFEa" would be read as one escape. Texts with NULs carry their length for the same reason
    // as in any std::string. A byte order mark is removed from the result as well as overruling
    // the stated set, and "utf-16" without a mark is read low byte first, so 00 D8 is the
    // surrogate D800.
    const Case cases[] = {
        {"\xC6\xC0\xB2\xE2", "gb2312", pingce},
        {"\xC6\xC0\xB2\xE2", "GBK", pingce},
        {"\x81\x30\x81\x30", "gb18030", "\xC2\x80"},  // a four-byte GB18030 code: U+0080
        {"\xBB\xA1\xA9\xFA", "big5", "\xE8\xAA\xAA\xE6\x98\x8E"},
        {"caf\xE9", "ISO-8859-1", "caf\xC3\xA9"},
        {"caf\xE9", "us-ascii", "caf\xC3\xA9"},
        {"\x80", "windows-1252", "\xE2\x82\xAC"},
        {pingce, "utf-8", pingce},
        {"ok\xFF", "utf-8", "ok\xEF\xBF\xBD"},  // an invalid byte shows as U+FFFD
        {"\xED\xA0\x80", "utf-8", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // no surrogates
        {"\xC6\xC0\xB2", "gbk", "\xE8\xAF\x84\xEF\xBF\xBD"},  // a character cut at the end
        {pingce, "", pingce},              // no set: UTF-8 when it is valid UTF-8,
        {"\xC6\xC0\xB2\xE2", "", pingce},  // else the Chinese code page
        {"\xC6\xC0\xB2\xE2", "x-unknown", pingce},
        {"\xEF\xBB\xBF" + pingce, "gbk", pingce},  // a byte order mark decides
        {std::string("\xFF\xFE"
                     "a\0",
                     4),
         "gbk", "a"},
        {std::string("a\0\0\xD8"
                     "b\0",
                     6),
         "utf-16",
         "a\xEF\xBF\xBD"
         "b"},  // a lone surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(textToUtf8(c.bytes, c.charset), c.expected) << c.charset << " " << c.bytes;
}

// What a part should hold once its transfer encoding is undone. The body keeps its own character
// set: a GBK page is expected here as C6 C0 B2 E2, and as UTF-8 only in the document's html.
// Content-IDs are expected without their angle brackets.
struct PartWant {
    std::string mediaType;
    std::string location;
    std::string contentId;
    std::string body;
};

TEST(Mhtml, ReadsDocuments) {
    // Eight bytes that include CR, LF and a value above 7F, so treating an image as text would
    // show.
    const std::string png = "\x89PNG\r\n\x1A\n";  // iVBORw0KGgo= in base64
    struct Case {
        const char* what;
        std::string file;
        std::vector<PartWant> parts;
        // The page's index in parts, or -1 when there is none; html is then empty.
        int root;
        std::string html;
    };
    // Containers do not appear as parts: in the nested case the two inner parts and the image have
    // indexes 0, 1 and 2, and the HTML at 1 is the page, ahead of the plain text at 0. In the cut
    // file, "iVBO" is one full base64 group and gives the three bytes 89 50 4E. A text page is
    // escaped and wrapped in a pre element, so its "<" is shown and not taken for markup.
    const Case cases[] = {
        {"a plain HTML file is one part",
         "<html><body>" + pingce + "</body></html>",
         {{"text/html", "", "", "<html><body>" + pingce + "</body></html>"}},
         0,
         "<html><body>" + pingce + "</body></html>"},
        {"a plain HTML file in GBK names its set in a meta element",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
         "</head>\xC6\xC0\xB2\xE2</html>",
         {{"text/html", "", "", ""}},
         0,
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
         "</head>" +
             pingce + "</html>"},
        {"an empty file is an empty page", "", {{"text/html", "", "", ""}}, 0, ""},
        {"the page in quoted-printable, images by Content-ID and by location",
         multipart("=_b1",
                   {"Content-Type: text/html; charset=\"utf-8\"\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n"
                    "Content-Location: file:///C:/pages/kb.htm\r\n\r\n"
                    "<p class=3D\"x\">=E8=AF=84=\r\n=E6=B5=8B</p>",
                    "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                    "Content-ID: <fig1@kb>\r\n\r\niVBO\r\nRw0KGgo=",
                    "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                    "Content-Location: file:///C:/pages/kb_files/a.png\r\n\r\niVBORw0KGgo="}),
         {{"text/html", "file:///C:/pages/kb.htm", "", "<p class=\"x\">" + pingce + "</p>"},
          {"image/png", "", "fig1@kb", png},
          {"image/png", "file:///C:/pages/kb_files/a.png", "", png}},
         0,
         "<p class=\"x\">" + pingce + "</p>"},
        {"the page in GBK, 8bit, after an image",
         multipart("b", {"Content-Type: image/gif\r\n\r\nGIF89a",
                         "Content-Type: text/html; charset=gbk\r\n"
                         "Content-Transfer-Encoding: 8bit\r\n\r\n\xC6\xC0\xB2\xE2"}),
         {{"image/gif", "", "", "GIF89a"}, {"text/html", "", "", "\xC6\xC0\xB2\xE2"}},
         1,
         pingce},
        {"the start parameter names the page",
         multipart("b",
                   {"Content-Type: text/html\r\n\r\nnot this",
                    "Content-Type: text/html\r\nContent-ID: <main>\r\n\r\nthis"},
                   "multipart/related; boundary=b; start=\"<main>\""),
         {{"text/html", "", "", "not this"}, {"text/html", "", "main", "this"}},
         1,
         "this"},
        {"a declared boundary that the body does not use: the first delimiter line names it",
         multipart("used", {"Content-Type: text/html\r\n\r\n<p>ok</p>"},
                   "multipart/related; boundary=\"declared\""),
         {{"text/html", "", "", "<p>ok</p>"}},
         0,
         "<p>ok</p>"},
        {"no boundary declared",
         multipart("x", {"Content-Type: text/html\r\n\r\n<p>ok</p>"}, "multipart/related"),
         {{"text/html", "", "", "<p>ok</p>"}},
         0,
         "<p>ok</p>"},
        {"no delimiter at all: no parts, no page",
         "Content-Type: multipart/related; boundary=b\r\n\r\n<p>lost</p>\r\n",
         {},
         -1,
         ""},
        {"a cut file: the last part runs to the end",
         "Content-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/html\n\n"
         "<p>a</p>\n--b\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBO",
         {{"text/html", "", "", "<p>a</p>"}, {"image/png", "", "", "\x89PN"}},
         0,
         "<p>a</p>"},
        {"a part without headers: its content is kept, markup taken for a page",
         multipart("b", {"\r\n<p>bare</p>", "Content-Type: text/html\r\n<p>no blank line</p>"}),
         {{"text/html", "", "", "<p>bare</p>"}, {"text/html", "", "", "<p>no blank line</p>"}},
         0,
         "<p>bare</p>"},
        {"headers folded over lines, names in any case",
         "mime-version: 1.0\r\ncontent-type: multipart/related;\r\n\tboundary=\"b\"\r\n\r\n"
         "--b\r\nCONTENT-TYPE: Text/HTML;\r\n charset=GBK\r\n"
         "Content-Location:\r\n  page.htm\r\n\r\n\xC6\xC0\r\n--b--\r\n",
         {{"text/html", "page.htm", "", "\xC6\xC0"}},
         0,
         "\xE8\xAF\x84"},
        {"a multipart inside a multipart",
         multipart("outer", {"Content-Type: multipart/alternative; boundary=inner\r\n\r\n"
                             "--inner\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                             "--inner\r\nContent-Type: text/html\r\n\r\n<b>rich</b>\r\n--inner--",
                             "Content-Type: image/png\r\n\r\nPNG"}),
         {{"text/plain", "", "", "plain"},
          {"text/html", "", "", "<b>rich</b>"},
          {"image/png", "", "", "PNG"}},
         1,
         "<b>rich</b>"},
        {"a single-part message",
         "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n"
         "Content-Transfer-Encoding: quoted-printable\n\n=E8=AF=84=E6=B5=8B",
         {{"text/html", "", "", pingce}},
         0,
         pingce},
        {"a text page is shown as it is",
         "Content-Type: text/plain\n\na < b & c",
         {{"text/plain", "", "", "a < b & c"}},
         0,
         "<pre>a &lt; b &amp; c</pre>"},
        {"no page among the parts",
         multipart("b", {"Content-Type: image/png\r\n\r\nPNG"}),
         {{"image/png", "", "", "PNG"}},
         -1,
         ""},
    };
    for (const Case& c : cases) {
        // Adds the case's description to any failure below, including those that name only a part
        // number.
        SCOPED_TRACE(c.what);
        MhtmlDocument doc = readMhtml(c.file);
        // Stops here on a different count, because the loop indexes doc.parts by the expected
        // number.
        ASSERT_EQ(doc.parts.size(), c.parts.size());
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(doc.parts[i].mediaType, c.parts[i].mediaType) << "part " << i;
            EXPECT_EQ(doc.parts[i].location, c.parts[i].location) << "part " << i;
            EXPECT_EQ(doc.parts[i].contentId, c.parts[i].contentId) << "part " << i;
            // An empty body expected for the page itself means that it is not compared; html
            // covers that content. For any other part an empty body is a real expectation and is
            // checked.
            if (!c.parts[i].body.empty() || doc.root != static_cast<int>(i)) {
                EXPECT_EQ(doc.parts[i].body, c.parts[i].body) << "part " << i;
            }
        }
        EXPECT_EQ(doc.root, c.root);
        EXPECT_EQ(doc.html, c.html);
    }
}

TEST(Mhtml, FindsResourcesByContentIdAndLocation) {
    const std::string file = multipart(
        "b", {"Content-Type: text/html\r\nContent-Location: file:///C:/pages/kb.htm\r\n\r\n<p>",
              "Content-Type: image/png\r\nContent-ID: <fig1@kb>\r\n\r\nfig1",
              "Content-Type: image/png\r\nContent-Location: file:///C:/pages/kb_files/a.png\r\n"
              "\r\nabsolute",
              "Content-Type: image/png\r\nContent-Location: kb_files/b c.png\r\n\r\nrelative",
              "Content-Type: image/png\r\nContent-Location: http://example.org/x/y.png\r\n\r\n"
              "remote"});
    const MhtmlDocument doc = readMhtml(file);
    ASSERT_EQ(doc.parts.size(), 5u);
    struct Case {
        const char* reference;
        const char* body;  // nullptr: no part
    };
    const Case cases[] = {
        {"cid:fig1@kb", "fig1"},
        {"CID:fig1@kb", "fig1"},
        {"cid:fig1%40kb", "fig1"},  // escaped as a URL
        {"cid:FIG1@KB", "fig1"},    // a writer that changed the case
        {"cid:<fig1@kb>", "fig1"},
        {"cid:", nullptr},
        {"cid:fig2@kb", nullptr},
        {"kb_files/a.png", "absolute"},  // relative to the page
        {"./kb_files/../kb_files/a.png", "absolute"},
        {"kb_files\\a.png", "absolute"},                  // a Windows path
        {"file:///C:/pages/kb_files/a.png", "absolute"},  // written out
        {"FILE:///C:/pages/kb_files/a.png#part", "absolute"},
        {"kb_files/b%20c.png", "relative"},  // both sides resolved
        {"file:///C:/pages/kb_files/b c.png", "relative"},
        {"http://EXAMPLE.org/x/./y.png", "remote"},
        {"/pages/kb_files/a.png", nullptr},  // another drive's root
        {"missing.png", nullptr},
        {"#anchor", nullptr},  // the page itself
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const MimePart* part = doc.resource(c.reference);
        if (!c.body) {
            EXPECT_EQ(part, nullptr) << c.reference;
        } else {
            // Has to be an ASSERT, since the next line follows the pointer.
            ASSERT_NE(part, nullptr) << c.reference;
            EXPECT_EQ(part->body, c.body) << c.reference;
        }
    }
}

TEST(Mhtml, ResolvesLocationsOfAPageWithoutItsOwn) {
    // No location on the page: relative locations compare as written, after "." and "..".
    const MhtmlDocument doc = readMhtml(
        multipart("b", {"Content-Type: text/html\r\n\r\n<p>",
                        "Content-Type: image/png\r\nContent-Location: img/fig.png\r\n\r\nfig"}));
    // All three come down to img/fig.png; in the last one ".." cancels the "x" before it.
    for (const char* ref : {"img/fig.png", "./img/fig.png", "x/../img/fig.png"}) {
        const MimePart* part = doc.resource(ref);
        ASSERT_NE(part, nullptr) << ref;
        EXPECT_EQ(part->body, "fig");
    }
    // The file name alone is not enough: the folder is part of the comparison.
    EXPECT_EQ(doc.resource("fig.png"), nullptr);
}

TEST(Mhtml, ReadsAnyBytesIntoValidText) {
    // Cut short at every length, and with every byte value in place of one of its bytes, the
    // fixture still reads, and the page stays valid UTF-8.
    const std::string file =
        multipart("b", {"Content-Type: text/html; charset=gbk\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n\r\n=C6=C0=B2=E2",
                        "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                        "Content-ID: <f>\r\n\r\niVBORw0KGgo="});
    // "a" first, so that a byte order mark inside the page is not taken for one.
    auto validUtf8 = [](const std::string& s) { return textToUtf8("a" + s, "utf-8") == "a" + s; };
    // Runs from the empty file up to and including the whole one, so the cut falls inside headers,
    // delimiters, codes and base64 groups in turn.
    for (std::size_t n = 0; n <= file.size(); ++n) {
        MhtmlDocument doc = readMhtml(file.substr(0, n));
        // The check relies on textToUtf8() turning an invalid byte into U+FFFD: text that comes
        // back unchanged was valid. The lookup after it ignores its result, as the image may or
        // may not be there yet; it only has to run on a cut document.
        EXPECT_TRUE(validUtf8(doc.html)) << n;
        (void)doc.resource("cid:f");
    }
    // A sample, not every combination: every seventh position, each with the 52 values 0, 5, ...
    // 255. These reach NUL, control characters and bytes above 7F, which can break a header, a
    // delimiter or a code.
    for (std::size_t i = 0; i < file.size(); i += 7) {
        for (int b = 0; b < 256; b += 5) {
            // A fresh copy for each value, so that at most one byte differs from the intact
            // document.
            std::string changed = file;
            changed[i] = static_cast<char>(b);
            EXPECT_TRUE(validUtf8(readMhtml(changed).html)) << i << " " << b;
        }
    }
}

}  // namespace
}  // namespace kvt
