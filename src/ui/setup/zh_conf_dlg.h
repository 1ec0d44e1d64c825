#pragma once
// The composite formula editor ("设置复合公式"): a composite's name, its combine mode and its
// member formulas, each taken from the formula tree with its parameters and condition. It edits
// a copy; the caller stores the result on OK:
//
//     CZhConfDlg dlg(composites, compositeIndex, calcInterface, this);  // −1: a new composite
//     if (dlg.exec() == QDialog::Accepted) compositeIndex = dlg.applyTo(composites);

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/scheme/composite_store.h"
#include "core/setup/composite_editor.h"
#include "ui/setup/desc_form_dlg.h"
#include "ui/setup/formula_tree.h"

class QComboBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidgetItem;

namespace kvt {

class CZhConfDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int templateId = 4185;
    static constexpr int treeId = CFormulaTree::editorTreeId;
    static constexpr int formFrameId = 4032;
    static constexpr int lineAId = 4025;
    static constexpr int operatorId = 4026;
    static constexpr int lineBId = 4027;
    static constexpr int memberListId = 4110;
    static constexpr int nameId = 4184;
    static constexpr int allAgreeId = 4018;
    static constexpr int anySufficesId = 4019;
    static constexpr int usageNotesId = 4033;
    static constexpr int viewFormulaId = 4150;
    static constexpr int addFormulaId = 4151;
    static constexpr int deleteFormulaId = 5;
    static constexpr int okId = 1;
    static constexpr int cancelId = 2;
    static constexpr int maxNameCharacters = 60;
    // The parameter fields of the form, by parameter.
    static constexpr std::array<int, maxIndexParams> paramEditIds = CDescFormDlg::editIds;

    // Edits composite index of store (−1: a new one) with the formulas of library (may be null:
    // an empty tree). store is read, never changed, and must outlive the dialog.
    CZhConfDlg(const CompositeState& store, int index, CMainCalcInterface* library,
               QWidget* parent = nullptr);

    // The composite edited: −1 for a new one.
    int compositeIndex() const { return m_index; }
    // The name, mode and members as edited; after OK the name and mode are those confirmed.
    const CompositeDraft& draft() const { return m_editor.draft(); }
    // After OK: stores the draft in store (appended when new, in place otherwise) and returns
    // the composite's position there.
    int applyTo(CompositeState& store) const;

    // The formula shown: its type (a tradable indicator is 0) and number (−1: none).
    int shownType() const { return m_type; }
    int shownNumber() const { return m_number; }
    // The member list's lines (GBK), in order.
    std::vector<std::string> memberLines() const;

    // The handlers, by control.
    void onTreeSelection();                       // 4005: the current item changed
    void onTreeActivated(QTreeWidgetItem* item);  // 4005: double-click on a leaf
    void onLineAChanged();                        // 4025
    void onOperatorChanged();                     // 4026
    void onUsageNotes();                          // 4033
    void onViewFormula();                         // 4150
    void onAddFormula();                          // 4151
    void onDeleteFormula();                       // 5
    // "确定" (and Enter): a refusal is said in a message box and the dialog stays open.
    void accept() override;

private:
    void buildControls();
    void fillTree();
    // Shows formula (type, number) with its parameters and, for a technical indicator that is
    // not a tradable one, its condition.
    void showFormula(int type, int number);
    void fillParamForm();
    std::vector<float> collectParams();
    void fillLineB();
    tag_INDEXINFO* shownRecord() const;
    void fillMemberList();
    void say(const std::string& gbkText);

    const CompositeState& m_store;
    int m_index;
    CMainCalcInterface* m_library;
    CompositeEditor m_editor;

    int m_type = 2;
    int m_number = -1;
    bool m_leaf = false;
    bool m_tradable = false;
    bool m_barwise = false;
    bool m_accountFunctions = false;

    CFormulaTree* m_tree = nullptr;
    QFrame* m_formFrame = nullptr;
    CDescFormDlg* m_form = nullptr;
    QComboBox* m_lineA = nullptr;
    QComboBox* m_operator = nullptr;
    QComboBox* m_lineB = nullptr;
    QListWidget* m_memberList = nullptr;
    QLineEdit* m_name = nullptr;
    QRadioButton* m_allAgree = nullptr;
    QRadioButton* m_anySuffices = nullptr;
};

}  // namespace kvt
