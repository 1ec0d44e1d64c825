#pragma once
// The combination panel of the main evaluation window: the open combination's name, the hint,
// the list of its schemes and the buttons of the scheme and combination commands. The main
// window connects the buttons; the panel only shows what it is given.

#include <QWidget>
#include <string>
#include <vector>

#include "core/contract/host_records.h"
#include "core/scheme/scheme_types.h"

class QPushButton;

namespace kvt {

class CLabel;
class ReportList;

class CombinationPanel : public QWidget {
    Q_OBJECT
public:
    explicit CombinationPanel(QWidget* parent = nullptr);

    ReportList* list() const { return m_list; }
    CLabel* combinationLabel() const { return m_combination; }
    // The button of a command: 3 to 9.
    QPushButton* button(int id) const;

    // Refills the list with one row per item, in order; no row is selected afterwards.
    void fill(const std::vector<CombinationItem>& items,
              const std::vector<CompositeDef>& composites, const PeriodTable& periods);
    // The label 4179 (GBK).
    void setCombinationText(const std::string& gbkText);
    // The selected row, −1 when none.
    int selectedRow() const;

private:
    CLabel* m_combination;
    CLabel* m_hint;
    ReportList* m_list;
    std::vector<QPushButton*> m_buttons;
};

}  // namespace kvt
