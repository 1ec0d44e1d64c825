/*
 * Shows a small frame with a text field over a list of matching instruments and reports the one
 * chosen. A change of the text runs refill, which asks wizardMatches and keeps the indices in
 * m_listed, row for row with the visible list. choose turns a row back into an index through
 * m_listed, hides the frame and emits chosen. The field keeps the keyboard focus throughout, and
 * eventFilter passes its arrow, Enter and Escape keys on to the list.
 */
#include "host/app/keyboard_wizard.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QStatusBar>
#include <QVBoxLayout>

#include "host/app/instrument_wizard.h"
#include "ui/controls/qt_text.h"

namespace kvt::hostapp {
namespace {

constexpr std::size_t listedAtMost = 60;

}  // namespace

KeyboardWizard::KeyboardWizard(const hostdata::MarketData& data, QWidget* parent)
    : QFrame(parent), m_data(data) {
    setObjectName("keyboardWizard");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    auto* head = new QLabel(QString::fromUtf8("键盘精灵"));
    layout->addWidget(head);
    m_edit = new QLineEdit;
    m_edit->setObjectName("wizardText");
    m_edit->installEventFilter(this);
    layout->addWidget(m_edit);
    m_list = new QListWidget;
    m_list->setObjectName("wizardList");
    m_list->setUniformItemSizes(true);
    layout->addWidget(m_list, 1);
    connect(m_edit, &QLineEdit::textChanged, this, [this] { refill(); });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { choose(m_list->row(item)); });
    hide();
}

bool KeyboardWizard::startsWizard(const QString& text, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // Shift is not among the modifiers refused above, so capital letters open the wizard too. The
    // size test comes first because a key without text, such as an arrow, has no character to look
    // at.
    return text.size() == 1 && text[0].isLetterOrNumber() && text[0].unicode() < 0x80;
}

void KeyboardWizard::start(const QString& typed) {
    QWidget* p = parentWidget();
    QFontMetrics fm = fontMetrics();
    int w = fm.horizontalAdvance(QString::fromUtf8("深圳 000001 模拟股份名称十字")) + 40;
    int h = fm.height() * 14;
    // Above the status line of a main window.
    int bottom = p ? p->height() : 0;
    if (auto* main = qobject_cast<QMainWindow*>(p); main && main->statusBar())
        bottom -= main->statusBar()->height();
    // The right edge stays 8 pixels inside the parent's. In a parent lower than the frame the top
    // is held at 0 rather than going negative.
    if (p) setGeometry(p->width() - w - 8, std::max(0, bottom - h - 4), w, h);
    show();
    raise();
    m_edit->setFocus();
    // setText puts the cursor at the end, so the keys that follow continue the text that opened
    // the wizard.
    m_edit->setText(typed);
}

void KeyboardWizard::setText(const QString& text) {
    m_edit->setText(text);
}

void KeyboardWizard::refill() {
    std::vector<int> all = wizardMatches(m_data, m_edit->text().trimmed().toStdString());
    // The cut comes after the ranking, so the best matches are the ones that stay.
    if (all.size() > listedAtMost) all.resize(listedAtMost);
    m_listed = std::move(all);
    m_list->clear();
    QFontMetrics fm = m_list->fontMetrics();
    // Nine digits set the width of the code column. With a column of 90 pixels, a code of 60 and a
    // space of 5, six spaces follow the code; a code wider than the column still gets one.
    int codeWidth = fm.horizontalAdvance("000000000");
    for (int i : m_listed) {
        const hostdata::Instrument& ins = m_data.at(i);
        QString code = QString::fromStdString(ins.code);
        // Code padded to a column, then the name and the market.
        int pad = std::max(1, (codeWidth - fm.horizontalAdvance(code)) / fm.horizontalAdvance(' '));
        m_list->addItem(code + QString(pad, ' ') + toQString(ins.name) + "  " +
                        QString::fromStdString(marketNameUtf8(ins.market)));
    }
    // With the first row current, Enter takes the best match without any arrow key.
    if (m_list->count() > 0) m_list->setCurrentRow(0);
}

void KeyboardWizard::choose(int row) {
    // A negative row means the current one. With no matches this gives row 0, which is not below
    // the size of the empty m_listed, so the frame closes without emitting.
    if (row < 0) row = m_list->currentRow() >= 0 ? m_list->currentRow() : 0;
    if (row >= static_cast<int>(m_listed.size())) {
        hide();
        return;
    }
    int instrument = m_listed[static_cast<std::size_t>(row)];
    hide();
    Q_EMIT chosen(instrument);
}

bool KeyboardWizard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        int row = m_list->currentRow();
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                choose();
                return true;
            case Qt::Key_Escape:
                hide();
                return true;
            case Qt::Key_Down:
                // The arrows stop at the ends of the list; true is returned even then, so the text
                // field does not see the key.
                if (row + 1 < m_list->count()) m_list->setCurrentRow(row + 1);
                return true;
            case Qt::Key_Up:
                if (row > 0) m_list->setCurrentRow(row - 1);
                return true;
            default:
                break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace kvt::hostapp
