/*
 * Edits the definition of one extended data slot in a modal dialog. The constructor copies the
 * definition, build creates the controls and connects them, and opening fills them from the copy.
 * While the dialog runs, the selection handlers keep the chosen formula and period in members,
 * since the parameter form and the output lines depend on both; the other settings stay in their
 * controls. onOk gathers everything into one input, lets confirmExtDataForm accept or refuse it,
 * and stores the accepted definition for the caller before closing.
 */
#include "ui/extdata/exdata_set.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "core/extdata/ext_catalogue.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "ui/controls/control_id.h"
#include "ui/controls/label.h"
#include "ui/controls/qt_text.h"
#include "ui/setup/desc_form_dlg.h"
#include "ui/setup/desc_zb_dlg.h"
#include "ui/setup/formula_icons.h"

namespace kvt {
namespace {

QString q(const char* utf8) {
    return toQString(gbk(utf8));
}

// The position of a label is the value stored in the definition's universe field, so the order
// must not change. Index 2, the custom block, is the one that enables the block combo.
const char* universeLabels[10] = {
    "沪深京A股", "所有沪深京", "自定义板块", "ETF基金", "可转债",
    "板块指数",  "国内期货",   "港股",       "美股",    "A股,ETF,可转债,主要板指等"};
// Here too the index is the stored value, rankMethod 0 to 5.
const char* methodLabels[6] = {"1—N 自然顺序",      "1—N 自然倒序",       "0—1000 归一化顺序",
                               "0—1000 归一化倒序", "0—10000 归一化顺序", "0—10000 归一化倒序"};
// The index is the stored rangeMode; mode 1 is the one that uses the two dates.
const char* rangeLabels[3] = {"计算最近500条数据", "指定时间段", "本地所有数据(<6000个)"};

// Splits a packed date: 20300215 gives 20300215 / 10000 = 2030, 203002 % 100 = 2 and 20300215 %
// 100 = 15. A value that is no real date, such as 0, becomes the current day.
QDate dateOf(int yyyymmdd) {
    QDate d(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
    return d.isValid() ? d : QDate::currentDate();
}

// The inverse of dateOf: 2030, 2 and 15 give 20300000 + 200 + 15 = 20300215.
int yyyymmdd(const QDate& d) {
    return d.year() * 10000 + d.month() * 100 + d.day();
}

QDate today() {
    LocalTime now = localNow();
    return QDate(now.year, now.month, now.day);
}

// Returns the index of the checked button. With none checked the result is 0, the same as for the
// first button.
template <std::size_t N>
int checkedOf(const std::array<QRadioButton*, N>& group) {
    for (std::size_t i = 0; i < N; ++i)
        if (group[i]->isChecked()) return static_cast<int>(i);
    return 0;
}

}  // namespace

CExdataSet::CExdataSet(const ExtDataDef& def, int number, CMainCalcInterface* library,
                       const PeriodTable& periods, const BlockList& blocks, QWidget* parent)
    : QDialog(parent), m_def(def), m_library(library), m_periods(periods), m_blockList(blocks) {
    setControlId(this, templateId);
    setWindowTitle(q("扩展数据属性"));
    // The slot decides the number, whatever the passed definition holds.
    m_def.number = static_cast<std::int16_t>(number);
    // The test reads def and not m_def, whose number has just been set and would hide that the
    // slot was empty. An empty slot starts from a new definition for the current day.
    if (def.number < 1) m_def = newExtDataDef(number, localNow().yyyymmdd());
    build();
    opening();
}

void CExdataSet::build() {
    auto* layout = new QHBoxLayout(this);

    // Left: the formula tree and its two buttons.
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(q("计算指标公式")));
    m_tree = new QTreeWidget;
    setControlId(m_tree, treeId);
    m_tree->setHeaderHidden(true);
    m_tree->setMinimumWidth(260);
    left->addWidget(m_tree, 1);
    auto* treeButtons = new QHBoxLayout;
    auto* view = new QPushButton(q("查看指标"));
    setControlId(view, viewId);
    auto* notes = new QPushButton(q("用法注释"));
    setControlId(notes, notesId);
    // Enter typed in a field must not press one of these buttons.
    for (QPushButton* b : {view, notes}) b->setAutoDefault(false);
    treeButtons->addWidget(view);
    treeButtons->addWidget(notes);
    left->addLayout(treeButtons);
    layout->addLayout(left, 2);

    // Right: the definition's settings.
    auto* right = new QVBoxLayout;
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(q("数据名称")), 0, 0);
    m_name = new QLineEdit;
    setControlId(m_name, nameId);
    m_name->setMaxLength(63);
    top->addWidget(m_name, 0, 1, 1, 2);
    top->addWidget(new QLabel(q("计算周期")), 1, 0);
    m_period = new QComboBox;
    setControlId(m_period, periodId);
    top->addWidget(m_period, 1, 1);
    m_periodNotice = new CLabel;
    m_periodNotice->attach(periodNoticeId);
    top->addWidget(m_periodNotice, 1, 2);
    top->addWidget(new QLabel(q("输出线")), 2, 0, Qt::AlignTop);
    m_lines = new QListWidget;
    setControlId(m_lines, linesId);
    m_lines->setMaximumHeight(72);
    top->addWidget(m_lines, 2, 1, 1, 2);
    right->addLayout(top);

    auto* universe = new QGroupBox(q("计算品种"));
    auto* ugrid = new QGridLayout(universe);
    auto* ugroup = new QButtonGroup(this);
    for (int u = 0; u < 10; ++u) {
        m_universe[static_cast<std::size_t>(u)] = new QRadioButton(q(universeLabels[u]));
        setControlId(m_universe[static_cast<std::size_t>(u)],
                     universeIds[static_cast<std::size_t>(u)]);
        // The id given here is what idClicked later passes to chooseUniverse.
        ugroup->addButton(m_universe[static_cast<std::size_t>(u)], u);
        // Two columns, filled row by row: u = 7 goes to row 3, column 1. The ten buttons use rows
        // 0 to 4, which leaves row 5 for the block combo.
        ugrid->addWidget(m_universe[static_cast<std::size_t>(u)], u / 2, u % 2);
    }
    m_block = new QComboBox;
    setControlId(m_block, blockId);
    ugrid->addWidget(m_block, 5, 0, 1, 2);
    right->addWidget(universe);

    auto* range = new QGroupBox(q("计算时段"));
    auto* rgrid = new QGridLayout(range);
    auto* rgroup = new QButtonGroup(this);
    for (int m = 0; m < 3; ++m) {
        m_range[static_cast<std::size_t>(m)] = new QRadioButton(q(rangeLabels[m]));
        setControlId(m_range[static_cast<std::size_t>(m)], rangeIds[static_cast<std::size_t>(m)]);
        rgroup->addButton(m_range[static_cast<std::size_t>(m)], m);
        rgrid->addWidget(m_range[static_cast<std::size_t>(m)], m, 0);
    }
    m_start = new QDateEdit;
    setControlId(m_start, startId);
    m_end = new QDateEdit;
    setControlId(m_end, endId);
    for (QDateEdit* e : {m_start, m_end}) {
        e->setDisplayFormat("yyyy-MM-dd");
        e->setDateRange(QDate(1980, 1, 1), QDate(2038, 1, 1));
        e->setCalendarPopup(true);
        // The dates stay disabled until chooseRange is called with mode 1.
        e->setEnabled(false);
    }
    auto* dates = new QHBoxLayout;
    dates->addWidget(m_start);
    dates->addWidget(new QLabel("-"));
    dates->addWidget(m_end);
    rgrid->addLayout(dates, 1, 1);
    right->addWidget(range);

    auto* form = new QGroupBox(q("参数设置"));
    setControlId(form, formAreaId);
    auto* fbox = new QVBoxLayout(form);
    fbox->setContentsMargins(4, 4, 4, 4);
    m_form = new CDescFormDlg(m_library, form);
    m_form->setMinimumHeight(70);
    fbox->addWidget(m_form);
    right->addWidget(form);

    auto* options = new QGroupBox(q("排名方法"));
    auto* ogrid = new QGridLayout(options);
    m_exactAdjust = new QCheckBox(q("精确复权"));
    setControlId(m_exactAdjust, exactAdjustId);
    m_ranking = new QCheckBox(q("生成横向排名数据"));
    setControlId(m_ranking, rankingId);
    m_excludeSt = new QCheckBox(q("剔除ST品种"));
    setControlId(m_excludeSt, excludeStId);
    m_excludeNotTrading = new QCheckBox(q("剔除当前未交易的品种"));
    setControlId(m_excludeNotTrading, excludeNotTradingId);
    ogrid->addWidget(m_exactAdjust, 0, 0);
    ogrid->addWidget(m_ranking, 0, 1);
    auto* mgroup = new QButtonGroup(this);
    for (int m = 0; m < 6; ++m) {
        m_method[static_cast<std::size_t>(m)] = new QRadioButton(q(methodLabels[m]));
        setControlId(m_method[static_cast<std::size_t>(m)], methodIds[static_cast<std::size_t>(m)]);
        mgroup->addButton(m_method[static_cast<std::size_t>(m)], m);
        // Row 0 holds the two check boxes above, so the methods begin at row 1: m = 5 goes to row
        // 3, column 1, and row 4 is free for the exclusions.
        ogrid->addWidget(m_method[static_cast<std::size_t>(m)], 1 + m / 2, m % 2);
    }
    ogrid->addWidget(m_excludeSt, 4, 0);
    ogrid->addWidget(m_excludeNotTrading, 4, 1);
    right->addWidget(options);

    auto* notice = new CLabel;
    notice->attach(noticeId);
    notice->SetTextColor(QColor(255, 0, 0));
    notice->SetWindowText(q("计算前,请确保下载的相应数据的完整性."));
    right->addWidget(notice);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(q("确定"));
    setControlId(ok, 1);
    auto* cancel = new QPushButton(q("取消"));
    setControlId(cancel, 2);
    // OK is no default button either, so Enter in the name field does not accept a half-filled
    // form.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    right->addLayout(buttons);
    layout->addLayout(right, 3);

    connect(ok, &QPushButton::clicked, this, &CExdataSet::onOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(view, &QPushButton::clicked, this, &CExdataSet::viewFormula);
    connect(notes, &QPushButton::clicked, this, &CExdataSet::showNotes);
    // This signal also fires when code sets the current item, and opening relies on that to load a
    // saved formula.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { selectFormulaItem(item); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // The root has no parent; a double click on it just folds or unfolds the tree.
        if (item && item->parent()) viewFormula();
    });
    connect(m_period, &QComboBox::currentIndexChanged, this, &CExdataSet::choosePeriod);
    // idClicked comes from user clicks and not from setChecked, so opening has to call
    // chooseUniverse and chooseRange itself.
    connect(ugroup, &QButtonGroup::idClicked, this, &CExdataSet::chooseUniverse);
    connect(rgroup, &QButtonGroup::idClicked, this, &CExdataSet::chooseRange);
    connect(m_ranking, &QCheckBox::toggled, this, &CExdataSet::setRanking);
    resize(860, 640);
}

void CExdataSet::opening() {
    m_periodNotice->SetTextColor(QColor(255, 0, 0));
    // The period combo: the host's list, the day (id 4) selected.
    const QSignalBlocker quiet(m_period);
    const int periodCount = m_periods.count;
    // Limits the host's count to 0 to 25 before it bounds the loop: 30 becomes 25 and -1 becomes
    // 0.
    int n = std::clamp(periodCount, 0, 25);
    int dayIndex = -1;
    for (int i = 0; i < n; ++i) {
        m_period->addItem(toQString(std::string(fieldText(m_periods.entries[i].name))),
                          m_periods.entries[i].id);
        if (m_periods.entries[i].id == 4) dayIndex = i;
    }
    if (dayIndex >= 0) m_period->setCurrentIndex(dayIndex);
    // A new definition starts with period 4, the day; an existing one replaces this below.
    m_periodValue = 4;

    // The tree: the root and the technical indicators that are not tradable.
    {
        const QSignalBlocker quietTree(m_tree);
        m_root = new QTreeWidgetItem(m_tree, {q("技术指标公式")});
        // The root carries a marker instead of a formula number. The handlers test for it to tell
        // that no formula is chosen.
        m_root->setData(0, Qt::UserRole, extTreeRootData);
        m_root->setIcon(0, formulaTreeIcon(TreeImage::OpenFolder));
        if (m_library)
            for (const ExtTreeFormula& f : extTreeFormulas(*m_library)) {
                auto* item = new QTreeWidgetItem(m_root, {toQString(f.text)});
                item->setData(0, Qt::UserRole, f.number);
                item->setIcon(0, formulaTreeIcon(f.marked ? TreeImage::Marked : TreeImage::Plain));
            }
        m_root->setExpanded(true);
        // Leaves no formula chosen at first. The blocker is still in force, so selectFormulaItem
        // does not run for the filling or for this call.
        m_tree->setCurrentItem(nullptr);
    }

    const ExtDataDef& d = m_def;
    // A definition counts as new only if it has no last date, no formula name and formula number
    // 0. Number 0 alone is not enough, since it can belong to a real formula.
    const bool fresh = d.lastDate == 0 && fieldText(d.shortName).empty() && d.formulaNumber == 0;
    m_name->setText(toQString(std::string(fieldText(d.name))));
    m_exactAdjust->setChecked(d.exactAdjust != 0);
    m_ranking->setChecked(d.ranking != 0);
    m_excludeSt->setChecked(d.excludeSt != 0);
    m_excludeNotTrading->setChecked(d.excludeNotTrading != 0);
    // The stored value is limited to the last index, here and for the method and the range: a
    // universe of 12 checks button 9 instead of reading past the array.
    m_universe[std::min<std::size_t>(d.universe, 9)]->setChecked(true);
    m_method[std::min<std::size_t>(d.rankMethod, 5)]->setChecked(true);
    m_range[std::min<std::size_t>(d.rangeMode, 2)]->setChecked(true);
    if (d.rangeMode == 1) {
        m_start->setDate(dateOf(d.rangeStart));
        m_end->setDate(dateOf(d.rangeEnd));
    } else {
        m_start->setDate(today());
        m_end->setDate(today());
    }
    chooseRange(std::min<int>(d.rangeMode, 2));
    // The toggled signal fires only on a change, so a ranking box that stays unchecked would leave
    // the method buttons enabled without this call.
    setRanking(d.ranking != 0);

    if (!fresh) {
        for (int i = 0; i < m_period->count(); ++i)
            if (m_period->itemData(i).toInt() == d.period) m_period->setCurrentIndex(i);
        // The combo's signals are blocked until the end of opening, so choosePeriod does not run
        // for the selection above; its value, second period and notice are set by hand. This must
        // come before the tree selection below, which loads the form for m_periodValue.
        m_periodValue = d.period;
        m_secondPeriod = extSecondPeriod(m_periods, d.period);
        m_periodNotice->SetWindowText(toQString(extPeriodNotice(m_secondPeriod)));
        // The formula is looked up by its saved name, and the type and number found go into this
        // copy. The definition itself keeps its saved values.
        ExtDataDef copy = d;
        if (m_library && !fieldText(d.shortName).empty() &&
            ResolveFormulaByName(*m_library, copy)) {
            if (tag_INDEXINFO* info =
                    m_library->GetIndexInfo(copy.formulaType, copy.formulaNumber)) {
                // Periods beyond the last parameter slot share that slot; onOk limits the period
                // in the same way when it reads parameters back.
                int slot = std::min<int>(d.period, periodSlots - 1);
                for (int k = 0; k < maxIndexParams; ++k) {
                    float v;
                    // Copying the bytes works whatever the alignment of params in the structure.
                    // Parameter k lies k floats after the first, so k = 2 is read 8 bytes into the
                    // array.
                    std::memcpy(&v,
                                reinterpret_cast<const char*>(&d) + offsetof(ExtDataDef, params) +
                                    sizeof(float) * static_cast<std::size_t>(k),
                                sizeof v);
                    setParamSlot(*info, k, slot, v);
                }
                // Selecting the item runs selectFormulaItem, which fills the output lines and
                // picks the first. The saved line can therefore be restored only afterwards; if it
                // is out of range, the first one stays selected.
                if (QTreeWidgetItem* item = itemWithText(toQString(extTreeText(*info)))) {
                    m_tree->setCurrentItem(item);
                    m_form->Load(copy.formulaType, copy.formulaNumber,
                                 static_cast<std::uint16_t>(m_periodValue));
                    if (d.outputLine >= 0 && d.outputLine < m_lines->count())
                        m_lines->setCurrentRow(d.outputLine);
                }
            }
        }
    }

    // The block combo: the host's custom blocks, the definition's own selected.
    for (int i = 0; i < m_blockList.count; ++i) {
        m_block->addItem(toQString(std::string(fieldText(m_blockList.entries[i].name))));
        // The blocks are matched by stem without regard to case, so "ABC" finds "abc". An empty
        // stem in the definition matches nothing, even a host entry whose stem is empty too.
        if (QString::fromLatin1(fieldText(m_blockList.entries[i].stem).data(),
                                static_cast<int>(fieldText(m_blockList.entries[i].stem).size()))
                    .compare(QString::fromLatin1(fieldText(d.blockStem).data(),
                                                 static_cast<int>(fieldText(d.blockStem).size())),
                             Qt::CaseInsensitive) == 0 &&
            !fieldText(d.blockStem).empty())
            m_block->setCurrentIndex(i);
    }
    // A combo selects its first item by itself when it is filled; -1 undoes that, so a definition
    // without a block does not appear to have one.
    if (fieldText(d.blockStem).empty()) m_block->setCurrentIndex(-1);
    chooseUniverse(std::min<int>(d.universe, 9));
}

// Compares the displayed text exactly and returns the first match, or null when the tree does not
// list the formula; the saved formula is then not selected.
QTreeWidgetItem* CExdataSet::itemWithText(const QString& text) const {
    for (int i = 0; i < m_root->childCount(); ++i)
        if (m_root->child(i)->text(0) == text) return m_root->child(i);
    return nullptr;
}

void CExdataSet::selectFormulaItem(QTreeWidgetItem* item) {
    if (!item) return;
    const int data = item->data(0, Qt::UserRole).toInt();
    if (data == extTreeRootData || !item->parent()) {
        // Only the number is reset; the form and the output lines keep showing the previous
        // formula.
        m_formulaNumber = extTreeRootData;
        return;
    }
    // The formulas in the tree are looked up as type 0, here and in showNotes.
    m_formulaType = 0;
    m_formulaNumber = data;
    m_form->Load(m_formulaType, m_formulaNumber, static_cast<std::uint16_t>(m_periodValue));
    m_lines->clear();
    if (!m_library) return;
    if (const tag_INDEXINFO* info = m_library->GetIndexInfo(0, m_formulaNumber)) {
        // The line count is limited to the size allowed for the lines before it is used as an
        // index bound.
        for (int l = 0; l < std::min<int>(info->lineCount, maxIndexLines); ++l)
            m_lines->addItem(toQString(std::string(fieldText(info->lines[l].name))));
        if (m_lines->count() > 0) m_lines->setCurrentRow(0);
    }
}

void CExdataSet::choosePeriod(int index) {
    // A combo reports -1 when it has no current item, and there is no period to read then.
    if (index < 0) return;
    m_periodValue = m_period->itemData(index).toInt();
    m_secondPeriod = extSecondPeriod(m_periods, m_periodValue);
    m_periodNotice->SetWindowText(toQString(extPeriodNotice(m_secondPeriod)));
    // Parameter values are kept per period, so the form is loaded again for the new one. Without a
    // chosen formula there is nothing to load.
    if (m_formulaNumber >= 0 && m_formulaNumber != extTreeRootData)
        m_form->Load(m_formulaType, m_formulaNumber, static_cast<std::uint16_t>(m_periodValue));
}

void CExdataSet::chooseUniverse(int universe) {
    m_block->setEnabled(universe == 2);
}

void CExdataSet::chooseRange(int mode) {
    m_start->setEnabled(mode == 1);
    m_end->setEnabled(mode == 1);
}

void CExdataSet::setRanking(bool on) {
    // Disabling leaves the checked method as it is, so switching ranking off and on again keeps
    // the choice, and onOk reads it in both states.
    for (QRadioButton* b : m_method) b->setEnabled(on);
}

void CExdataSet::viewFormula() {
    if (!m_library || m_formulaNumber < 0 || m_formulaNumber == extTreeRootData) return;
    // The number must lie below the library's formula count: with 50 formulas, 49 is the last that
    // can be shown.
    if (m_formulaType < 3 && m_formulaNumber < m_library->GetIndexNum(0))
        m_library->PopupDlg(this, static_cast<std::uint8_t>(m_formulaType), m_formulaNumber);
}

void CExdataSet::showNotes() {
    if (!m_library || m_formulaNumber < 0 || m_formulaNumber == extTreeRootData) return;
    if (const tag_INDEXINFO* info = m_library->GetIndexInfo(0, m_formulaNumber)) {
        CDescZBDlg dlg(*info, this);
        dlg.exec();
    }
}

void CExdataSet::onOk() {
    ExtDataFormInput in;
    in.original = m_def;
    in.formulaType = m_formulaType;
    in.formulaNumber = m_formulaNumber;
    in.name = fromQString(m_name->text());
    in.exactAdjust = m_exactAdjust->isChecked();
    // The button index goes out as the stored value, the counterpart of the selection made in
    // opening.
    in.universe = checkedOf(m_universe);
    in.ranking = m_ranking->isChecked();
    in.rankMethod = checkedOf(m_method);
    in.rangeMode = checkedOf(m_range);
    // The dates are passed on for every range mode, also while their fields are disabled.
    in.startDate = yyyymmdd(m_start->date());
    in.endDate = yyyymmdd(m_end->date());
    in.excludeSt = m_excludeSt->isChecked();
    in.excludeNotTrading = m_excludeNotTrading->isChecked();
    in.period = m_periodValue;
    in.secondPeriod = m_secondPeriod;
    // Block and output line are -1 when nothing is selected; judging that is left to
    // confirmExtDataForm.
    in.block = m_block->currentIndex();
    in.outputLine = m_lines->currentRow();
    if (m_formulaNumber >= 0 && m_formulaNumber != extTreeRootData) {
        // If the form returns three values, they fill parameters 0 to 2, and the loop further down
        // takes the rest from index 3 on. Both loops stop at maxIndexParams, the size of the
        // array.
        std::vector<float> values = m_form->collect();
        for (std::size_t k = 0; k < values.size() && k < maxIndexParams; ++k)
            in.params[k] = values[k];
        // The form shows only the formula's parameters; the others keep their slots' values.
        if (m_library)
            if (const tag_INDEXINFO* info = m_library->GetIndexInfo(0, m_formulaNumber))
                for (std::size_t k = values.size(); k < maxIndexParams; ++k)
                    in.params[k] = paramSlot(*info, static_cast<int>(k),
                                             std::min(m_periodValue, periodSlots - 1));
    }
    ExtDataFormResult r = confirmExtDataForm(in, m_library, m_blockList);
    // A refusal leaves the dialog open with the user's input intact, so it can be corrected and
    // confirmed again.
    if (!r.ok()) {
        ShowMessage(this, r.refusal, mb::ok | mb::iconExclamation);
        return;
    }
    // Set before accept, because the caller fetches the definition as soon as exec returns.
    m_result = r.def;
    accept();
}

}  // namespace kvt
