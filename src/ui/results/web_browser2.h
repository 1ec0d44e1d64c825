#pragma once
// A read-only view of a local HTML or MHTML page: the results window's explanation page. It
// runs no scripts and shows no error dialogs.

#include <QTextBrowser>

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

private:
    bool m_silent = false;
};

}  // namespace kvt
