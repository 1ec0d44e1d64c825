#pragma once
// The optimisation dialog "优化参数": which parameters of a formula entry an optimisation run
// varies, and over which range. "确定" stores the rows into the entry once they make a finite
// run of at most the bound of sets; "取消" changes nothing.

#include <QDialog>
#include <vector>

#include "core/setup/optimise_ranges.h"

namespace kvt {

class CEditListCtrl;

class COptimizeParam : public QDialog {
    Q_OBJECT
public:
    static constexpr int templateId = 4146;
    static constexpr int listId = 4110, okId = 1, cancelId = 2;

    // entry is edited in place and must outlive the dialog.
    explicit COptimizeParam(FormulaEntry* entry, QWidget* parent = nullptr);

    CEditListCtrl* list() const { return m_list; }
    // The rows as the list holds them now.
    std::vector<RangeRow> rows() const;

    // "确定": checks the rows; a refusal shows its message and selects the cell concerned, and
    // the dialog stays open; otherwise the rows are stored and the dialog closes.
    void accept() override;

private:
    FormulaEntry* m_entry;
    CEditListCtrl* m_list;
};

}  // namespace kvt
