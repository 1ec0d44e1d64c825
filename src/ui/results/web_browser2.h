#pragma once
// A read-only view of a local HTML or MHTML page: the results window's explanation page. The
// page's images and style sheets come from its own file (the MIME parts, found by location or
// "cid:"); it fetches nothing else, runs no scripts and shows no error dialogs. A link inside the
// page scrolls to its anchor; any other link does nothing.

#include <QTextBrowser>
#include <string>

#include "core/platform/mhtml.h"

namespace kvt {

class CWebBrowser2 : public QTextBrowser {
    Q_OBJECT
public:
    explicit CWebBrowser2(QWidget* parent = nullptr);

    // Nothing is ever reported in a dialog; kept so that callers read as the page's owner
    // expects (set before the first navigation).
    void put_Silent(bool silent) { m_silent = silent; }
    bool silent() const { return m_silent; }
    // Shows the page at a local path (GBK); a page that cannot be read leaves the view empty.
    void Navigate(const std::string& gbkPath);

    // The page's own parts, never a file or the network.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void followLink(const QUrl& link);
    // The width and height the page gives an image; empty when it gives none.
    QSize sizeInPage(const QUrl& image) const;

    bool m_silent = false;
    MhtmlDocument m_page;
};

}  // namespace kvt
