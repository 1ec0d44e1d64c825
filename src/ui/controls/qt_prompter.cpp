/*
 * Turns the core's messages and file requests into modal Qt dialogs and their outcome back into a
 * Button or a path. GBK text becomes Unicode on the way in, and a chosen path becomes GBK again on
 * the way out.
 */
#include "ui/controls/qt_prompter.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "ui/controls/qt_text.h"

namespace kvt {
namespace {

QMessageBox::Icon iconOf(unsigned flags) {
    switch (flags & mb::iconMask) {
        case mb::iconError:
            return QMessageBox::Critical;
        case mb::iconQuestion:
            return QMessageBox::Question;
        case mb::iconExclamation:
            return QMessageBox::Warning;
        case mb::iconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

// Reads the filter as pairs of description and patterns. "A|*.x;*.y||" splits into "A", "*.x;*.y"
// and two empty parts: the first pair gives "A (*.x *.y)", and the empty description after it ends
// the loop. A last part without a partner is dropped.
QString qtFileFilter(const std::string& filter) {
    QStringList parts = toQString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        // Qt separates the patterns inside the parentheses by spaces, the core's filter by
        // semicolons.
        QString patterns = parts[i + 1].replace(';', ' ');
        QString description = parts[i].trimmed();
        // The dialog reads an entry's patterns from its last parentheses: a description that
        // ends with them already needs no second pair.
        out << (description.endsWith("(" + patterns + ")") ? description
                                                           : description + " (" + patterns + ")");
    }
    return out.join(";;");
}

QString messageBoxText(const std::string& gbkText) {
    QString body = toQString(gbkText);
    body.replace("\r\n", "\n");
    while (body.endsWith('\n') || body.endsWith('\r')) body.chop(1);
    return body;
}

void prepareFileDialog(QFileDialog& dialog, const FileRequest& request) {
    dialog.setWindowTitle(toQString(request.title));
    dialog.setNameFilter(qtFileFilter(request.filter));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // An empty suffix or name leaves the dialog's own default in place.
    if (!request.defaultSuffix.empty()) dialog.setDefaultSuffix(toQString(request.defaultSuffix));
    if (!request.defaultName.empty()) dialog.selectFile(toQString(request.defaultName));
}

// The owner must have been a QWidget* when it became a void*, since the cast back cannot adjust a
// pointer to another base; null gives a box without a parent.
Button QtPrompter::message(void* owner, const std::string& caption, const std::string& text,
                           unsigned flags) {
    QMessageBox box(iconOf(flags), toQString(caption), messageBoxText(text), QMessageBox::NoButton,
                    static_cast<QWidget*>(owner));
    switch (flags & mb::buttonMask) {
        case mb::okCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case mb::yesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case mb::yesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
    // Closing the box without a click returns its escape button, which Qt picks from those set
    // above: Cancel where there is one, No for the yes/no pair, and Ok when it stands alone.
    switch (box.exec()) {
        case QMessageBox::Ok:
            return Button::Ok;
        case QMessageBox::Yes:
            return Button::Yes;
        case QMessageBox::No:
            return Button::No;
        default:
            return Button::Cancel;
    }
}

std::optional<std::string> QtPrompter::chooseFile(void* owner, const FileRequest& request) {
    auto* parent = static_cast<QWidget*>(owner);
    QFileDialog dialog(parent);
    prepareFileDialog(dialog, request);
    // An accepted dialog with no file in its list counts as cancelled, which also keeps front()
    // from being called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return fromQString(dialog.selectedFiles().front());
}

}  // namespace kvt
