/*
 * Keeps the instruments to evaluate in m_instruments and mirrors them in a list widget. The vector
 * is the source: each list item carries its position in it, and saving writes the vector without
 * looking at the widget. Adding appends to both, while deleting changes the vector and rebuilds
 * the list, because positions shift. Hiding the page stores the vector in the global schemeRecord.
 */
#include "ui/setup/page4.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/facade/display.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/setup/instrument_list.h"
#include "core/state/global_state.h"
#include "ui/controls/control_id.h"
#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"

namespace kvt {
namespace {

// The list's image: the icon of an instrument's row in the results lists.
constexpr int instrumentIcon = 4150;

}  // namespace

CPage4::CPage4(QWidget* parent) : SettingPage(templateId, parent) {
    m_list = new QListWidget(this);
    setControlId(m_list, listId);
    // Names in columns, top to bottom and then to the right, as a list of small icons.
    m_list->setViewMode(QListView::ListMode);
    m_list->setFlow(QListView::TopToBottom);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setIconSize(QSize(16, 16));
    // Each name gets a cell of fixed size, scaled from design pixels, so the columns line up
    // whatever the length of the names.
    m_list->setGridSize(QSize(scalePixels(window(), 130), scalePixels(window(), 20)));

    QPushButton* add = button(addId, "添加");
    QPushButton* remove = button(deleteId, "删除");
    QPushButton* all = button(selectAllId, "全选");
    QPushButton* clear = button(clearId, "清空");
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add, remove, all, clear}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, &CPage4::addInstruments);
    connect(remove, &QPushButton::clicked, this, &CPage4::deleteSelected);
    connect(all, &QPushButton::clicked, this, &CPage4::selectAll);
    connect(clear, &QPushButton::clicked, this, &CPage4::clearAll);
}

void CPage4::keyPressEvent(QKeyEvent* event) {
    // Ctrl+A typed anywhere on the page reaches it from the control that ignores it (the list
    // selects all by itself).
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        // Accepting ends the key's way up, so no parent widget handles it a second time.
        event->accept();
        return;
    }
    SettingPage::keyPressEvent(event);
}

// The list still shows the former instruments, with positions into the former vector, until
// showList runs; pageShown does that.
void CPage4::setInstruments(std::vector<InstrumentRef> instruments) {
    m_instruments = std::move(instruments);
}

// The position must be a valid index of m_instruments: it is not checked here. It is stored with
// the item so that deleteSelected can find the instrument again.
void CPage4::addItem(int position) {
    const InstrumentRef& r = m_instruments[static_cast<std::size_t>(position)];
    auto* item = new QListWidgetItem(resourceIcon(instrumentIcon), toQString(fieldText(r.name)));
    item->setData(Qt::UserRole, position);
    m_list->addItem(item);
}

void CPage4::showList() {
    m_list->clear();
    for (int i = 0; i < static_cast<int>(m_instruments.size()); ++i) addItem(i);
}

void CPage4::writeInstruments(SchemeRecord& record) const {
    record.setInstruments(m_instruments);
}

// Creates the global record if there is none yet, so the page can be saved before a scheme was
// loaded.
void CPage4::save() {
    if (!schemeRecord) schemeRecord = std::make_unique<SchemeRecord>();
    writeInstruments(*schemeRecord);
}

void CPage4::addInstruments() {
    const std::vector<InstrumentRef> picked = host::pickInstruments(false);
    // Only the positions just appended get new rows, so existing rows and their selection stay.
    // With three instruments listed, a first new one gets position 3.
    for (int position : appendNewInstruments(m_instruments, picked)) addItem(position);
    m_list->setFocus();
}

void CPage4::deleteSelected() {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) return;
    // The instruments are copied out before the vector changes, since removing one would shift the
    // positions of those after it.
    std::vector<InstrumentRef> chosen;
    for (const QListWidgetItem* item : selected) {
        const int position = item->data(Qt::UserRole).toInt();
        if (position >= 0 && position < static_cast<int>(m_instruments.size()))
            chosen.push_back(m_instruments[static_cast<std::size_t>(position)]);
    }
    removeInstruments(m_instruments, chosen);
    // The remaining items carry old positions. After position 1 of four is removed, the former 2
    // and 3 are 1 and 2, so all rows are made anew.
    showList();
    m_list->setFocus();
}

void CPage4::selectAll() {
    m_list->selectAll();
}

// Goes through the selection to share the removal path; an empty list selects nothing and
// deleteSelected returns at once.
void CPage4::clearAll() {
    selectAll();
    deleteSelected();
}

void CPage4::pageShown() {
    showList();
}

void CPage4::pageHidden() {
    save();
}

}  // namespace kvt
