/*
 * Edits one composite formula: the user picks a formula in the tree, sets its parameters and
 * condition, and adds it as a member. A tree selection stores the flags of the chosen item and
 * passes its type and number to showFormula, which updates the form and the condition combos.
 * Adding reads those widgets back into an entry and hands it to m_editor, whose draft holds the
 * name, combine mode and members. Pressing OK only checks the draft; a store receives it when
 * applyTo is called.
 */
#include "ui/setup/zh_conf_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <optional>

#include "core/facade/display.h"
#include "core/platform/clock.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/value_tables.h"
#include "core/setup/condition_panel.h"
#include "core/setup/entry_texts.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"
#include "ui/setup/desc_zb_dlg.h"
#include "ui/setup/tj_warn_conf_dlg.h"
#include "ui/setup/typed_name.h"

namespace kvt {
namespace {

// The editor shows and stores each formula's parameter values of this period.
constexpr std::uint16_t editorPeriod = 4;

// The inset of the parameter form in its frame, a design size at 96 dpi.
constexpr int designFormInset = 4;

// Auto-default is off because a push button in a QDialog otherwise becomes the default while it
// has focus, and Enter would press it instead of OK.
QPushButton* button(QWidget* parent, int id, const char* utf8) {
    auto* b = new QPushButton(toQString(gbk(utf8)), parent);
    setControlId(b, id);
    b->setAutoDefault(false);
    return b;
}

QComboBox* combo(QWidget* parent, int id, bool editable) {
    auto* c = new QComboBox(parent);
    setControlId(c, id);
    c->setEditable(editable);
    // By default, Enter in an editable combo adds the typed text as a new row; here it stays in
    // the edit field only.
    if (editable) c->setInsertPolicy(QComboBox::NoInsert);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    c->setMinimumContentsLength(6);
    return c;
}

}  // namespace

// An index outside the store, such as 3 with three composites, becomes -1, which stands for a new
// composite. m_editor is built from the corrected m_index, so m_index has to be declared before it
// in the class.
CZhConfDlg::CZhConfDlg(const CompositeState& store, int index, CMainCalcInterface* library,
                       QWidget* parent)
    : QDialog(parent),
      m_store(store),
      m_index(index >= 0 && index < static_cast<int>(store.compositeFormulas.size()) ? index : -1),
      m_library(library),
      m_editor(store, m_index) {
    setControlId(this, templateId);
    setWindowTitle(toQString(gbk("设置复合公式")));
    buildControls();

    // Opening: no formula shown, the condition hidden, the composite's name, mode and members.
    fillTree();
    showFormula(2, -1);
    // The first row added moves the empty combo from index -1 to 0 and so calls onOperatorChanged,
    // which needs the combos to exist and line A's visibility to be settled.
    for (int i = 0; i < conditionOperatorTable().size(); ++i)
        m_operator->addItem(toQString(conditionOperatorTable().text(i)));
    m_name->setText(toQString(draft().name));
    (draft().combineMode == 0 ? m_allAgree : m_anySuffices)->setChecked(true);
    fillMemberList();
}

void CZhConfDlg::buildControls() {
    m_tree = new CFormulaTree(treeId, this);
    m_tree->setMinimumWidth(scalePixels(this, 250));
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { onTreeSelection(); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { onTreeActivated(item); });

    // The shown formula: its parameters, its condition and what can be done with it.
    auto* formulaBox = new QGroupBox(toQString(gbk("公式参数")), this);
    m_formFrame = new QFrame(formulaBox);
    setControlId(m_formFrame, formFrameId);
    m_formFrame->setMinimumHeight(scalePixels(this, 96));
    auto* formLayout = new QVBoxLayout(m_formFrame);
    const int inset = scalePixels(this, designFormInset);
    formLayout->setContentsMargins(inset, inset, inset, inset);
    m_form = new CDescFormDlg(m_library, m_formFrame);
    formLayout->addWidget(m_form);
    m_lineA = combo(formulaBox, lineAId, false);
    m_operator = combo(formulaBox, operatorId, false);
    m_lineB = combo(formulaBox, lineBId, true);
    // activated fires only for a user's choice, so showFormula has to call fillLineB itself after
    // refilling line A. The operator's currentIndexChanged also fires for changes made by code,
    // but not when the index stays the same.
    connect(m_lineA, &QComboBox::activated, this, [this] { onLineAChanged(); });
    connect(m_operator, &QComboBox::currentIndexChanged, this, [this] { onOperatorChanged(); });
    auto* condition = new QHBoxLayout;
    condition->addWidget(m_lineA);
    condition->addWidget(m_operator);
    condition->addWidget(m_lineB);
    condition->addStretch();
    auto* formulaButtons = new QHBoxLayout;
    formulaButtons->addWidget(button(formulaBox, usageNotesId, "用法注释"));
    formulaButtons->addWidget(button(formulaBox, viewFormulaId, "查看公式"));
    formulaButtons->addStretch();
    QPushButton* add = button(formulaBox, addFormulaId, "加入公式");
    formulaButtons->addWidget(add);
    auto* formulaLayout = new QVBoxLayout(formulaBox);
    formulaLayout->addWidget(m_formFrame, 1);
    formulaLayout->addLayout(condition);
    formulaLayout->addLayout(formulaButtons);

    // The members.
    auto* membersBox = new QGroupBox(toQString(gbk("复合公式成员")), this);
    m_memberList = new QListWidget(membersBox);
    setControlId(m_memberList, memberListId);
    m_memberList->setMinimumHeight(scalePixels(this, 120));
    auto* membersButtons = new QHBoxLayout;
    membersButtons->addStretch();
    QPushButton* remove = button(membersBox, deleteFormulaId, "删除公式");
    membersButtons->addWidget(remove);
    auto* membersLayout = new QVBoxLayout(membersBox);
    membersLayout->addWidget(m_memberList, 1);
    membersLayout->addLayout(membersButtons);

    // The composite's name and combine mode.
    auto* nameLabel = new QLabel(toQString(gbk("复合公式名称:")), this);
    m_name = new QLineEdit(this);
    setControlId(m_name, nameId);
    m_name->setMaxLength(maxNameCharacters);
    nameLabel->setBuddy(m_name);
    m_allAgree = new QRadioButton(toQString(gbk("全部公式相与")), this);
    m_anySuffices = new QRadioButton(toQString(gbk("全部公式相或")), this);
    setControlId(m_allAgree, allAgreeId);
    setControlId(m_anySuffices, anySufficesId);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(m_name, 1);
    nameRow->addSpacing(scalePixels(this, 12));
    nameRow->addWidget(m_allAgree);
    nameRow->addWidget(m_anySuffices);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(toQString(gbk("确定")), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(toQString(gbk("取消")), QDialogButtonBox::RejectRole);
    setControlId(ok, okId);
    setControlId(cancel, cancelId);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CZhConfDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CZhConfDlg::reject);

    connect(findControl<QPushButton>(this, usageNotesId), &QPushButton::clicked, this,
            &CZhConfDlg::onUsageNotes);
    connect(findControl<QPushButton>(this, viewFormulaId), &QPushButton::clicked, this,
            &CZhConfDlg::onViewFormula);
    connect(add, &QPushButton::clicked, this, &CZhConfDlg::onAddFormula);
    connect(remove, &QPushButton::clicked, this, &CZhConfDlg::onDeleteFormula);

    auto* right = new QVBoxLayout;
    right->addWidget(formulaBox, 3);
    right->addWidget(membersBox, 2);
    right->addLayout(nameRow);
    auto* top = new QHBoxLayout;
    top->addWidget(m_tree, 2);
    top->addLayout(right, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);
    resize(scalePixels(this, 760), scalePixels(this, 520));
}

void CZhConfDlg::fillTree() {
    // The formula page's tree without the composite folder.
    m_tree->fill(buildFormulaTree(m_library, nullptr, -1));
}

// Changes reported while the tree is being filled are skipped. m_tradable must be stored before
// showFormula, which reads it to decide on the condition combos; m_accountFunctions is used when a
// member is added.
void CZhConfDlg::onTreeSelection() {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (m_tree->filling() || !item) return;
    const TreeSelection s = selectionOf(CFormulaTree::dataOf(item), item->parent() != nullptr);
    m_leaf = s.leaf;
    m_tradable = s.tradable;
    m_barwise = s.barwise;
    m_accountFunctions = s.accountFunctions;
    showFormula(s.type, s.index);
}

// Top-level rows have no parent and are ignored. The record is looked up before the dialog opens,
// so a row whose formula the library does not find does nothing.
void CZhConfDlg::onTreeActivated(QTreeWidgetItem* item) {
    if (!item || !item->parent() || !m_library) return;
    const TreeSelection s = selectionOf(CFormulaTree::dataOf(item), true);
    if (!opensLibraryDialog(s) || !m_library->GetIndexInfo(s.type, s.index)) return;
    m_library->PopupDlg(this, s.type, s.index);
}

tag_INDEXINFO* CZhConfDlg::shownRecord() const {
    return shownFormulaRecord(m_library, m_type, m_number);
}

// The form is reloaded only for a different type or number, so parameters typed for a formula
// survive showing it again. A visible condition is rebuilt each time: line A and the operator
// return to row 0 and line B to the text 0.
void CZhConfDlg::showFormula(int type, int number) {
    if (type != m_type || number != m_number) {
        m_type = type;
        m_number = number;
        fillParamForm();
    }
    const tag_INDEXINFO* info = shownRecord();
    const bool condition = showsCondition(info, m_type, m_tradable);
    m_lineA->setVisible(condition);
    m_operator->setVisible(condition);
    m_lineB->setVisible(condition);
    if (!condition) return;
    m_lineA->clear();
    for (const std::string& line : outputLineNames(*info)) m_lineA->addItem(toQString(line));
    m_lineA->setCurrentIndex(0);
    m_operator->setCurrentIndex(0);
    fillLineB();
    // Called directly because setCurrentIndex(0) emits nothing when the operator already stands at
    // row 0, while line B was just made visible whatever the operator.
    onOperatorChanged();
}

void CZhConfDlg::fillParamForm() {
    m_form->Load(m_type, m_number, editorPeriod);
}

std::vector<float> CZhConfDlg::collectParams() {
    // Each typed number, kept within its parameter's range, becomes the parameter's value for
    // the editor's period.
    return m_form->collect();
}

void CZhConfDlg::fillLineB() {
    m_lineB->clear();
    if (const tag_INDEXINFO* info = shownRecord()) {
        const int lineA = m_lineA->currentIndex();
        for (const std::string& line : lineBChoices(outputLineNames(*info), lineA))
            m_lineB->addItem(toQString(line));
    }
    // Filling an empty combo selects its first row, so the selection is removed to make the
    // operand a typed 0 rather than a line. Clearing the index also empties the edit field, so the
    // text has to be set afterwards.
    m_lineB->setCurrentIndex(-1);
    m_lineB->setEditText(QStringLiteral("0"));
}

void CZhConfDlg::onLineAChanged() {
    fillLineB();
}

// isVisibleTo tells whether line A would show once the dialog does; isVisible would be false
// throughout the constructor.
void CZhConfDlg::onOperatorChanged() {
    // Turning up and turning down take no second operand.
    m_lineB->setVisible(m_lineA->isVisibleTo(this) &&
                        takesSecondOperand(m_operator->currentIndex()));
}

void CZhConfDlg::onUsageNotes() {
    const tag_INDEXINFO* info = shownRecord();
    if (!info) return;
    // open() returns at once, so the notes dialog must outlive this function: it lives on the heap
    // and deletes itself when closed.
    auto* notes = new CDescZBDlg(*info, this);
    notes->setAttribute(Qt::WA_DeleteOnClose);
    notes->open();
}

void CZhConfDlg::onViewFormula() {
    if (shownRecord() && m_type <= 2)
        m_library->PopupDlg(this, static_cast<std::uint8_t>(m_type), m_number);
}

void CZhConfDlg::onAddFormula() {
    // The member is the shown formula as the formula page makes its entry, without a period:
    // a composite runs with its own.
    const tag_INDEXINFO* info = shownRecord();
    if (!info) return;
    const ConditionChoice noCondition{-1, -1, -1, {}};
    // With the combos hidden, rows left from an earlier formula must not get into the member, so
    // all three selections are passed as -1 with no text.
    const ConditionChoice condition = m_lineA->isVisibleTo(this)
                                          ? conditionOfCombos(*m_lineA, *m_operator, *m_lineB)
                                          : noCondition;
    const PanelFormula shown{static_cast<std::uint8_t>(m_type), m_number, 0, collectParams()};
    const std::optional<FormulaEntry> member =
        panelEntry(info, shown, condition, static_cast<std::uint32_t>(localNow().epochSeconds));
    if (!member) return;
    const AddMember result = m_editor.addMember(*member, m_accountFunctions);
    if (result != AddMember::Added) {
        say(addMemberMessage(result));
        return;
    }
    fillMemberList();
    // Rows count from 0, so with three members the last is row 2; selecting it lets the delete
    // button act on it at once.
    m_memberList->setCurrentRow(m_memberList->count() - 1);
}

void CZhConfDlg::onDeleteFormula() {
    const int row = m_memberList->currentRow();
    // Reaching the list with Tab can make a row current without selecting it, so both states are
    // checked before deleting. The row doubles as the member's index, which requires the list to
    // keep the draft's order.
    if (row < 0 || !m_memberList->currentItem()->isSelected()) return;
    m_editor.removeMember(row);
    fillMemberList();
}

// Name and mode reach the draft only here, not while the user edits. If confirmProblem returns a
// text, it is shown and the dialog stays open; otherwise QDialog::accept closes it with the
// Accepted result.
void CZhConfDlg::accept() {
    m_editor.setName(typedName(m_name->text()));
    m_editor.setCombineMode(m_anySuffices->isChecked() ? 1 : 0);
    if (auto problem = m_editor.confirmProblem(m_store)) {
        say(*problem);
        return;
    }
    QDialog::accept();
}

// A new composite is appended and the result of appendComposite returned; an existing one is
// overwritten in place. m_index was checked against the constructor's store, so the store passed
// here must still have the same composite at that position.
int CZhConfDlg::applyTo(CompositeState& store) const {
    if (m_index < 0) return appendComposite(store, draft());
    storeComposite(store, m_index, draft());
    return m_index;
}

std::vector<std::string> CZhConfDlg::memberLines() const {
    return memberLineTexts(draft().members, m_library);
}

void CZhConfDlg::fillMemberList() {
    m_memberList->clear();
    for (const std::string& line : memberLines()) m_memberList->addItem(toQString(line));
}

void CZhConfDlg::say(const std::string& gbkText) {
    prompter().message(this, gbk("提示"), gbkText, mb::ok | mb::iconExclamation);
}

}  // namespace kvt
