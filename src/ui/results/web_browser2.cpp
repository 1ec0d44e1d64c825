#include "ui/results/web_browser2.h"

#include <QImage>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>

#include "core/platform/files.h"

namespace kvt {
namespace {

// An explanation page is a few hundred kilobytes; anything far larger is not one.
constexpr std::size_t maxPageBytes = std::size_t{64} << 20;
// A page may give an image any size; it is never drawn larger than this in device pixels.
constexpr int maxImageSide = 8192;

std::string utf8(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

CWebBrowser2::CWebBrowser2(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // A page brings its own colours for a white sheet, as in any browser: under a dark desktop
    // theme its text would otherwise be light on the page's light table shading.
    QPalette sheet = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        sheet.setColor(group, QPalette::Base, Qt::white);
        sheet.setColor(group, QPalette::Text, Qt::black);
        sheet.setColor(group, QPalette::Link, QColor(0x1a, 0x5f, 0xb4));
        sheet.setColor(group, QPalette::LinkVisited, QColor(0x61, 0x35, 0x83));
    }
    setPalette(sheet);
    connect(this, &QTextBrowser::anchorClicked, this, &CWebBrowser2::followLink);
}

void CWebBrowser2::Navigate(const std::string& gbkPath) {
    std::optional<Bytes> bytes = readWholeFile(gbkPath, maxPageBytes);
    m_page = bytes ? readMhtml(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                                bytes->size()))
                   : MhtmlDocument{};
    // setHtml drops the resources of the previous page with the previous document.
    setHtml(QString::fromStdString(m_page.html));
}

QVariant CWebBrowser2::loadResource(int type, const QUrl& name) {
    const MimePart* part = m_page.resource(utf8(name));
    if (!part) return {};
    if (type == QTextDocument::ImageResource) {
        QImage image = QImage::fromData(reinterpret_cast<const uchar*>(part->body.data()),
                                        static_cast<int>(part->body.size()));
        if (image.isNull()) return {};
        // At the size the page gives it, in device pixels: the view would scale it without
        // smoothing, and a figure drawn for high-density screens would lose its lines.
        const QSize shown = sizeInPage(name);
        const qreal ratio = devicePixelRatioF();
        const QSize device = (QSizeF(shown) * ratio).toSize();
        if (!shown.isEmpty() && device.width() <= maxImageSide && device.height() <= maxImageSide) {
            if (device != image.size())
                image = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            image.setDevicePixelRatio(ratio);
        }
        return image;
    }
    if (type == QTextDocument::StyleSheetResource)
        return QString::fromStdString(textToUtf8(part->body, part->charset));
    return {};
}

QSize CWebBrowser2::sizeInPage(const QUrl& image) const {
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) continue;
            const QTextImageFormat img = format.toImageFormat();
            if (QUrl(img.name()) == image && img.width() > 0 && img.height() > 0)
                return QSize(qRound(img.width()), qRound(img.height()));
        }
    }
    return {};
}

void CWebBrowser2::followLink(const QUrl& link) {
    if (!link.hasFragment()) return;
    // "#name", or the page's own location with "#name": its anchor.
    QUrl target = link.adjusted(QUrl::RemoveFragment);
    bool samePage = target.isEmpty() ||
                    (m_page.root >= 0 && m_page.resource(utf8(target)) ==
                                             &m_page.parts[static_cast<std::size_t>(m_page.root)]);
    if (samePage) scrollToAnchor(link.fragment(QUrl::FullyDecoded));
}

}  // namespace kvt
