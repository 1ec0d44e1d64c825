#include "ui/setup/zh_conf_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/facade/display.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/value_tables.h"
#include "core/setup/entry_texts.h"
#include "ui/controls/control_id.h"
#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"
#include "ui/setup/typed_name.h"

namespace kvt {
namespace {

// The editor shows and stores each formula's parameter values of this period.
constexpr std::uint16_t editorPeriod = 4;

// Item data of the tree: category in the high 16 bits, index in the low 16; folders have the
// index 20000. Categories 0 to 2 are the formula types, 7 the tradable indicators; 8 and 9 (bar
// by bar, with account functions) are understood but never made.
constexpr int itemDataRole = Qt::UserRole;
constexpr std::uint16_t treeFolderIndex = 20000;
constexpr std::uint16_t tradableCategory = 7;

std::uint32_t itemData(std::uint16_t category, std::uint16_t index) {
    return static_cast<std::uint32_t>(category) << 16 | index;
}

QIcon treeIcon(int resource, QStyle::StandardPixmap fallback) {
    QIcon icon = resourceIcon(resource);
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

// The number at the start of a typed text ("2.5x" is 2.5, "x" is 0), in C notation whatever the
// process's locale.
double leadingNumber(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    std::size_t i = s.size() > 0 && s[0] == '+' ? 1 : 0;
    double value = 0;
    auto result = std::from_chars(s.data() + i, s.data() + s.size(), value);
    return result.ec == std::errc() && std::isfinite(value) ? value : 0;
}

QString valueText(double value) {
    char buffer[64];
    const bool whole = std::fabs(value - std::round(value)) < 0.0005;
    std::snprintf(buffer, sizeof buffer, whole ? "%.0f" : "%.2f",
                  whole ? std::round(value) : value);
    return QString::fromLatin1(buffer);
}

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
    if (editable) c->setInsertPolicy(QComboBox::NoInsert);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    c->setMinimumContentsLength(6);
    return c;
}

}  // namespace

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
    for (int i = 0; i < conditionOperatorTable().size(); ++i)
        m_operator->addItem(toQString(conditionOperatorTable().text(i)));
    m_name->setText(toQString(draft().name));
    (draft().combineMode == 0 ? m_allAgree : m_anySuffices)->setChecked(true);
    fillMemberList();
}

void CZhConfDlg::buildControls() {
    m_tree = new QTreeWidget(this);
    setControlId(m_tree, treeId);
    m_tree->setHeaderHidden(true);
    m_tree->setIconSize(QSize(scalePixels(this, 16), scalePixels(this, 16)));
    m_tree->setMinimumWidth(scalePixels(this, 250));
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { onTreeSelection(); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { onTreeActivated(item); });

    // The shown formula: its parameters, its condition and what can be done with it.
    auto* formulaBox = new QGroupBox(toQString(gbk("公式参数")), this);
    m_formFrame = new QFrame(formulaBox);
    setControlId(m_formFrame, formFrameId);
    m_formFrame->setMinimumHeight(scalePixels(this, 96));
    new QGridLayout(m_formFrame);
    m_lineA = combo(formulaBox, lineAId, false);
    m_operator = combo(formulaBox, operatorId, false);
    m_lineB = combo(formulaBox, lineBId, true);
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
    // The formula page's folders without the composite one: the tradable indicators (open when
    // there are any), the three formula types (the expert systems open when there is no
    // tradable indicator), each with its formulas in library order.
    m_tree->setUpdatesEnabled(false);
    m_tree->blockSignals(true);
    m_tree->clear();
    const QIcon folderIcon = treeIcon(4142, QStyle::SP_DirIcon);
    const QIcon markedIcon = treeIcon(4141, QStyle::SP_FileDialogDetailedView);
    const QIcon plainIcon = treeIcon(4140, QStyle::SP_FileIcon);
    auto folder = [&](const std::string& text, std::uint16_t category) {
        auto* item = new QTreeWidgetItem(m_tree, {toQString(text)});
        item->setIcon(0, folderIcon);
        item->setData(0, itemDataRole, itemData(category, treeFolderIndex));
        return item;
    };
    QTreeWidgetItem* tradable = folder(tradableFormulaText(), tradableCategory);
    QTreeWidgetItem* types[3];
    for (int t = 0; t <= 2; ++t)
        types[t] = folder(formulaTypeTable().text(t), static_cast<std::uint16_t>(t));
    for (std::uint8_t t = 0; m_library && t <= 2; ++t) {
        const int count = m_library->GetIndexNum(t);
        for (int i = 0; i < count; ++i) {
            const tag_INDEXINFO* info = indexRecord(*m_library, t, i);
            if (!info) break;
            const bool isTradable = (info->flags & indexFlagTradable) != 0;
            if (isTradable && t != formulaIndicator) continue;
            QTreeWidgetItem* parent = isTradable ? tradable : types[t];
            const std::string text = std::string(fieldText(info->shortName)) + " - " +
                                     std::string(fieldText(info->description));
            auto* leaf = new QTreeWidgetItem(parent, {toQString(text)});
            leaf->setIcon(0, (info->flags & indexFlagIcon) ? markedIcon : plainIcon);
            leaf->setData(0, itemDataRole,
                          itemData(isTradable ? tradableCategory : t, info->number));
        }
    }
    tradable->setExpanded(tradable->childCount() > 0);
    types[2]->setExpanded(tradable->childCount() == 0);
    m_tree->blockSignals(false);
    m_tree->setUpdatesEnabled(true);
}

void CZhConfDlg::onTreeSelection() {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item) return;
    const std::uint32_t data = item->data(0, itemDataRole).toUInt();
    const std::uint16_t category = static_cast<std::uint16_t>(data >> 16);
    const std::uint16_t index = static_cast<std::uint16_t>(data & 0xFFFF);
    m_leaf = index < treeFolderIndex && item->parent();
    m_tradable = category >= 7 && category <= 9;
    m_barwise = category == 8;
    m_accountFunctions = category == 9;
    showFormula(m_tradable ? 0 : category, index);
}

void CZhConfDlg::onTreeActivated(QTreeWidgetItem* item) {
    if (!item || !item->parent() || !m_library) return;
    const std::uint32_t data = item->data(0, itemDataRole).toUInt();
    const int category = static_cast<int>(data >> 16);
    const int number = static_cast<int>(data & 0xFFFF);
    const int type = category >= 7 && category <= 9 ? 0 : category;
    if (number >= treeFolderIndex || type > 2 || !m_library->GetIndexInfo(type, number)) return;
    m_library->PopupDlg(this, static_cast<std::uint8_t>(type), number);
}

tag_INDEXINFO* CZhConfDlg::shownRecord() const {
    if (!m_library || m_number < 0 || m_type > 2) return nullptr;
    return m_library->GetIndexInfo(static_cast<std::uint8_t>(m_type), m_number);
}

void CZhConfDlg::showFormula(int type, int number) {
    if (type != m_type || number != m_number) {
        m_type = type;
        m_number = number;
        fillParamForm(shownRecord());
    }
    const tag_INDEXINFO* info = shownRecord();
    const bool condition = info && m_type == formulaIndicator && !m_tradable;
    m_lineA->setVisible(condition);
    m_operator->setVisible(condition);
    m_lineB->setVisible(condition);
    if (!condition) return;
    m_lineA->clear();
    for (int i = 0; i < info->lineCount && i < maxIndexLines; ++i)
        m_lineA->addItem(toQString(fieldText(info->lines[i].name)));
    m_lineA->setCurrentIndex(0);
    m_operator->setCurrentIndex(0);
    fillLineB();
    onOperatorChanged();
}

void CZhConfDlg::fillParamForm(const tag_INDEXINFO* info) {
    // Every parameter in a row of its own: its name and its value for the editor's period.
    QLayout* old = m_formFrame->layout();
    while (QLayoutItem* item = old->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_paramEdits.clear();
    auto* grid = static_cast<QGridLayout*>(old);
    if (!info) return;
    if (info->paramCount == 0) {
        grid->addWidget(new QLabel(toQString(gbk("无参数需要设置")), m_formFrame), 0, 0);
        return;
    }
    const int count = std::min<int>(info->paramCount, maxIndexParams);
    const int columns = count > 4 ? 2 : 1;
    for (int k = 0; k < count; ++k) {
        auto* label = new QLabel(toQString(fieldText(info->params[k].name)), m_formFrame);
        auto* edit = new QLineEdit(valueText(paramSlot(*info, k, editorPeriod)), m_formFrame);
        setControlId(edit, paramEditIds[k]);
        edit->setMaximumWidth(scalePixels(this, 72));
        label->setBuddy(edit);
        const int row = k / columns, column = (k % columns) * 2;
        grid->addWidget(label, row, column);
        grid->addWidget(edit, row, column + 1);
        m_paramEdits.push_back(edit);
    }
    grid->setColumnStretch(columns * 2, 1);
    grid->setRowStretch((count + columns - 1) / columns, 1);
}

std::vector<float> CZhConfDlg::collectParams() {
    // Each typed number, kept within its parameter's range, becomes the parameter's value for
    // the editor's period, as the formula page's form keeps it.
    std::vector<float> values;
    tag_INDEXINFO* info = shownRecord();
    if (!info) return values;
    for (int k = 0; k < static_cast<int>(m_paramEdits.size()) && k < info->paramCount; ++k) {
        const IndexParam& p = info->params[k];
        double v = leadingNumber(m_paramEdits[static_cast<std::size_t>(k)]->text());
        if (p.minimum <= p.maximum) v = std::clamp<double>(v, p.minimum, p.maximum);
        const float value = static_cast<float>(v);
        setParamSlot(*info, k, editorPeriod, value);
        m_paramEdits[static_cast<std::size_t>(k)]->setText(valueText(value));
        values.push_back(value);
    }
    return values;
}

void CZhConfDlg::fillLineB() {
    // Line B's list holds every output line but line A.
    m_lineB->clear();
    for (int i = 0; i < m_lineA->count(); ++i)
        if (i != m_lineA->currentIndex()) m_lineB->addItem(m_lineA->itemText(i));
    m_lineB->setCurrentIndex(-1);
    m_lineB->setEditText(QStringLiteral("0"));
}

void CZhConfDlg::onLineAChanged() {
    fillLineB();
}

void CZhConfDlg::onOperatorChanged() {
    // Turning up and turning down take no second operand.
    m_lineB->setVisible(m_lineA->isVisibleTo(this) &&
                        takesSecondOperand(m_operator->currentIndex()));
}

void CZhConfDlg::onUsageNotes() {
    const tag_INDEXINFO* info = shownRecord();
    if (!info) return;
    auto* notes = new QDialog(this);
    notes->setAttribute(Qt::WA_DeleteOnClose);
    notes->setWindowTitle(
        toQString(gbk("[") + std::string(fieldText(info->shortName)) + gbk("]指标用法")));
    auto* text = new QTextEdit(notes);
    setControlId(text, 4114);
    text->setReadOnly(true);
    const std::string body = info->usageNotes && *info->usageNotes
                                 ? "\r\n" + std::string(info->usageNotes)
                                 : gbk("无用法注释");
    text->setPlainText(toQString(body).replace("\r\n", "\n"));
    auto* close = new QPushButton(toQString(gbk("关闭")), notes);
    setControlId(close, 1);
    connect(close, &QPushButton::clicked, notes, &QDialog::accept);
    auto* layout = new QVBoxLayout(notes);
    layout->addWidget(text);
    layout->addWidget(close, 0, Qt::AlignRight);
    notes->resize(scalePixels(this, 420), scalePixels(this, 320));
    notes->open();
}

void CZhConfDlg::onViewFormula() {
    if (shownRecord() && m_type <= 2)
        m_library->PopupDlg(this, static_cast<std::uint8_t>(m_type), m_number);
}

void CZhConfDlg::onAddFormula() {
    // The member is the shown formula as the formula page makes its entry, without a period:
    // a composite runs with its own.
    tag_INDEXINFO* info = shownRecord();
    if (!info) return;
    FormulaEntry member =
        formulaEntryOf(*info, static_cast<std::uint32_t>(localNow().epochSeconds), editorPeriod);
    member.period = 0;
    const std::vector<float> values = collectParams();
    for (std::size_t k = 0; k < values.size() && k < member.paramCount; ++k)
        member.params[k].value = values[k];
    if (m_lineA->isVisibleTo(this)) {
        const int lineA = m_lineA->currentIndex();
        member.conditionLineA = static_cast<std::int16_t>(lineA);
        member.conditionOp = static_cast<std::int16_t>(m_operator->currentIndex());
        // A typed text is a constant; a line of the list (which lacks line A) is that line.
        const int row = m_lineB->findText(m_lineB->currentText(), Qt::MatchExactly);
        if (row < 0) {
            member.conditionLineB = -1;
            const double largest = std::numeric_limits<float>::max();
            member.conditionConstant = static_cast<float>(
                std::clamp(leadingNumber(m_lineB->currentText()), -largest, largest));
        } else {
            member.conditionLineB = static_cast<std::int16_t>(row >= lineA ? row + 1 : row);
        }
    } else {
        member.conditionLineA = -1;  // no condition
    }
    const AddMember result = m_editor.addMember(member, m_accountFunctions);
    if (result != AddMember::Added) {
        say(addMemberMessage(result));
        return;
    }
    fillMemberList();
    m_memberList->setCurrentRow(m_memberList->count() - 1);
}

void CZhConfDlg::onDeleteFormula() {
    const int row = m_memberList->currentRow();
    if (row < 0 || !m_memberList->currentItem()->isSelected()) return;
    m_editor.removeMember(row);
    fillMemberList();
}

void CZhConfDlg::accept() {
    m_editor.setName(typedName(m_name->text()));
    m_editor.setCombineMode(m_anySuffices->isChecked() ? 1 : 0);
    if (auto problem = m_editor.confirmProblem(m_store)) {
        say(*problem);
        return;
    }
    QDialog::accept();
}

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
