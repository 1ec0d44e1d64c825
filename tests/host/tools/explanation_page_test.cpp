/*
 * Tests turning a Markdown page into HTML, packing that page with its images into one MHTML file,
 * and drawing the figures it names. Small inputs with exact expected output pin the converter, the
 * heading anchors and the two transfer encodings. The packed file and the PNG images are instead
 * read back and compared with what went in. The last test joins these pieces on the real Markdown
 * file: it gathers the first table cells of the converted page and looks up the label of each
 * report line and the header of each list column among them.
 */
#include "host/tools/explanation_page.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/platform/gbk.h"
#include "core/platform/mhtml.h"
#include "core/results/report.h"
#include "core/results/result_list.h"
#include "core/results/time_dimension.h"
#include "host/tools/figure.h"

namespace kvt::page {
namespace {

// A code block is expected as a one-cell table. The code must follow the pre tag directly, since a
// line break or indent here would become part of the expected text.
const char* const codeTable =
    "<table class=\"code\" width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"6\">"
    "<tr><td><pre>";
const char* const codeTableEnd = "</pre></td></tr></table>\n";

TEST(ExplanationPage, WritesTheMarkdownSubset) {
    struct Case {
        const char* what;
        std::string markdown;
        std::string html;
    };
    // Unlike the code table's opening, this one ends with a line break, so the expected rows start
    // on a line of their own.
    const std::string grid =
        "<table class=\"grid\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">\n";
    // In the table case the second body row has one cell and gets an empty one, which still
    // carries its column's alignment, while the third has three and loses the last. The escaped
    // pipe stays inside its cell even within code. In the figure case the alt text keeps the
    // caption's asterisks, while the visible caption turns them into emphasis.
    const Case cases[] = {
        {"a heading with its anchor", "## Title (T)\n",
         "<h2 id=\"title-t\"><a name=\"title-t\">Title (T)</a></h2>\n"},
        {"a paragraph's lines join with a space", "one\ntwo\n", "<p>one two</p>\n"},
        {"Chinese lines join without one", "中文第一行\n第二行。\n", "<p>中文第一行第二行。</p>\n"},
        {"so do lines around Chinese punctuation", "句号。\nabc，\n12\n", "<p>句号。abc，12</p>\n"},
        {"but not Latin after Chinese", "abc\n中文\n", "<p>abc 中文</p>\n"},
        {"paragraphs", "a\n\n\nb\n", "<p>a</p>\n<p>b</p>\n"},
        {"inline markup", "a *em* **strong** `co*de*` [link](#x) 2 * 3 and *open",
         "<p>a <em>em</em> <strong>strong</strong> <code>co*de*</code> <a href=\"#x\">link</a> "
         "2 * 3 and *open</p>\n"},
        {"emphasis around code, a whole paragraph: an aside", "*English: `a*b` c*",
         "<p class=\"aside\"><em>English: <code>a*b</code> c</em></p>\n"},
        {"strong inside emphasis", "*a **b** c* d", "<p><em>a <strong>b</strong> c</em> d</p>\n"},
        {"text is escaped, markup characters by a backslash", "a < b & \"c\" \\* `<x>`",
         "<p>a &lt; b &amp; &quot;c&quot; * <code>&lt;x&gt;</code></p>\n"},
        {"a code block keeps its lines and indents", "```\nx < y\n  z\n```\n",
         std::string(codeTable) + "x &lt; y\n  z" + codeTableEnd},
        {"a code block never closed runs to the end", "```text\ncode",
         std::string(codeTable) + "code" + codeTableEnd},
        {"a table with alignment, cells padded and cut, an escaped pipe",
         "| a | b |\n|---|:-:|\n| 1 | `x\\|y` |\n| 2 |\n| 3 | 4 | 5 |\nafter\n",
         grid +
             "<thead><tr><th width=\"50%\">a</th><th align=\"center\" width=\"50%\">b</th></tr>\n"
             "</thead>\n<tbody>\n"
             "<tr><td>1</td><td align=\"center\"><code>x|y</code></td></tr>\n"
             "<tr><td>2</td><td align=\"center\"></td></tr>\n"
             "<tr><td>3</td><td align=\"center\">4</td></tr>\n</tbody></table>\n<p>after</p>\n"},
        {"a line of pipes without an alignment row is text", "| a |\nb\n", "<p>| a | b</p>\n"},
        {"a tight list, an item continued, lazily too", "- a\n- b\n  continued\nlazy\n",
         "<ul>\n<li>a\n</li>\n<li>b continued lazy\n</li>\n</ul>\n"},
        {"an ordered list from 3", "3. x\n4. y\n",
         "<ol start=\"3\">\n<li>x\n</li>\n<li>y\n</li>\n</ol>\n"},
        {"a loose list", "- a\n\n- b\n", "<ul>\n<li><p>a</p>\n</li>\n<li><p>b</p>\n</li>\n</ul>\n"},
        {"a list ends at text that is not indented after a blank line", "- a\n\nb\n",
         "<ul>\n<li>a\n</li>\n</ul>\n<p>b</p>\n"},
        {"blocks inside an item", "1. text\n   ```\n   code\n   ```\n   after\n",
         std::string("<ol>\n<li>text\n") + codeTable + "code" + codeTableEnd +
             "<p>after</p>\n</li>\n</ol>\n"},
        {"items of ten and more", "9. a\n   b\n10. c\n    d\n",
         "<ol start=\"9\">\n<li>a b\n</li>\n<li>c d\n</li>\n</ol>\n"},
        {"a comment is left out", "<!-- a\nb -->\ntext\n", "<p>text</p>\n"},
        {"a figure at its size, with its caption", "<!-- figure f A *caption* -->\n",
         "<p class=\"figure\" align=\"center\"><img src=\"cid:f@kbacktor\" width=\"10\" "
         "height=\"20\" alt=\"A *caption*\"></p>\n"
         "<p class=\"caption\" align=\"center\">A <em>caption</em></p>\n"},
    };
    for (const Case& c : cases) {
        // Every case gets the same figure list. The figure case takes its width 10 and height 20
        // from here, as the Markdown gives just a name and a caption.
        Html html = markdownToHtml(c.markdown, {{"f", 10, 20}});
        EXPECT_EQ(html.body, c.html) << c.what;
    }
}

TEST(ExplanationPage, LeavesOutTheEnglishGlossesForTheChinesePage) {
    // Covers what goes and what stays. The paragraph opening with "English:" goes, but the other
    // emphasised one stays although it is English too. Of the bracketed glosses, one runs over a
    // line break and one holds inner brackets and starts with a Chinese term; both go, while the
    // mostly Chinese one stays. The table loses its whole English column.
    const std::string markdown =
        "*English: a note.*\n\n*Not a note.*\n\n"
        "整数除法。 *(wins div losses:\nan integer)* 余下 *(中文的注释 x)*\n"
        "*(盈利系数 is (wins - losses) div trades)*\n\n"
        "| 中文名 | English | 说明 |\n|---|---|---|\n| 胜率 | Win rate (`winRatePct`) | 截断 |\n";
    // Without the option the glosses survive. This shows that their absence below comes from Omit
    // and not from the converter losing them anyway.
    const Html kept = markdownToHtml(markdown);
    EXPECT_NE(kept.body.find("a note."), std::string::npos);
    EXPECT_NE(kept.body.find("Win rate"), std::string::npos);
    const Html page = markdownToHtml(markdown, {}, EnglishGlosses::Omit);
    // The blank before a dropped gloss goes with it, so the Chinese text closes up. The widths are
    // shared among the two columns left, 57 and 43 making 100.
    EXPECT_EQ(page.body,
              "<p class=\"aside\"><em>Not a note.</em></p>\n"
              "<p>整数除法。余下 <em>(中文的注释 x)</em></p>\n"
              "<table class=\"grid\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
              "width=\"100%\">\n<thead><tr><th width=\"57%\">中文名</th><th width=\"43%\">说明</th>"
              "</tr>\n</thead>\n<tbody>\n<tr><td>胜率</td><td>截断</td></tr>\n</tbody></table>\n");
}

TEST(ExplanationPage, NamesHeadingsAsTheLinksAreWritten) {
    struct Case {
        const char* heading;
        const char* anchor;
    };
    // Spaces become hyphens, Latin capitals become small, and punctuation vanishes whether ASCII
    // or full-width; hyphens, underscores, Chinese and Greek letters stay. So "1: capital" gives
    // "1-capital": the colon leaves nothing and the blank gives the hyphen.
    const Case cases[] = {
        {"样例 (Sample)", "样例-sample"},
        {"报告第一段：资金与收益 (Report section 1: capital and returns)",
         "报告第一段资金与收益-report-section-1-capital-and-returns"},
        {"容易误读的地方 (Pitfalls)", "容易误读的地方-pitfalls"},
        {"A.B_c-d", "ab_c-d"},
        {"收益率(阿尔法)·α/β", "收益率阿尔法αβ"},
        {"“引号”、《书名》", "引号书名"},
    };
    for (const Case& c : cases) EXPECT_EQ(headingAnchor(c.heading), c.anchor) << c.heading;

    Html html = markdownToHtml(
        "# Page `one`\n[to a](#a) [to b](#a-1) [nowhere](#nope) [away](http://x/)\n"
        "## A\n## A\n<!-- figure one -->\n<!-- figure two caption -->\n");
    // The title is plain text: the backquotes around "one" leave no markup in it.
    EXPECT_EQ(html.title, "Page one");
    // The second "A" gets the suffix -1, so both headings can be reached and the link to a-1
    // resolves.
    EXPECT_EQ(html.anchors, (std::vector<std::string>{"page-one", "a", "a-1"}));
    // Links are collected without their "#", ready to compare with the anchors. The http link is
    // not among them, so it cannot count as broken.
    EXPECT_EQ(html.links, (std::vector<std::string>{"a", "a-1", "nope"}));
    EXPECT_EQ(brokenLinks(html), std::vector<std::string>{"nope"});
    // Figures are listed even though no sizes were passed in. The test of the shipped page relies
    // on this to learn which figures it must draw.
    ASSERT_EQ(html.figures.size(), 2u);
    EXPECT_EQ(html.figures[0].name, "one");
    EXPECT_EQ(html.figures[1].caption, "caption");
}

// Bytes from a fixed sequence, so that every run tests the same inputs.
std::string someBytes(std::uint32_t seed, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps.
        out += static_cast<char>(seed >> 16);
    }
    return out;
}

TEST(ExplanationPage, EncodesForTransfer) {
    struct Case {
        std::string bytes;
        std::string quotedPrintable;
    };
    // A line holds 76 characters including the "=" of a soft break, hence 75 of the 100 x's on the
    // first. After 74 x's a three-character code and that "=" would make 78, so the break comes
    // before the code. A bare line feed becomes CRLF and an existing CRLF stays, but a lone
    // carriage return is encoded as data.
    const Case cases[] = {
        {"abc", "abc"},
        {"a=b", "a=3Db"},
        {"中", "=E4=B8=AD"},
        {"line \nnext", "line=20\r\nnext"},  // a blank before a break is encoded
        {"tab\t", "tab=09"},
        {"a\r\nb", "a\r\nb"},
        {"a\rb", "a=0Db"},
        {std::string(100, 'x'), std::string(75, 'x') + "=\r\n" + std::string(25, 'x')},
        // A code is never cut by a soft break.
        {std::string(74, 'x') + "中", std::string(74, 'x') + "=\r\n=E4=B8=AD"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encodeQuotedPrintable(c.bytes), c.quotedPrintable);

    EXPECT_EQ(encodeBase64("Man"), "TWFu\r\n");
    EXPECT_EQ(encodeBase64("Ma"), "TWE=\r\n");
    EXPECT_EQ(encodeBase64("M"), "TQ==\r\n");
    EXPECT_EQ(encodeBase64(""), "");
    // 57 bytes are 19 groups of three, giving 19 * 4 = 76 characters plus CRLF. One more byte adds
    // a padded group of four and another CRLF, 84 in all.
    EXPECT_EQ(encodeBase64(std::string(57, 'a')).size(), 78u);  // one full line of 76
    EXPECT_EQ(encodeBase64(std::string(58, 'a')).size(), 84u);  // and a second one

    // Both undo to the bytes (line breaks as CRLF), in lines of at most 76 characters.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        // Lengths run from 37 to 1480 bytes. As 37 leaves remainder 1 when divided by three,
        // successive seeds go through all three Base64 padding cases.
        std::string bytes = someBytes(seed, seed * 37);
        // The bytes as quoted-printable gives them back: a bare line feed gains a carriage return,
        // while one that already follows a carriage return is left alone. Base64 needs no such
        // form, since it must return the input exactly.
        std::string canonical;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) canonical += '\r';
            canonical += bytes[i];
        }
        for (const std::string& encoded : {encodeQuotedPrintable(bytes), encodeBase64(bytes)}) {
            std::size_t start = 0;
            for (std::size_t end; (end = encoded.find("\r\n", start)) != std::string::npos;
                 start = end + 2)
                EXPECT_LE(end - start, 76u) << seed;
        }
        EXPECT_EQ(decodeQuotedPrintable(encodeQuotedPrintable(bytes)), canonical) << seed;
        EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes) << seed;
    }
}

TEST(ExplanationPage, PacksThePageAndItsImagesAsMhtml) {
    // The text has an equals sign, Chinese characters and a line break, each of which
    // quoted-printable has to treat specially.
    const std::string page =
        "<html><body><p>评测 = 指标</p>\n<img src=\"cid:f@kbacktor\">"
        "</body></html>\n";
    const std::string png = someBytes(7, 500);
    const std::string file =
        mhtmlDocument("评测指标说明", page, {{"f@kbacktor", "kbacktor_files/f.png", png}});
    const MhtmlDocument doc = readMhtml(file);
    ASSERT_EQ(doc.parts.size(), 2u);
    EXPECT_EQ(doc.root, 0);
    EXPECT_EQ(doc.parts[0].encoding, TransferEncoding::QuotedPrintable);
    EXPECT_EQ(doc.parts[1].encoding, TransferEncoding::Base64);
    // The page travels as quoted-printable, so its line breaks come back as CRLF and the expected
    // text needs the same change. Each insertion moves the line feed to at + 1; the search resumes
    // at at + 2, or it would find the same one forever.
    std::string crlfPage = page;
    for (std::size_t at = crlfPage.find('\n'); at != std::string::npos;
         at = crlfPage.find('\n', at + 2))
        crlfPage.insert(at, "\r");
    EXPECT_EQ(doc.html, crlfPage);
    // The image must be found both by its content id, as the page refers to it, and by its file
    // path.
    for (const char* ref : {"cid:f@kbacktor", "kbacktor_files/f.png"}) {
        const MimePart* image = doc.resource(ref);
        ASSERT_NE(image, nullptr) << ref;
        EXPECT_EQ(image->body, png) << ref;
    }
}

TEST(Figure, WritesPngFilesThatDecodeToItsPixels) {
    struct Case {
        const char* what;
        int width, height;
    };
    // At two pixels a unit and three bytes a pixel, a row of the large canvas takes 1800 bytes,
    // far beyond the 258 that one deflate match can cover. A row of the small one takes 42.
    const Case cases[] = {{"a small canvas", 7, 3}, {"rows longer than a match", 300, 120}};
    for (const Case& c : cases) {
        Canvas canvas(c.width, c.height, 2, {250, 250, 250});
        canvas.fillRect(1.5, 0.5, c.width / 2.0, c.height / 2.0, {200, 30, 40});
        canvas.stroke({{0, 0}, {c.width * 1.0, c.height * 1.0}, {c.width / 3.0, 1}}, 1.5,
                      {10, 90, 200});
        canvas.disc({c.width / 2.0, c.height / 2.0}, 1.2, {0, 160, 0});
        // Noise in the last rows: literals and short matches at every distance.
        for (int x = 0; x < c.width; ++x)
            canvas.fillRect(x, c.height - 1, 1, 1,
                            {static_cast<std::uint8_t>(x * 37), static_cast<std::uint8_t>(x * x),
                             static_cast<std::uint8_t>(x * 101 % 251)});
        const std::string png = canvas.png();
        // Qt's decoder serves as an independent reader, so a mistake in the writer cannot be
        // cancelled by the same mistake in reading.
        QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                                        static_cast<int>(png.size()));
        ASSERT_FALSE(image.isNull()) << c.what;
        // Must stop the test on a mismatch, because the loops below use the image's size to index
        // the canvas.
        ASSERT_EQ(image.size(), QSize(canvas.pixelWidth(), canvas.pixelHeight())) << c.what;
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                Rgb p = canvas.pixel(x, y);
                // qRgb sets full opacity, so a pixel decoded as partly transparent counts as wrong
                // too. Counting gives one failure per canvas instead of one per pixel.
                wrong += image.pixel(x, y) != qRgb(p.r, p.g, p.b);
            }
        }
        EXPECT_EQ(wrong, 0) << c.what;
        if (c.width == 300) {
            // The bound is a fifth of the raw pixels: 432000 / 5 = 86400 bytes. It would not suit
            // the small canvas, whose raw 252 bytes allow 50, less than the PNG signature and
            // chunk framing take.
            EXPECT_LT(png.size(), std::size_t(600 * 240 * 3 / 5)) << "packed";
        }
    }
}

TEST(Figure, DrawsTheFiguresThePageNames) {
    FigureImage drawdown = drawFigure("drawdown");
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(drawdown.png.data()),
                                    static_cast<int>(drawdown.png.size()));
    // The reported size is in page units, while the PNG has twice as many pixels each way.
    EXPECT_EQ(image.size(), QSize(drawdown.width * 2, drawdown.height * 2));
    // An unknown name yields an empty image rather than an error. The shipped-page test uses this
    // to catch a figure name that cannot be drawn.
    EXPECT_TRUE(drawFigure("nothing").png.empty());
}

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    // If the file did not open, both iterators are at the end and the result is empty, which is
    // why the caller checks for that first.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first cell of every row of every table of the page, as text.
std::set<std::string> firstCells(const std::string& body) {
    std::set<std::string> cells;
    // Header rows start with a th cell and so do not match. A code block's table does match, and
    // its entry begins with the pre tag.
    for (std::size_t at = body.find("<tr><td"); at != std::string::npos;
         at = body.find("<tr><td", at + 1)) {
        // Starting at + 4 steps over the row tag, so the bracket found is the one closing the td,
        // even when that has an align attribute.
        std::size_t start = body.find('>', at + 4) + 1;
        // The cell is kept as raw HTML, markup and entities included. A label is therefore found
        // only if its cell holds exactly that text.
        std::string cell = body.substr(start, body.find("</td>", start) - start);
        cells.insert(cell);
    }
    return cells;
}

// Report text and column headers are GBK while the page is UTF-8, so they must be converted before
// they can be compared.
std::string utf8(const std::string& gbkText) {
    return gbkToUtf8(gbkText).text;
}

TEST(ExplanationPage, TheShippedPageExplainsEveryReportLineAndListColumn) {
    const std::string markdown = readFile(KVT_METRICS_MD);
    ASSERT_FALSE(markdown.empty());
    const Html html = markdownToHtml(markdown, {}, EnglishGlosses::Omit);
    EXPECT_TRUE(brokenLinks(html).empty());
    for (const FigureRequest& f : html.figures) EXPECT_FALSE(drawFigure(f.name).png.empty());
    const std::set<std::string> explained = firstCells(html.body);

    // Every line of the report, by its label: the first 25 bytes of the line.
    std::string report = reportText(EvalResult{});
    std::vector<std::string> labels;
    for (std::size_t start = 0, end; (end = report.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        // The cut counts GBK bytes, so it has to come before the conversion to UTF-8, where
        // Chinese characters take more bytes.
        std::string label = report.substr(start, std::min<std::size_t>(25, end - start));
        // For a label of blanks the search returns npos, and npos + 1 wraps to 0, so the whole
        // label is erased.
        label.erase(label.find_last_not_of(' ') + 1);
        // Leaves out blank labels, lines starting with a dash, and the report's first line, which
        // is the one at start 0.
        if (!label.empty() && label[0] != '-' && start > 0) labels.push_back(utf8(label));
    }
    // Pins the number of labels, so that a change in the report's layout cannot quietly leave the
    // loop below with little to check. Adding a report line means raising this number and
    // explaining the line on the page.
    EXPECT_EQ(labels.size(), 55u);
    for (const std::string& label : labels)
        EXPECT_TRUE(explained.count(label)) << "report line " << label;

    // Columns shared by several views may appear here more than once, which merely repeats a
    // lookup.
    std::vector<ListColumn> columns;
    for (RowView view : {RowView::Instruments, RowView::ParameterSets, RowView::Combination})
        for (const ListColumn& c : mainListColumns(view)) columns.push_back(c);
    for (const auto& list : {dateListColumns(), tradeListColumns()})
        columns.insert(columns.end(), list.begin(), list.end());
    for (const ListColumn& c : columns)
        EXPECT_TRUE(explained.count(utf8(c.header))) << "list column " << utf8(c.header);
}

}  // namespace
}  // namespace kvt::page
