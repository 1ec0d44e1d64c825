#pragma once
// The description of a composite formula, shown by the formula page's condition panel in place
// of the parameter form while a composite is selected: its combine mode and one line per member.
//
//     auto* desc = new CZhConfDescDlg(panel);
//     desc->showComposite(composites, compositeIndex, calcInterface);

#include <QWidget>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/scheme/composite_store.h"

class QLabel;
class QListWidget;

namespace kvt {

class CZhConfDescDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int templateId = 4186;
    static constexpr int headingId = 4154;
    static constexpr int memberListId = 4110;

    explicit CZhConfDescDlg(QWidget* parent = nullptr);

    // Shows composite index of store, its members looked up in library (may be null). For an
    // index that is no position of store both the heading and the list are hidden.
    void showComposite(const CompositeState& store, int index, CMainCalcInterface* library);

    QLabel* heading() const { return m_heading; }
    QListWidget* memberList() const { return m_list; }
    // The lines shown (GBK), in order; empty when nothing is shown.
    const std::vector<std::string>& lines() const { return m_lines; }

private:
    QLabel* m_heading = nullptr;
    QListWidget* m_list = nullptr;
    std::vector<std::string> m_lines;
};

}  // namespace kvt
