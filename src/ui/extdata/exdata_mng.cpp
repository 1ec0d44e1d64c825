/*
 * Shows the catalogue of extended data slots as a list and lets the user edit, delete or recompute
 * them. The constructor builds the controls, then loads the host's tables and the catalogue into
 * m_manager, the state that the commands share with the core's refresh functions. A command takes
 * the selected row as the index of its slot; edit and delete change the catalogue in memory,
 * refill the list and write the file. The manager holds callbacks into this window, and the
 * destructor joins the workers before the final write.
 */
#include "ui/extdata/exdata_mng.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <optional>

#include "core/extdata/ext_start_multi.h"
#include "core/facade/display.h"
#include "core/facade/host_facade.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/state/global_state.h"
#include "ui/controls/control_id.h"
#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_list.h"
#include "ui/extdata/exdata_progress.h"
#include "ui/extdata/exdata_set.h"

namespace kvt {
namespace {

// Source literals are UTF-8 while the program's texts are GBK, so a label passes through GBK on
// its way to Qt. Texts for ShowMessage stay in GBK.
QString q(const char* utf8) {
    return toQString(gbk(utf8));
}

// A defined slot: a small table of values; an empty one: its outline.
QIcon slotIcon(bool defined) {
    return paintedIcon(16, [defined](QPainter& p, const QRectF& box) {
        QRectF r = box.adjusted(box.width() * 0.12, box.height() * 0.18, -box.width() * 0.12,
                                -box.height() * 0.18);
        p.setPen(QPen(defined ? QColor(30, 90, 170) : QColor(150, 150, 150), box.width() / 16));
        p.setBrush(defined ? QBrush(QColor(210, 228, 250)) : QBrush(Qt::NoBrush));
        p.drawRect(r);
        if (!defined) return;
        // i takes 1 and 2, so lines fall at one and two thirds of the height; with the single
        // vertical line at a third of the width, the table gets three rows and two columns.
        for (int i = 1; i < 3; ++i) {
            qreal y = r.top() + r.height() * i / 3;
            p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        }
        p.drawLine(QPointF(r.left() + r.width() / 3, r.top()),
                   QPointF(r.left() + r.width() / 3, r.bottom()));
    });
}

}  // namespace

CExdataMng::CExdataMng(QWidget* parent)
    : ToolWindow(templateId, toQString(gbk("扩展数据管理器")), parent) {
    m_startMultiNo = readStartMultiNo(userDir);
    m_manager.userDir = userDir;

    m_list = new ReportList(this);
    setControlId(m_list, listId);
    auto* hint =
        new QLabel(q("使用扩展数据时，在指标公式中引用EXTDATA_USER函数，参数为扩展数据的编号"));
    hint->setWordWrap(true);
    m_startMulti = new QLineEdit(QString::number(m_startMultiNo));
    setControlId(m_startMulti, startMultiId);
    m_startMulti->setMaximumWidth(60);
    auto* multiRow = new QHBoxLayout;
    multiRow->addWidget(new QLabel(q("单路顺序执行后仍采用并行计算的开始编号：")));
    multiRow->addWidget(m_startMulti);
    multiRow->addWidget(new QLabel(q("(201表示不启用)")));
    multiRow->addStretch();

    auto* buttons = new QHBoxLayout;
    struct Button {
        int id;
        const char* text;
        // Inside the constructor this local struct hides the Button type whose values the commands
        // below compare message box answers with.
        void (CExdataMng::*handler)();
    } const table[] = {{refreshAllId, "全部刷新", &CExdataMng::onRefreshAll},
                       {refreshId, "刷新", &CExdataMng::onRefresh},
                       {deleteId, "删除", &CExdataMng::onDelete},
                       {editId, "修改", &CExdataMng::onEdit}};
    for (const Button& b : table) {
        auto* button = new QPushButton(q(b.text));
        setControlId(button, b.id);
        // With auto-default on, Enter in a dialog could press one of these and start a refresh or
        // a deletion.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, b.handler);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* close = new QPushButton(q("关闭"));
    setControlId(close, closeId);
    close->setAutoDefault(false);
    // Hiding keeps the window object with its list and manager state; the write in the destructor
    // is not triggered by it.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(multiRow);
    layout->addWidget(hint);
    layout->addLayout(buttons);
    connect(m_list, &ReportList::rowActivated, this, [this] { onEdit(); });
    resize(760, 600);

    // Opening: the folder, the catalogue's path, the host's periods and lists, the columns, the
    // catalogue itself, the rows.
    ensureDirectory(extDataFolder(userDir));
    m_cataloguePath = extCataloguePath(userDir);
    host::fetchPeriodTable(periodTable);
    m_manager.periods = periodTable;
    LoadUniverses(m_manager.universes);
    m_list->setColumns({{gbk("编号和名称"), 220, false},
                        {gbk("注释"), 320, false},
                        {gbk("上次刷新时间"), 110, true}},
                       [this](int w) { return scalePixels(this, w); });
    m_list->headerItem()->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    ReadCatalogue(m_cataloguePath, m_manager.catalogue);
    // This callback and the next capture the window, so they may be called only while it exists.
    m_manager.refreshList = [this] { FillList(); };
    // The result tells how the batch ended: true when the progress window saw the stop flag set,
    // false when the user confirmed the cancel.
    m_manager.watchBatch = [this] {
        CExdataProgress progress(this);
        progress.SetMode(ProgressMode::ExtendedData);
        return progress.exec() == QDialog::Accepted;
    };
    FillList();
}

CExdataMng::~CExdataMng() {
    extJoinWorkers();
    writeCatalogue();
}

void CExdataMng::writeCatalogue() {
    // The whole catalogue is written each time, not just the changed slot. An empty path means
    // there is no file to write to.
    if (!m_cataloguePath.empty()) WriteCatalogue(m_cataloguePath, m_manager.catalogue);
}

void CExdataMng::FillList(int select) {
    m_list->beginFill();
    // Empty slots get a row too, so row i stands for catalogue entry i and can be used as its
    // index by the commands.
    for (int i = 0; i < extSlotCount; ++i) {
        ExtCatalogueRow row =
            catalogueRow(i, m_manager.catalogue[static_cast<std::size_t>(i)], m_manager.periods);
        m_list->addRow({row.numberAndName, row.description, row.lastRefresh}, slotIcon(row.defined),
                       i);
    }
    // The description reads from the left, as the name does.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    m_list->endFill();
    // The default of -1 selects nothing, and an index past the last slot is ignored in the same
    // way.
    if (select >= 0 && select < extSlotCount) {
        m_list->selectRow(select);
        m_list->scrollToItem(m_list->topLevelItem(select));
    }
}

// Returns -1 when no row is selected; each caller must test for that before indexing the
// catalogue.
int CExdataMng::selectedRow() const {
    // The first selected row, as the list's selection is read.
    int best = -1;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->isSelected()) {
            best = i;
            break;
        }
    return best;
}

void CExdataMng::onDelete() {
    int row = selectedRow();
    if (row < 0) {
        ShowMessage(this, gbk("请选中您要删除的数据!\r\n"), mb::ok | mb::iconExclamation);
        return;
    }
    ExtDataDef& slot = m_manager.catalogue[static_cast<std::size_t>(row)];
    // A number of 0 or less marks an empty slot, for which there is nothing to delete or ask.
    if (slot.number <= 0) return;
    std::string text =
        gbk("确定要删除扩展数据“") + std::string(fieldText(slot.name)) + gbk("”吗？\r\n");
    if (ShowMessage(this, text, mb::okCancel | mb::iconExclamation) == Button::Ok) {
        // Zeroing the entry sets its number to 0, which makes it empty. The entries after it stay
        // in place, so their numbers, which formulas refer to, do not shift.
        std::memset(&slot, 0, sizeof slot);
        FillList(row);
    }
    writeCatalogue();
}

void CExdataMng::onRefresh() {
    int row = selectedRow();
    if (row < 0) {
        ShowMessage(this, gbk("请选中您要更新的数据!\r\n"), mb::ok | mb::iconExclamation);
        return;
    }
    if (m_manager.catalogue[static_cast<std::size_t>(row)].number <= 0) return;
    if (ShowMessage(this, gbk("刷新扩展数据将会覆盖原有数据，是否继续？\r\n\r\n"),
                    mb::yesNo | mb::iconExclamation) == Button::No)
        return;
    // The core takes the row index, which is one less than the slot number: row 4 is slot 5.
    refreshOne(m_manager, row);
}

void CExdataMng::onEdit() {
    int row = selectedRow();
    if (row < 0) {
        ShowMessage(this, gbk("请选中您要修改的数据!\r\n"), mb::ok | mb::iconExclamation);
        return;
    }
    // A copy, so that the comparison below uses the values the dialog started from.
    const ExtDataDef old = m_manager.catalogue[static_cast<std::size_t>(row)];
    std::optional<ExtDataDef> edited;
    if (m_editRun) {
        edited = m_editRun(old, row + 1);
    } else {
        // An empty slot is allowed here, unlike in the other commands: the dialog then starts a
        // new definition under number row + 1.
        CExdataSet dlg(old, row + 1, calcInterface, m_manager.periods, blockList, this);
        if (dlg.exec() == QDialog::Accepted) edited = dlg.definition();
    }
    if (edited) {
        const bool changed = DefinitionChanged(old, *edited);
        // Stored before the question, so the refresh works with the new definition and a "No"
        // still keeps the edit.
        m_manager.catalogue[static_cast<std::size_t>(row)] = *edited;
        FillList(row);
        if (changed &&
            ShowMessage(this,
                        gbk("扩展数据配置已修改，需要重新计算以更新数据，是否立即计算？\r\n\r\n"),
                        mb::yesNo | mb::iconExclamation) == Button::Yes)
            refreshOne(m_manager, row);
    }
    writeCatalogue();
}

void CExdataMng::onRefreshAll() {
    bool ok = false;
    int value = m_startMulti->text().trimmed().toInt(&ok);
    // Text that is not a whole number counts as 0 and is then brought into range by the clamp,
    // like a typed number.
    if (!ok) value = 0;
    m_startMultiNo = clampStartMultiNo(value);
    m_startMulti->setText(QString::number(m_startMultiNo));
    // Saved before the question, so a cancelled refresh still keeps the new start number.
    writeStartMultiNo(userDir, m_startMultiNo);
    Button answer = ShowMessage(this, refreshAllQuestion(m_startMultiNo),
                                mb::yesNoCancel | mb::iconExclamation);
    if (answer == Button::Cancel) return;
    // Yes and No both start the refresh and differ only in this flag; Cancel has already returned.
    refreshAll(m_manager, answer == Button::Yes, m_startMultiNo);
}

}  // namespace kvt
