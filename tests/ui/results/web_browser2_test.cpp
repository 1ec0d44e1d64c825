#include "ui/results/web_browser2.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdlib>
#include <string>

#include "core/platform/files.h"
#include "support/qt_app.h"

namespace kvt {
namespace {

const auto* const qtEnvironment = test::registerTestApplication();

// A solid square as a PNG file's bytes, in base64 broken into lines as a mail writer does.
std::string pngBase64(QColor colour) {
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    std::string text = png.toBase64().toStdString(), out;
    for (std::size_t i = 0; i < text.size(); i += 76) out += text.substr(i, 76) + "\r\n";
    return out;
}

// The page: its text in quoted-printable UTF-8 (评测指标说明 cut by soft line breaks), a
// script, a red image by Content-ID, a blue one by a location relative to the page's, a style
// sheet that paints the heading magenta, a link to an anchor far down and links out of the page.
std::string fixture(QColor byId = Qt::red) {
    std::string filler;
    for (int i = 0; i < 80; ++i) filler += "<p>=E8=A1=8C " + std::to_string(i) + "</p>\r\n";
    return "From: <saved>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/related; type=\"text/html\"; boundary=\"----=_p\"\r\n\r\n"
           "------=_p\r\nContent-Type: text/html; charset=\"utf-8\"\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n"
           "Content-Location: file:///C:/doc/page.htm\r\n\r\n"
           "<html><head><link rel=3D\"stylesheet\" type=3D\"text/css\" "
           "href=3D\"page_files/style.css\"></head>"
           "<body><h1>=E8=AF=84=E6=B5=8B=\r\n=E6=8C=87=E6=A0=87=\r\n=E8=AF=B4=E6=98=8E</"
           "h1>\r\n"
           "<script>document.write('scripted');</script>\r\n"
           "<p><a href=3D\"#end\">jump down</a> <a href=3D\"http://example.org/\">away</a> "
           "<a href=3D\"other.htm#end\">elsewhere</a></p>\r\n"
           "<p><img src=3D\"cid:red@page\"> <img src=3D\"page_files/blue.png\"></p>\r\n" +
           filler +
           "<p><a name=3D\"end\">the end</a></p></body></html>\r\n"
           "------=_p\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-ID: <red@page>\r\n\r\n" +
           pngBase64(byId) +
           "------=_p\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Location: file:///C:/doc/page_files/blue.png\r\n\r\n" +
           pngBase64(Qt::blue) +
           "------=_p\r\nContent-Type: text/css\r\n"
           "Content-Location: file:///C:/doc/page_files/style.css\r\n\r\n"
           "h1 { background-color: #ff00ff; }\r\n------=_p--\r\n";
}

class WebView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        view.resize(420, 300);
        view.put_Silent(true);
        view.show();
    }
    std::string write(const std::string& name, const std::string& content) {
        std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        EXPECT_TRUE(writeWholeFile(path, content));
        return path;
    }
    int pixels(QRgb colour) {
        QApplication::processEvents();
        QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return n;
    }
    // Presses and releases the mouse on the middle of a link's text.
    void click(const QString& text) {
        QTextCursor at = view.document()->find(text);
        ASSERT_FALSE(at.isNull()) << text.toStdString();
        at.setPosition(at.selectionStart() + 1);
        QPoint p = view.cursorRect(at).center() + QPoint(2, 0);
        QPoint global = view.viewport()->mapToGlobal(p);
        QMouseEvent press(QEvent::MouseButtonPress, p, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, p, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &press);
        QApplication::sendEvent(view.viewport(), &release);
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    CWebBrowser2 view;
};

TEST_F(WebView, ShowsTheDecodedPageWithItsImages) {
    view.Navigate(write("page.mht", fixture()));
    const QString text = view.document()->toPlainText();
    EXPECT_TRUE(text.contains(QString::fromUtf8("评测指标说明"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("行 79")));
    EXPECT_FALSE(text.contains("scripted"));
    EXPECT_TRUE(view.isReadOnly());
    // 24 × 24 pixels each, at the scale the test runs with.
    const qreal dpr = view.devicePixelRatioF();
    EXPECT_GE(pixels(qRgb(255, 0, 0)), int(24 * 24 * dpr * dpr)) << "the image by cid:";
    EXPECT_GE(pixels(qRgb(0, 0, 255)), int(24 * 24 * dpr * dpr)) << "the image by location";
    EXPECT_GT(pixels(qRgb(255, 0, 255)), 1000) << "the style sheet";
}

TEST_F(WebView, FollowsLinksInsideThePageOnly) {
    view.Navigate(write("page.mht", fixture()));
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    ASSERT_GT(bar->maximum(), 0);
    const QString before = view.document()->toHtml();
    click("away");
    click("elsewhere");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(view.source().isEmpty());
    EXPECT_EQ(view.document()->toHtml(), before);
    click("jump down");
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(view.document()->toHtml(), before);
}

TEST_F(WebView, ScalesAnImageSmoothlyToTheSizeThePageGivesIt) {
    // Columns of one black and one white pixel, 48 × 48, shown at 24 × 24: smoothed, they are
    // grey on a screen of normal density; at twice the density they are drawn pixel for pixel.
    QImage stripes(48, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    stripes.save(&buffer, "PNG");
    view.Navigate(write("stripes.mht",
                        "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\n"
                        "Content-Type: text/html\r\n\r\n<p><img src=\"cid:s\" width=\"24\" "
                        "height=\"24\"></p>\r\n--b\r\nContent-Type: image/png\r\n"
                        "Content-Transfer-Encoding: base64\r\nContent-ID: <s>\r\n\r\n" +
                            png.toBase64().toStdString() + "\r\n--b--\r\n"));
    QApplication::processEvents();
    const qreal dpr = view.devicePixelRatioF();
    const int device = int(24 * dpr);
    QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int grey = 0, black = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            int v = qGray(shot.pixel(x, y));
            grey += v > 90 && v < 165;
            black += v < 10;
        }
    }
    if (dpr == 1.0) {
        EXPECT_GE(grey, device * device * 9 / 10);
    } else if (dpr == 2.0) {
        EXPECT_GE(black, device * device / 2 * 9 / 10);
    }
}

TEST_F(WebView, ANewPageBringsItsOwnImages) {
    // The same Content-ID on the next page names the next page's image, not the cached one.
    view.Navigate(write("first.mht", fixture(Qt::red)));
    ASSERT_GT(pixels(qRgb(255, 0, 0)), 0);
    view.Navigate(write("second.mht", fixture(Qt::green)));
    EXPECT_EQ(pixels(qRgb(255, 0, 0)), 0);
    EXPECT_GT(pixels(qRgb(0, 255, 0)), 0);
}

TEST_F(WebView, APageThatCannotBeReadLeavesTheViewEmpty) {
    view.Navigate(write("page.mht", fixture()));
    ASSERT_FALSE(view.document()->isEmpty());
    view.Navigate(dir.filePath("missing.mht").toStdString());
    EXPECT_TRUE(view.document()->toPlainText().isEmpty());
    // A plain HTML file is a page too.
    view.Navigate(write("plain.htm", "<html><body><p>plain</p></body></html>"));
    EXPECT_EQ(view.document()->toPlainText(), "plain");
}

TEST_F(WebView, KeepsThePageOnWhiteUnderADarkTheme) {
    // The page's own colours are for a white sheet: its table shading would otherwise carry the
    // theme's light text.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Text, Qt::white);
    QApplication::setPalette(dark);
    CWebBrowser2 page;
    page.resize(200, 100);
    page.show();
    page.Navigate(write("plain.htm", "<p>text</p>"));
    QApplication::processEvents();
    QImage shot = page.viewport()->grab().toImage();
    QApplication::setPalette(before);
    EXPECT_EQ(shot.pixel(shot.width() - 5, shot.height() - 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(page.palette().color(QPalette::Text), QColor(Qt::black));
}

TEST_F(WebView, ShowsTheShippedExplanationPage) {
    view.resize(760, 420);
    view.Navigate(KVT_EXPLANATION_PAGE);
    const QString text = view.document()->toPlainText();
    for (const char* words :
         {"评测指标说明", "容易误读的地方", "最大回撤开始时间", "相对收益率α/β(%)"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words;
    // Its figure is a part of the file, shown at the size the page gives it.
    QVariant figure =
        view.loadResource(QTextDocument::ImageResource, QUrl("cid:drawdown@kbacktor"));
    ASSERT_EQ(figure.typeId(), QMetaType::QImage);
    EXPECT_EQ(figure.value<QImage>().deviceIndependentSize().toSize(), QSize(600, 220));
    // The contents line leads to the pitfalls.
    click(QString::fromUtf8("容易误读的地方"));
    EXPECT_GT(view.verticalScrollBar()->value(), 0);

    // KVT_SHOT_DIR=dir: the page as a reader sees it, screen by screen, for looking at.
    if (const char* dir = std::getenv("KVT_SHOT_DIR")) {
        QScrollBar* bar = view.verticalScrollBar();
        for (int page = 0, at = 0; at <= bar->maximum() && page < 60;
             ++page, at += bar->pageStep()) {
            bar->setValue(at);
            QApplication::processEvents();
            view.grab().save(
                QString("%1/explanation-%2.png").arg(dir).arg(page, 2, 10, QChar('0')));
        }
    }
}

}  // namespace
}  // namespace kvt
