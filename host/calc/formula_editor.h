#pragma once
// The formula window's editor: the source with its syntax in colour, the parameters with their
// ranges, a check that marks every problem at its line and column, and saving into the user's
// formula folder, after which the library loads again so that every tree offers the formula.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "host/calc/formula_draft.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTableWidget;

namespace kvt::calc {

class FormulaLibrary;

// Where the editor saves and what it reloads.
struct FormulaEditorPlaces {
    FormulaLibrary* library = nullptr;  // reloaded after a save; may be null (nothing reloads)
    std::string directory;              // the shipped catalogue
    std::string userFormulas;           // the user's formula folder laid over it
    // Told after each reload (the terminal shows the library's messages).
    std::function<void(const LibraryReload&)> reloaded;
};

class FormulaEditor : public QDialog {
    Q_OBJECT
public:
    FormulaEditor(FormulaEditorPlaces places, const FormulaDraft& draft, QWidget* parent = nullptr);
    // The fields go before the window's own parts: none may call back into it meanwhile.
    ~FormulaEditor() override;

    // The draft the fields hold now; numbers that do not read are problems of check().
    FormulaDraft draft() const;
    // Checks the fields, lists every problem and marks those of the source; true when none.
    bool check();
    // Checks, saves and reloads the library; true when the formula is saved.
    bool save();
    // The problems the last check found, as listed.
    const std::vector<DraftProblem>& problems() const { return m_problems; }
    QString statusText() const;
    // Puts the cursor at a problem's place in the source.
    void goToProblem(int row);

private:
    void fill(const FormulaDraft& draft);
    void addParamRow(const ParamDef& p);
    std::vector<DraftProblem> fieldProblems() const;
    void markSource();

    FormulaEditorPlaces m_places;
    std::string m_originalFile;
    FormulaDraft m_base;  // what the fields do not show, kept as it was read
    QComboBox* m_type;
    QLineEdit* m_name;
    QLineEdit* m_description;
    QCheckBox* m_tradable;
    QTableWidget* m_params;
    QPlainTextEdit* m_source;
    QPlainTextEdit* m_notes;
    QListWidget* m_problemList;
    QLabel* m_status;
    std::vector<DraftProblem> m_problems;
};

// Opens an editor on a formula (owner: the window it belongs to, or none), deleted when closed.
FormulaEditor* openFormulaEditor(const FormulaEditorPlaces& places, const FormulaDraft& draft,
                                 QWidget* owner);

}  // namespace kvt::calc
