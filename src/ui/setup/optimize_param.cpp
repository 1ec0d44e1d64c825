/*
 * Edits the range of each parameter of a formula in a table: a tick with the name, then minimum,
 * maximum and step. The constructor fills the cells from the entry, rows() reads them back as
 * text, and accept() checks them and writes them to the entry. Until the check passes, the edits
 * live only in the table, so cancelling drops them.
 */
#include "ui/setup/optimize_param.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/facade/display.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "ui/controls/control_id.h"
#include "ui/controls/edit_list_ctrl.h"
#include "ui/controls/qt_text.h"

namespace kvt {
namespace {

// The same numbering serves for filling, for reading back and for the column a failed check
// reports.
constexpr int nameColumn = 0, minimumColumn = 1, maximumColumn = 2, stepColumn = 3;

}  // namespace

// The entry is held by pointer and dereferenced here and in accept(), so it must not be null and
// must outlive the dialog.
COptimizeParam::COptimizeParam(FormulaEntry* entry, QWidget* parent)
    : QDialog(parent), m_entry(entry) {
    setControlId(this, templateId);
    setWindowTitle(toQString(gbk("优化参数")));
    m_list = new CEditListCtrl(this);
    setControlId(m_list, listId);
    m_list->setColumnCount(4);
    m_list->setHorizontalHeaderLabels({toQString(gbk("参数名")), toQString(gbk("最小值")),
                                       toQString(gbk("最大值")), toQString(gbk("步长"))});
    // The design widths add up to 150 + 3 × 85 = 405 of the dialog's 440; the last column
    // stretches over what remains.
    m_list->setColumnWidth(nameColumn, scalePixels(window(), 150));
    for (int c : {minimumColumn, maximumColumn, stepColumn})
        m_list->setColumnWidth(c, scalePixels(window(), 85));
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->hide();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setShowGrid(true);

    const std::vector<RangeRow> rows = rangeRowsOf(*m_entry);
    m_list->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const RangeRow& row = rows[static_cast<std::size_t>(r)];
        // Row r stands for params[r], so the table must keep the order of the parameters.
        auto* name = new QTableWidgetItem(toQString(fieldText(m_entry->params[r].name)));
        // Without the editable flag the name cannot be typed over, while its tick can still be
        // changed.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        name->setCheckState(row.ticked ? Qt::Checked : Qt::Unchecked);
        m_list->setItem(r, nameColumn, name);
        m_list->setCellText(r, minimumColumn, row.minimum);
        m_list->setCellText(r, maximumColumn, row.maximum);
        m_list->setCellText(r, stepColumn, row.step);
    }

    auto* ok = new QPushButton(toQString(gbk("确定")), this);
    setControlId(ok, okId);
    ok->setDefault(true);
    auto* cancel = new QPushButton(toQString(gbk("取消")), this);
    setControlId(cancel, cancelId);
    connect(ok, &QPushButton::clicked, this, &COptimizeParam::accept);
    connect(cancel, &QPushButton::clicked, this, &COptimizeParam::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    resize(scalePixels(window(), 440), scalePixels(window(), 300));
}

// The cells come back as typed, with no conversion to numbers; a row without a name item counts as
// unticked.
std::vector<RangeRow> COptimizeParam::rows() const {
    std::vector<RangeRow> out;
    for (int r = 0; r < m_list->rowCount(); ++r) {
        const QTableWidgetItem* name = m_list->item(r, nameColumn);
        out.push_back({name && name->checkState() == Qt::Checked,
                       m_list->cellText(r, minimumColumn), m_list->cellText(r, maximumColumn),
                       m_list->cellText(r, stepColumn)});
    }
    return out;
}

void COptimizeParam::accept() {
    // An edit still open counts as confirmed, as leaving it for the button does.
    if (m_list->isEditing()) m_list->itemEdit()->end(true);
    // Read only after the open edit has ended, so that its text is already in the cell.
    const std::vector<RangeRow> current = rows();
    const RangeCheck check = checkRanges(*m_entry, current);
    if (!check.ok()) {
        ShowMessage(this, rangeRefusalText(check, *m_entry), mb::ok | mb::iconExclamation);
        // A refusal with a negative row points at no cell, so only the message appears. Otherwise
        // the offending cell becomes current, and the dialog stays open for another try.
        if (check.row >= 0) {
            m_list->selectRow(check.row);
            m_list->setCurrentCell(check.row, check.column);
        }
        return;
    }
    // The whole table is applied at once after every check has passed, so a refused table never
    // reaches applyRanges.
    applyRanges(*m_entry, current);
    // The base class is named because a plain accept() would call this method again.
    QDialog::accept();
}

}  // namespace kvt
