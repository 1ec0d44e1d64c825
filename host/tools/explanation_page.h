#pragma once
// The explanation page of the results window, made at build time from the documentation's
// Markdown: the subset that docs/metrics.md uses (headings with anchors, paragraphs, emphasis,
// inline code, code blocks, tables, lists, links, and figure markers) as HTML, packed with its
// figures into one MHTML file.

#include <string>
#include <string_view>
#include <vector>

namespace kvt::page {

// A figure that the text asks for with a line "<!-- figure NAME caption -->", which Markdown
// viewers do not show.
struct FigureRequest {
    std::string name;
    std::string caption;
};

struct Html {
    std::string title;                 // the text of the first heading
    std::string body;                  // the blocks as HTML
    std::vector<std::string> anchors;  // the anchor of every heading, in order
    std::vector<std::string> links;    // the anchors that "#anchor" links name, in order
    std::vector<FigureRequest> figures;
};

// The size a figure is shown at, in pixels at 96 dots per inch; its image may have more.
struct FigureSize {
    std::string name;
    int width = 0, height = 0;
};

// The documentation glosses its Chinese for English readers: paragraphs that are one emphasis
// beginning with "English:", parenthesised emphases with more Latin letters than Chinese
// characters, and table columns headed "English". The results window's page is Chinese and
// leaves them out.
enum class EnglishGlosses { Keep, Omit };

// The Markdown text (UTF-8) as HTML. A figure marker becomes an image of "cid:NAME@kbacktor",
// at its size when sizes name it, with its caption below.
Html markdownToHtml(std::string_view markdown, const std::vector<FigureSize>& sizes = {},
                    EnglishGlosses glosses = EnglishGlosses::Keep);

// The anchor of a heading, as the documentation's links are written: lower case, spaces as
// "-", punctuation (ASCII and CJK) dropped, letters of any script kept.
std::string headingAnchor(std::string_view headingText);

// The links that name no heading of the page (empty when every link lands).
std::vector<std::string> brokenLinks(const Html& html);

// The whole page: the body in a document with the page's style sheet.
std::string pageDocument(const Html& html);

// The Content-ID of a figure's image part.
std::string figureContentId(std::string_view name);

struct ImagePart {
    std::string contentId;  // without angle brackets
    std::string location;
    std::string png;  // the image file's bytes
};

// The page and its images as one MHTML document: the page quoted-printable in UTF-8, each
// image base64, lines of at most 76 characters.
std::string mhtmlDocument(std::string_view title, std::string_view pageHtml,
                          const std::vector<ImagePart>& images);

// The transfer encodings: quoted-printable keeps the text's line breaks as CRLF (a lone CR is
// encoded) and breaks longer lines with "=" soft breaks; base64 in lines of 76.
std::string encodeQuotedPrintable(std::string_view bytes);
std::string encodeBase64(std::string_view bytes);

}  // namespace kvt::page
