#pragma once
// The condition panel of the formula page: period and price-adjust combos, the parameter form
// of the shown formula (or, for a composite, its description), the entry condition of a
// technical indicator, and the buttons that show the formula's own dialog, its usage notes, and
// rebuild the tree and period list.

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/scheme/scheme_types.h"
#include "core/setup/condition_panel.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kvt {

class CDescFormDlg;
class CDescZBDlg;
class CLabel;

// What three condition combos hold: line A's and the operator's selections, and line B's row, or
// −1 with its text when a text was typed over the selection (even the name of a line).
ConditionChoice conditionOfCombos(const QComboBox& lineA, const QComboBox& op,
                                  const QComboBox& lineB);

class CTjWarnConfDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int templateId = 4030;
    static constexpr int periodId = 4034;
    static constexpr int priceAdjustId = 4036;
    static constexpr int viewFormulaId = 4150;
    static constexpr int usageNotesId = 4033;
    static constexpr int refreshId = 4035;
    static constexpr int formFrameId = 4032;
    static constexpr int lineAId = 4025;
    static constexpr int operatorId = 4026;
    static constexpr int lineBId = 4027;
    static constexpr int noticeId = 4154;

    // Fills the period combo from the host (request 32) and selects the day.
    explicit CTjWarnConfDlg(QWidget* parent = nullptr);

    // Shows the parameter form of formula (type, number), reloaded when either changed, and
    // the condition combos for an existing technical indicator while no tradable formula is
    // selected (tradableSelected), with a new formula's condition.
    void ShowFormula(int type, int number);
    // Shows the description of the composite at compositeIndex instead, and takes the panel's
    // period as the composite period.
    void ShowComposite();
    bool showsComposite() const { return m_showsComposite; }

    // The entry the panel describes (the parameter form collected, a new id from the clock);
    // none when the shown formula does not exist or its number is negative.
    std::optional<FormulaEntry> buildEntry();
    // Shows an entry: its period selected, its formula's form for that period with the entry's
    // parameter values, and its condition.
    void LoadEntry(const FormulaEntry& entry);

    // Selects a period and applies it as a user's choice would: the edited entry's period and
    // compositePeriod, the second-based notice, the form for that period. A period the host
    // does not list is kept, with no row selected.
    void setPeriod(std::uint16_t periodId);
    std::uint16_t period() const { return m_entry.period; }
    // The price-adjust combo: 0 none, 1 forward, 2 backward.
    int priceAdjust() const;
    void setPriceAdjust(int mode);

    // The "刷新指标树和周期" button after the tree: the host's periods again, the day selected,
    // no formula shown, the period applied.
    void refreshPeriods();
    // The usage-notes dialog of the shown formula, opened modal without waiting; null for a
    // composite or a formula that does not exist.
    CDescZBDlg* openUsageNotes();
    // The library's own dialog of the shown formula (types 0 to 2 that exist).
    void showLibraryDialog();

    // The composite description, owned by the panel from here on and shown in the form's frame
    // when a composite is selected.
    void setCompositeView(QWidget* view);
    QWidget* compositeView() const { return m_compositeView; }

    const FormulaEntry& editedEntry() const { return m_entry; }
    CDescFormDlg* form() const { return m_form; }
    // The three condition combos as they stand.
    ConditionChoice condition() const;

Q_SIGNALS:
    // The refresh button was pressed: the owner rebuilds its tree before the periods follow.
    void treeRefreshRequested();
    // A composite is shown; its index is compositeIndex.
    void compositeShown(int index);

private:
    void fillPeriodCombo();
    void periodChosen(int row);
    void applyPeriod(std::uint16_t periodId);
    void showCondition(const std::vector<std::string>& lines, const ConditionChoice& choice);
    void hideCondition();
    void fillLineB(int lineA);
    void lineAChanged(int row);
    void operatorChanged(int row);
    void enableFormulaButtons();
    void showForm();

    FormulaEntry m_entry;
    std::vector<std::string> m_lines;
    std::vector<PeriodChoice> m_periods;
    bool m_showsComposite = false;
    bool m_conditionShown = false;
    QComboBox* m_period;
    QComboBox* m_priceAdjust;
    CLabel* m_notice;
    QGroupBox* m_frame;
    QVBoxLayout* m_frameLayout;
    CDescFormDlg* m_form;
    QWidget* m_compositeView = nullptr;
    QLabel* m_conditionLabel;
    QComboBox* m_lineA;
    QComboBox* m_operator;
    QComboBox* m_lineB;
    QPushButton* m_view;
    QPushButton* m_notes;
};

}  // namespace kvt
