/*
 * Builds the modal window that shows a formula's usage notes. The constructor does all the work:
 * it takes title and text from the record, fills a read-only text field and puts one closing
 * button under it. The record is read only while the constructor runs; afterwards the text field
 * holds its own copy of the notes.
 */
#include "ui/setup/desc_zb_dlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/facade/display.h"
#include "core/platform/gbk.h"
#include "core/setup/usage_notes.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"

namespace kvt {

namespace {

constexpr int designWidth = 420;
constexpr int designHeight = 300;

}  // namespace

CDescZBDlg::CDescZBDlg(const tag_INDEXINFO& info, QWidget* parent)
    : QDialog(parent), m_notes(new QTextEdit(this)) {
    setProperty("templateId", templateId);
    setWindowTitle(toQString(usageNotesTitle(info)));
    setModal(true);
    setControlId(m_notes, notesId);
    m_notes->setReadOnly(true);
    // The notes are read on white paper whatever the theme, so their text is black on it.
    QPalette pal = m_notes->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    m_notes->setPalette(pal);
    QString text = toQString(usageNotesText(info));
    // A CR LF pair becomes one LF, so "a\r\nb" is handed over as "a\nb"; a lone CR or LF stays as
    // it is.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_notes->setPlainText(text);

    auto* close = new QPushButton(toQString(gbk("关闭")), this);
    setControlId(close, closeId);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_notes);
    layout->addLayout(buttons);
    resize(scalePixels(this, designWidth), scalePixels(this, designHeight));
}

}  // namespace kvt
