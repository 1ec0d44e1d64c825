#pragma once
// A tab control that owns up to 16 child dialogs as its pages and shows one at a time, laid out
// below the tabs.

#include <QString>
#include <QTabBar>
#include <vector>

namespace kvt {

class CTabSheet : public QTabBar {
    Q_OBJECT
public:
    static constexpr int maxPages = 16;

    explicit CTabSheet(QWidget* parent = nullptr);

    // Appends a page; false when the sheet already holds 16. The sheet takes the page as its
    // child when it is shown.
    bool AddPage(const QString& title, QWidget* page, int templateId);
    // The page dialog for 0 <= i < the page count, else null.
    QWidget* GetPage(int i) const;
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    int GetCurSel() const { return m_current; }
    int templateIdOf(int i) const;

    // Makes every page added since the last call a child with a tab of its title, shows page 0,
    // hides the others and lays them out.
    void Show();
    // The previous page index; -1 when i is out of range, and nothing changes.
    int SetCurSel(int i);

    // The rectangle every page takes: below tab 0, inside the sheet.
    QRect pageRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Page {
        QString title;
        QWidget* dialog;
        int templateId;
    };
    void activate(int i);
    void layoutPages();

    std::vector<Page> m_pages;
    int m_shown = 0;  // pages that have their tab
    int m_current = 0;
};

}  // namespace kvt
