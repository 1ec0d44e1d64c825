/*
 * Turns a formula definition into a modeless Qt dialog and hands the library a callback that opens
 * it. Both install functions register a lambda that ends in showFormula; they differ only in
 * whether editor places are passed, and that decides if an edit button appears. showFormula
 * returns as soon as the dialog is shown, so whatever a later click needs is copied while the
 * dialog is being built.
 */
#include "host/calc/formula_popup.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/platform/fixed_text.h"
#include "core/scheme/value_tables.h"
#include "ui/controls/qt_text.h"

namespace kvt::calc {
namespace {

QString typeName(const FormulaDef& def) {
    // The tradable flag wins over def.type, which is then not looked up.
    if (def.tradable) return toQString(tradableFormulaText());
    return toQString(formulaTypeTable().text(def.type));
}

void showFormula(void* owner, const FormulaDef& def, const tag_INDEXINFO& info,
                 const FormulaEditorPlaces* places) {
    // The cast from void* is unchecked, so owner must be a QWidget pointer or null; null gives a
    // window without a parent.
    auto* dialog = new QDialog(static_cast<QWidget*>(owner));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName("formulaPopup");
    dialog->setWindowTitle(toQString(def.shortName) + " - " + toQString(def.description));
    auto* layout = new QVBoxLayout(dialog);

    // The label shows rich text, so name and description are escaped: a "<" in them would
    // otherwise be read as markup. The multi-argument arg() substitutes in one pass, so a "%2"
    // inside a name stays as it is.
    auto* head = new QLabel(QString("<b>%1</b> &nbsp; %2 &nbsp; <i>%3</i>")
                                .arg(toQString(def.shortName).toHtmlEscaped(),
                                     toQString(def.description).toHtmlEscaped(), typeName(def)));
    layout->addWidget(head);

    if (!def.params.empty()) {
        auto* table = new QTableWidget(static_cast<int>(def.params.size()), 5, dialog);
        table->setObjectName("parameters");
        table->setHorizontalHeaderLabels({QString::fromUtf8("参数"), QString::fromUtf8("最小"),
                                          QString::fromUtf8("最大"), QString::fromUtf8("步长"),
                                          QString::fromUtf8("当前(日线)")});
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        for (int k = 0; k < static_cast<int>(def.params.size()); ++k) {
            const ParamDef& p = def.params[static_cast<std::size_t>(k)];
            const double values[4] = {p.minimum, p.maximum, p.step, paramSlot(info, k, 4)};
            table->setItem(k, 0, new QTableWidgetItem(QString::fromStdString(p.name)));
            // Value c goes to column c + 1, after the name, so the array must keep the order of
            // the headings. Six significant digits: 0.5 stays 0.5, 1234567 becomes 1.23457e+06.
            for (int c = 0; c < 4; ++c)
                table->setItem(k, c + 1, new QTableWidgetItem(QString::number(values[c], 'g', 6)));
        }
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        // Grows with the rows, three parameters allowing 130 pixels, so the source below gets the
        // remaining height.
        table->setMaximumHeight(40 + 30 * static_cast<int>(def.params.size()));
        layout->addWidget(table);
    }
    if (!def.notes.empty()) {
        auto* notes = new QLabel(toQString(def.notes));
        notes->setObjectName("notes");
        notes->setWordWrap(true);
        layout->addWidget(notes);
    }
    auto* source = new QPlainTextEdit(QString::fromStdString(def.source));
    source->setObjectName("source");
    source->setReadOnly(true);
    source->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(source);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    if (places) {
        // The editor works on a copy: a reload after its save replaces the definitions.
        auto* edit =
            buttons->addButton(QString::fromUtf8("修改公式"), QDialogButtonBox::ActionRole);
        edit->setObjectName("editFormula");
        // Runs after showFormula has returned, hence the captures by value. The editor gets owner,
        // not this dialog, which is closed next and deleted by that.
        QObject::connect(edit, &QPushButton::clicked, dialog,
                         [dialog, owner, places = *places, draft = draftOf(def)] {
                             openFormulaEditor(places, draft, static_cast<QWidget*>(owner));
                             dialog->close();
                         });
    }
    layout->addWidget(buttons);
    dialog->resize(560, 480);
    dialog->show();
}

}  // namespace

void installFormulaPopup(FormulaLibrary& library) {
    library.setPopup([](void* owner, const FormulaDef& def, const tag_INDEXINFO& info) {
        showFormula(owner, def, info, nullptr);
    });
}

void installFormulaPopup(FormulaLibrary& library, const FormulaEditorPlaces& places) {
    // The closure holds its own copy of places, so the caller's object may go after installation.
    library.setPopup([places](void* owner, const FormulaDef& def, const tag_INDEXINFO& info) {
        showFormula(owner, def, info, &places);
    });
}

}  // namespace kvt::calc
