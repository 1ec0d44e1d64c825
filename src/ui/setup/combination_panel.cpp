/*
 * Lays out a panel of two labels, a report list and a row of command buttons once, in the
 * constructor; afterwards it only replaces the list's rows and the label's text. The buttons are
 * kept in one vector and found again by control id, both by the layout code here and by whoever
 * connects them. No signal is connected and no scheme is stored here, so what the list shows stays
 * as it is until the next fill.
 */
#include "ui/setup/combination_panel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/facade/display.h"
#include "core/platform/gbk.h"
#include "core/setup/combination_schemes.h"
#include "core/setup/evaluation_window.h"
#include "ui/controls/control_id.h"
#include "ui/controls/label.h"
#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_font.h"
#include "ui/controls/report_list.h"

namespace kvt {
namespace {

// Design sizes at 96 dpi.
constexpr int designListPixels = 12;
// The list's minimum height leaves room for this many rows under the header.
constexpr int designListRows = 6;
constexpr int instrumentIcon = 4150;

}  // namespace

CombinationPanel::CombinationPanel(QWidget* parent) : QWidget(parent) {
    using namespace mainwin;
    m_combination = new CLabel(this);
    m_combination->attach(currentCombinationId);
    m_combination->setText(toQString(gbk("当前组合：")));
    m_hint = new CLabel(this);
    m_hint->attach(hintId);
    m_hint->setText(
        toQString(gbk("上方编辑好方案后点击【添加方案】  "
                      "下方列表双击方案,在上方修改完成后点击【更新方案】")));
    m_hint->setWordWrap(true);

    m_list = new ReportList(this);
    setControlId(m_list, schemeListId);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFont(designListFont(scalePixels(window(), designListPixels)));
    // The callback turns the columns' design widths into pixels for the window the panel belongs
    // to.
    m_list->setColumns(combinationPanelColumns(),
                       [this](int w) { return scalePixels(window(), w); });
    // The formula column takes the width left: a composite's or a formula's name with its
    // parameters is the longest text of a row.
    m_list->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    // The font has to be set by now, as the row height comes from its metrics. With a text height
    // of 12 at 96 dpi, the floor of 18 wins over 12 + 4, and the six rows take 108 pixels below
    // the header.
    m_list->setMinimumHeight(
        m_list->header()->sizeHint().height() +
        designListRows * std::max(m_list->fontMetrics().height() + 4, scalePixels(window(), 18)));

    struct Made {
        int id;
        const char* text;
    };
    const Made made[] = {{addSchemeId, "添加方案∨"},       {updateSchemeId, "更新方案∨"},
                         {deleteSchemeId, "删除方案"},     {newCombinationId, "新建组合"},
                         {openCombinationId, "打开组合"},  {saveCombinationId, "保存组合"},
                         {deleteCombinationId, "删除组合"}};
    for (const Made& m : made) {
        auto* b = new QPushButton(toQString(gbk(m.text)), this);
        setControlId(b, m.id);
        // Within a QDialog a push button is auto-default, so Enter could set off a command such as
        // deleting a scheme.
        b->setAutoDefault(false);
        m_buttons.push_back(b);
    }

    // The combination's name with its commands above, the schemes' commands beside the hint,
    // the list below.
    auto* top = new QHBoxLayout;
    // The label takes the stretch, which pushes the buttons to the right edge. The button(id)
    // lookups below need the loop above to have filled m_buttons.
    top->addWidget(m_combination, 1);
    for (int id : {newCombinationId, openCombinationId, saveCombinationId, deleteCombinationId})
        top->addWidget(button(id));
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_hint, 1);
    for (int id : {addSchemeId, updateSchemeId, deleteSchemeId}) middle->addWidget(button(id));
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rule);
    layout->addLayout(top);
    layout->addLayout(middle);
    layout->addWidget(m_list, 1);
}

// Searches by control id; an id that the constructor made no button for gives null.
QPushButton* CombinationPanel::button(int id) const {
    for (QPushButton* b : m_buttons)
        if (controlIdOf(b) == id) return b;
    return nullptr;
}

// Rows are added in the order of the items, so a row number is also the index of its item. The
// composites and periods serve only to build the row texts, and the same icon stands on each row.
void CombinationPanel::fill(const std::vector<CombinationItem>& items,
                            const std::vector<CompositeDef>& composites,
                            const PeriodTable& periods) {
    const QIcon icon = resourceIcon(instrumentIcon);
    m_list->beginFill();
    for (const CombinationItem& item : items)
        m_list->addRow(combinationPanelRow(item, composites, periods), icon);
    m_list->endFill();
}

void CombinationPanel::setCombinationText(const std::string& gbkText) {
    m_combination->SetWindowText(toQString(gbkText));
}

int CombinationPanel::selectedRow() const {
    return m_list->selectedRow();
}

}  // namespace kvt
