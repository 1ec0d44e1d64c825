/*
 * Lets the user set the period, price adjustment, parameters and signal condition of one formula
 * and turns them into a FormulaEntry. m_entry remembers which formula and period are shown, while
 * parameter values live in m_form and the condition in its three combos until buildEntry collects
 * them. The frame shows either the parameter form or a composite view, as m_showsComposite tells.
 * Combos that code fills have their signals blocked where a handler would otherwise overwrite
 * values just set.
 */
#include "ui/setup/tj_warn_conf_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/facade/display.h"
#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/period_id.h"
#include "core/scheme/value_tables.h"
#include "core/state/global_state.h"
#include "ui/controls/control_id.h"
#include "ui/controls/label.h"
#include "ui/controls/qt_text.h"
#include "ui/setup/desc_form_dlg.h"
#include "ui/setup/desc_zb_dlg.h"

namespace kvt {

namespace {

// Design sizes at 96 dpi.
constexpr int designFormInset = 4;
// Minimum widths only: the combos grow with their contents.
constexpr int designPeriodWidth = 96;
constexpr int designAdjustWidth = 80;
constexpr int designLineWidth = 90;
constexpr int designOperatorWidth = 64;

// The callers test the result for null, as type and number need not name an existing record, for
// example while the panel is empty.
tag_INDEXINFO* recordOf(int type, int number) {
    return shownFormulaRecord(calcInterface, type, number);
}

QComboBox* combo(QWidget* parent, int id, int designWidth) {
    auto* c = new QComboBox(parent);
    setControlId(c, id);
    c->setMinimumWidth(scalePixels(parent->window(), designWidth));
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return c;
}

QPushButton* button(QWidget* parent, int id, const char* utf8) {
    auto* b = new QPushButton(toQString(gbk(utf8)), parent);
    setControlId(b, id);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// m_frame is the parent of m_frameLayout and m_form. Members are initialised in the order of their
// declaration, so it has to be declared before both.
CTjWarnConfDlg::CTjWarnConfDlg(QWidget* parent)
    : QWidget(parent),
      m_entry(initialPanelEntry()),
      m_period(combo(this, periodId, designPeriodWidth)),
      m_priceAdjust(combo(this, priceAdjustId, designAdjustWidth)),
      m_notice(new CLabel(this)),
      m_frame(new QGroupBox(this)),
      m_frameLayout(new QVBoxLayout(m_frame)),
      m_form(new CDescFormDlg(m_frame)),
      m_conditionLabel(new QLabel(toQString(gbk("信号条件")), this)),
      m_lineA(combo(this, lineAId, designLineWidth)),
      m_operator(combo(this, operatorId, designOperatorWidth)),
      m_lineB(combo(this, lineBId, designLineWidth)) {
    setProperty("templateId", templateId);
    QWidget* w = window();

    for (const std::string& t : priceAdjustTable().texts()) m_priceAdjust->addItem(toQString(t));
    m_priceAdjust->setCurrentIndex(1);
    for (const std::string& t : conditionOperatorTable().texts()) m_operator->addItem(toQString(t));
    m_lineB->setEditable(true);
    // Typed text is not added as a row, so the rows stay exactly those that fillLineB put in.
    m_lineB->setInsertPolicy(QComboBox::NoInsert);

    m_notice->attach(noticeId);
    m_notice->SetTextColor(QColor(220, 0, 0));
    m_notice->setAutoFillBackground(false);

    setControlId(m_frame, formFrameId);
    m_frame->setTitle(toQString(gbk("公式参数")));
    const int inset = scalePixels(w, designFormInset);
    m_frameLayout->setContentsMargins(inset, inset, inset, inset);
    m_frameLayout->addWidget(m_form);

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(toQString(gbk("计算周期")), this), 0, 0);
    top->addWidget(m_period, 0, 1);
    top->addWidget(new QLabel(toQString(gbk("复权")), this), 0, 2);
    top->addWidget(m_priceAdjust, 0, 3);
    top->setColumnStretch(4, 1);
    top->addWidget(m_notice, 1, 0, 1, 5);

    auto* condition = new QHBoxLayout;
    condition->addWidget(m_conditionLabel);
    condition->addWidget(m_lineA);
    condition->addWidget(m_operator);
    condition->addWidget(m_lineB);
    condition->addStretch();

    auto* buttons = new QHBoxLayout;
    m_view = button(this, viewFormulaId, "查看指标");
    m_notes = button(this, usageNotesId, "用法注释");
    QPushButton* view = m_view;
    QPushButton* notes = m_notes;
    QPushButton* refresh = button(this, refreshId, "刷新指标树和周期");
    buttons->addWidget(view);
    buttons->addWidget(notes);
    buttons->addStretch();
    buttons->addWidget(refresh);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_frame, 1);
    layout->addLayout(condition);
    layout->addLayout(buttons);

    // activated comes from the user's choice only, so filling the combo does not reload the form.
    // The two signals below also fire when code changes the index, which is why showCondition and
    // hideCondition block them.
    connect(m_period, &QComboBox::activated, this, &CTjWarnConfDlg::periodChosen);
    connect(m_lineA, &QComboBox::currentIndexChanged, this, &CTjWarnConfDlg::lineAChanged);
    connect(m_operator, &QComboBox::currentIndexChanged, this, &CTjWarnConfDlg::operatorChanged);
    connect(view, &QPushButton::clicked, this, &CTjWarnConfDlg::showLibraryDialog);
    connect(notes, &QPushButton::clicked, this, [this] { openUsageNotes(); });
    connect(refresh, &QPushButton::clicked, this, [this] {
        // The tree is asked to refresh first; refreshPeriods then drops the formula shown, as it
        // came from the former tree.
        Q_EMIT treeRefreshRequested();
        refreshPeriods();
    });

    hideCondition();
    fillPeriodCombo();
    enableFormulaButtons();
}

// Has to run after each change of the formula in m_entry or of m_showsComposite, or the buttons
// would act for a formula no longer shown.
void CTjWarnConfDlg::enableFormulaButtons() {
    // Both buttons speak of a library formula: a composite or an empty panel has none.
    const bool formula = !m_showsComposite && recordOf(m_entry.type, m_entry.number);
    m_view->setEnabled(formula);
    m_notes->setEnabled(formula);
}

void CTjWarnConfDlg::fillPeriodCombo() {
    host::fetchPeriodTable(periodTable);
    m_periods = periodChoices(periodTable);
    const QSignalBlocker block(m_period);
    m_period->clear();
    for (const PeriodChoice& p : m_periods)
        m_period->addItem(toQString(p.name), QVariant::fromValue<int>(p.id));
    m_period->setCurrentIndex(periodRow(m_periods, defaultPeriod));
}

void CTjWarnConfDlg::periodChosen(int row) {
    if (row >= 0 && row < static_cast<int>(m_periods.size()))
        applyPeriod(m_periods[static_cast<std::size_t>(row)].id);
}

void CTjWarnConfDlg::setPeriod(std::uint16_t periodId) {
    {
        const QSignalBlocker block(m_period);
        m_period->setCurrentIndex(periodRow(m_periods, periodId));
    }
    // The period is applied even if it has no row in the combo, so m_entry may hold one that the
    // combo cannot show.
    applyPeriod(periodId);
}

// Keeps the entry, the global compositePeriod, the notice and the form on the same period; setting
// m_entry.period alone would leave the others behind.
void CTjWarnConfDlg::applyPeriod(std::uint16_t periodId) {
    m_entry.period = periodId;
    compositePeriod = periodId;
    m_notice->SetWindowText(toQString(periodNotice(periodId, periodTable)));
    m_form->Load(m_entry.type, m_entry.number, periodId);
}

int CTjWarnConfDlg::priceAdjust() const {
    return m_priceAdjust->currentIndex();
}

void CTjWarnConfDlg::setPriceAdjust(int mode) {
    // A mode outside the rows clears the selection, and priceAdjust then returns -1. With n rows
    // the last valid mode is n - 1.
    m_priceAdjust->setCurrentIndex(mode >= 0 && mode < m_priceAdjust->count() ? mode : -1);
}

void CTjWarnConfDlg::refreshPeriods() {
    fillPeriodCombo();
    // The type stays and -1 takes the place of the formula number; this also leaves the composite
    // view.
    ShowFormula(m_entry.type, -1);
    const int row = m_period->currentIndex();
    // fillPeriodCombo has just selected the default period, which is taken over here. If the new
    // table has no row for it, the former period stays.
    applyPeriod(row >= 0 ? m_periods[static_cast<std::size_t>(row)].id : m_entry.period);
}

void CTjWarnConfDlg::showForm() {
    m_showsComposite = false;
    if (m_compositeView) m_compositeView->hide();
    m_frame->setTitle(toQString(gbk("公式参数")));
    m_form->show();
}

void CTjWarnConfDlg::ShowFormula(int type, int number) {
    showForm();
    // Choosing the same formula again does not reload the form, so parameters already typed
    // survive. The condition below is set back to its initial state in either case.
    if (type != m_entry.type || number != m_entry.number) {
        m_entry.type = static_cast<std::uint8_t>(type);
        m_entry.number = number;
        m_form->Load(type, number, m_entry.period);
    }
    const tag_INDEXINFO* info = recordOf(type, number);
    // info may be null and is dereferenced only in this branch, so showsCondition has to answer
    // false for a null record.
    if (showsCondition(info, type, tradableSelected != 0))
        showCondition(outputLineNames(*info), initialCondition());
    else
        hideCondition();
    enableFormulaButtons();
}

// m_entry keeps the last formula, whose period becomes the composite's. The condition controls are
// hidden without being cleared; ShowFormula fills or clears them on the way back.
void CTjWarnConfDlg::ShowComposite() {
    m_showsComposite = true;
    m_form->hide();
    m_conditionLabel->hide();
    m_lineA->hide();
    m_operator->hide();
    m_lineB->hide();
    m_frame->setTitle(toQString(compositeFormulaText()));
    compositePeriod = m_entry.period;
    if (m_compositeView) m_compositeView->show();
    enableFormulaButtons();
    // Emitted last, so a receiver finds the panel already switched.
    Q_EMIT compositeShown(compositeIndex);
}

// Takes ownership of view by making it a child of the frame, and drops the previous one; null just
// removes it. deleteLater postpones the deletion to the event loop, in case the old view is still
// handling an event.
void CTjWarnConfDlg::setCompositeView(QWidget* view) {
    if (m_compositeView) m_compositeView->deleteLater();
    m_compositeView = view;
    if (!view) return;
    view->setParent(m_frame);
    m_frameLayout->addWidget(view);
    // Changing the parent hides a widget, so visibility is set explicitly and follows what the
    // panel shows at the moment.
    view->setVisible(m_showsComposite);
}

// Parameters and condition are read from the controls at this moment, so the entry reflects what
// is on screen. Without a formula record there is no entry.
std::optional<FormulaEntry> CTjWarnConfDlg::buildEntry() {
    const tag_INDEXINFO* info = recordOf(m_entry.type, m_entry.number);
    if (!info) return std::nullopt;
    PanelFormula shown{m_entry.type, m_entry.number, m_entry.period, m_form->collect()};
    return panelEntry(info, shown, condition(),
                      static_cast<std::uint32_t>(localNow().epochSeconds));
}

// The form is loaded with the record's parameters first and the saved values are laid over them
// afterwards; the other way round, loading would discard them.
void CTjWarnConfDlg::LoadEntry(const FormulaEntry& entry) {
    m_entry = entry;
    showForm();
    {
        const QSignalBlocker block(m_period);
        m_period->setCurrentIndex(periodRow(m_periods, entry.period));
    }
    m_notice->SetWindowText(toQString(periodNotice(entry.period, periodTable)));
    m_form->Load(entry.type, entry.number, entry.period);
    const tag_INDEXINFO* info = recordOf(entry.type, entry.number);
    enableFormulaButtons();
    if (!info) {
        hideCondition();
        return;
    }
    // The entry's own values, for the parameters that are still the record's: a scheme loaded
    // again shows the parameters it was saved with.
    for (int i = 0; i < std::min<int>({entry.paramCount, info->paramCount, maxIndexParams}); ++i) {
        // The loop ends at the smallest count: an entry with three parameters and a record with
        // two restores at most two. The parameter is copied because its name is bounded in place,
        // which must not change the record.
        IndexParam p = info->params[i];
        boundFieldText(p.name);
        // Values are matched by position and name together. If the record's first parameter was
        // renamed since the save, the saved value is skipped and the form keeps the one it loaded.
        if (fieldText(entry.params[i].name) == fieldText(p.name))
            m_form->setValue(i, entry.params[i].value);
    }
    if (entry.type == formulaIndicator && !(info->flags & indexFlagTradable))
        showCondition(outputLineNames(*info), conditionOf(entry));
    else
        hideCondition();
}

ConditionChoice conditionOfCombos(const QComboBox& lineA, const QComboBox& op,
                                  const QComboBox& lineB) {
    ConditionChoice c;
    c.lineA = lineA.currentIndex();
    c.op = op.currentIndex();
    // A typed text replaces the selection, even when it was typed over a selected line.
    const int row = lineB.currentIndex();
    const QString text = lineB.currentText();
    // Typing into an editable combo can leave the old row current. With row 0 "MA5" typed over as
    // "10", the index is still 0 but the texts differ, so the row becomes -1 and "10" counts as
    // the operand.
    c.lineBRow = row >= 0 && text == lineB.itemText(row) ? row : -1;
    c.lineBText = fromQString(text);
    return c;
}

ConditionChoice CTjWarnConfDlg::condition() const {
    return conditionOfCombos(*m_lineA, *m_operator, *m_lineB);
}

void CTjWarnConfDlg::showCondition(const std::vector<std::string>& lines,
                                   const ConditionChoice& choice) {
    // Stored first, because fillLineB takes its choices from m_lines.
    m_lines = lines;
    {
        // Unblocked, changing line A would run lineAChanged, which refills line B and puts "0" in
        // it.
        const QSignalBlocker blockA(m_lineA);
        const QSignalBlocker blockOp(m_operator);
        m_lineA->clear();
        for (const std::string& l : lines) m_lineA->addItem(toQString(l));
        m_lineA->setCurrentIndex(choice.lineA);
        m_operator->setCurrentIndex(choice.op);
        fillLineB(choice.lineA);
        // Has to follow fillLineB, which ends with no row selected. A negative row means that the
        // operand is free text, set on the next line.
        m_lineB->setCurrentIndex(choice.lineBRow);
        if (choice.lineBRow < 0) m_lineB->setEditText(toQString(choice.lineBText));
    }
    m_conditionShown = true;
    m_conditionLabel->show();
    m_lineA->show();
    m_operator->show();
    // The second operand appears only for operators that take one.
    m_lineB->setVisible(takesSecondOperand(m_operator->currentIndex()));
}

// Besides hiding the controls it empties them, so condition() then yields -1 for both lines and
// the operator, and no earlier choice reaches buildEntry.
void CTjWarnConfDlg::hideCondition() {
    m_lines.clear();
    {
        const QSignalBlocker blockA(m_lineA);
        const QSignalBlocker blockOp(m_operator);
        m_lineA->clear();
        m_operator->setCurrentIndex(-1);
        m_lineB->clear();
        m_lineB->setEditText(QString());
    }
    m_conditionShown = false;
    m_conditionLabel->hide();
    m_lineA->hide();
    m_operator->hide();
    m_lineB->hide();
}

// The choices depend on the line taken as A, so they are built anew for each A. The caller sets
// the row or text afterwards.
void CTjWarnConfDlg::fillLineB(int lineA) {
    const QSignalBlocker block(m_lineB);
    m_lineB->clear();
    for (const std::string& l : lineBChoices(m_lines, lineA)) m_lineB->addItem(toQString(l));
    m_lineB->setCurrentIndex(-1);
}

// The former operand may not be among the new choices, so the comparison starts again from the
// typed value 0.
void CTjWarnConfDlg::lineAChanged(int row) {
    fillLineB(row);
    m_lineB->setEditText(QStringLiteral("0"));
}

void CTjWarnConfDlg::operatorChanged(int row) {
    // While the condition is hidden, a change of operator must not bring line B back alone.
    if (m_conditionShown) m_lineB->setVisible(takesSecondOperand(row));
}

// Returns null for a composite or when no record is found. The dialog deletes itself on closing,
// so the pointer is valid only until then.
CDescZBDlg* CTjWarnConfDlg::openUsageNotes() {
    if (m_showsComposite) return nullptr;
    const tag_INDEXINFO* info = recordOf(m_entry.type, m_entry.number);
    if (!info) return nullptr;
    auto* dialog = new CDescZBDlg(*info, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void CTjWarnConfDlg::showLibraryDialog() {
    // The same test as in enableFormulaButtons, repeated because this method can be called without
    // the button.
    if (m_showsComposite || !recordOf(m_entry.type, m_entry.number)) return;
    calcInterface->PopupDlg(window(), m_entry.type, m_entry.number);
}

}  // namespace kvt
