/*
 * Lists the stored combinations and lets the user pick one. The button and an activated row both
 * end in onAction, which checks the selection, asks for confirmation in the delete mode, and only
 * then records the choice and accepts the dialog. The list rows and m_names share one order, since
 * the row number is the index of the name.
 */
#include "ui/setup/open_zh.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/facade/display.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "ui/controls/control_id.h"
#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_list.h"

namespace kvt {

COpenZh::COpenZh(OpenZhMode mode, std::vector<std::string> names, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_names(std::move(names)) {
    const OpenZhTexts texts = openZhTexts(mode);
    setControlId(this, templateId);
    setWindowTitle(toQString(texts.title));

    m_list = new ReportList(this);
    setControlId(m_list, listId);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setColumns({{gbk("组合"), 160, true}},
                       [this](int design) { return scalePixels(this, design); });
    m_list->header()->setStretchLastSection(true);
    // The one column is centred; its rows keep their icon and name together at the left.
    m_list->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    const QIcon icon = resourceIcon(4117);
    m_list->beginFill();
    for (std::size_t i = 0; i < m_names.size(); ++i)
        m_list->addRow({m_names[i]}, icon, static_cast<int>(i));
    m_list->endFill();
    // The row passed by the signal is dropped, because onAction reads the selection itself.
    connect(m_list, &ReportList::rowActivated, this, [this](int) { onAction(); });

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* action = buttons->addButton(toQString(texts.button), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(toQString(gbk("取消")), QDialogButtonBox::RejectRole);
    setControlId(action, actionId);
    setControlId(cancel, cancelId);
    action->setDefault(true);
    // The clicked signals are wired directly and the box's accepted signal is left unconnected, so
    // a click runs onAction once and the dialog stays open when that returns early.
    connect(action, &QPushButton::clicked, this, &COpenZh::onAction);
    connect(cancel, &QPushButton::clicked, this, &COpenZh::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(scalePixels(this, 260), scalePixels(this, 300));
}

void COpenZh::onAction() {
    const OpenZhTexts texts = openZhTexts(m_mode);
    // The selected row: a list with focus has a current row even before anything is chosen.
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    const int row = selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
    if (row < 0 || row >= static_cast<int>(m_names.size())) {
        ShowMessage(this, texts.noSelection, mb::ok | mb::iconExclamation);
        return;
    }
    const std::string& name = m_names[static_cast<std::size_t>(row)];
    // Opening skips the question through the short-circuit. Any answer but Ok leaves the dialog
    // open with nothing recorded.
    if (m_mode == OpenZhMode::Delete &&
        prompter().message(this, deleteCombinationCaption(), deleteCombinationQuestion(name),
                           mb::okCancel | mb::iconExclamation) != Button::Ok)
        return;
    // Stored before accept(), so the results are in place when the caller hears that the dialog
    // has finished; cancelling leaves -1 and an empty name.
    m_selected = row;
    m_chosen = name;
    accept();
}

}  // namespace kvt
