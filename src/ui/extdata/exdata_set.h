#pragma once
// The properties dialog of one extended data definition ("扩展数据属性"): formula tree of the
// technical indicators, period, output line, universe and custom block, parameters, time range
// and ranking. "确定" runs the core's checks and keeps the rebuilt definition.

#include <QDialog>
#include <array>

#include "core/contract/calc_interface.h"
#include "core/contract/host_records.h"
#include "core/extdata/ext_def_form.h"
#include "core/extdata/ext_records.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kvt {

class CDescFormDlg;
class CLabel;

class CExdataSet : public QDialog {
    Q_OBJECT
public:
    static constexpr int templateId = 4180;
    static constexpr int nameId = 4184, exactAdjustId = 4182, rankingId = 4183;
    static constexpr int excludeStId = 4196, excludeNotTradingId = 4195;
    static constexpr int treeId = 4005, periodId = 4034, periodNoticeId = 4186;
    static constexpr int linesId = 4187, blockId = 4035, formAreaId = 4032;
    static constexpr int startId = 4011, endId = 4012;
    static constexpr int viewId = 4150, notesId = 4033, noticeId = 4154;
    static constexpr std::array<int, 10> universeIds = {4192, 4193, 4194, 4198, 4199,
                                                        4200, 4201, 4202, 4203, 4204};
    static constexpr std::array<int, 6> methodIds = {4189, 4190, 4191, 4025, 4197, 4027};
    static constexpr std::array<int, 3> rangeIds = {4026, 4022, 4188};

    // Edits a copy of slot number's definition (an empty slot becomes a new one) with the
    // library, the host's period list and its custom blocks.
    CExdataSet(const ExtDataDef& def, int number, CMainCalcInterface* library,
               const PeriodTable& periods, const BlockList& blocks, QWidget* parent = nullptr);

    // The definition "确定" built; valid after the dialog was accepted.
    const ExtDataDef& definition() const { return m_result; }

    // "确定": the checks in order; a refusal is shown and the dialog stays open.
    void onOk();
    // The reactions, also for tests.
    void selectFormulaItem(QTreeWidgetItem* item);
    void choosePeriod(int index);
    void chooseUniverse(int universe);
    void chooseRange(int mode);
    void setRanking(bool on);
    void viewFormula();
    void showNotes();

    QTreeWidget* tree() const { return m_tree; }
    QComboBox* periods() const { return m_period; }
    QListWidget* lines() const { return m_lines; }
    QComboBox* blocks() const { return m_block; }
    QLineEdit* nameEdit() const { return m_name; }
    CLabel* periodNotice() const { return m_periodNotice; }
    CDescFormDlg* form() const { return m_form; }
    QRadioButton* universeButton(int u) const { return m_universe[static_cast<std::size_t>(u)]; }
    QRadioButton* methodButton(int m) const { return m_method[static_cast<std::size_t>(m)]; }
    QRadioButton* rangeButton(int m) const { return m_range[static_cast<std::size_t>(m)]; }
    QDateEdit* startPicker() const { return m_start; }
    QDateEdit* endPicker() const { return m_end; }
    QCheckBox* rankingCheck() const { return m_ranking; }
    int formulaNumber() const { return m_formulaNumber; }

private:
    void build();
    void opening();
    QTreeWidgetItem* itemWithText(const QString& text) const;

    ExtDataDef m_def;
    ExtDataDef m_result{};
    CMainCalcInterface* m_library;
    const PeriodTable& m_periods;
    const BlockList& m_blockList;
    int m_formulaType = 0;
    int m_formulaNumber = extNoFormula;
    int m_periodValue = 4;
    bool m_secondPeriod = false;

    QTreeWidget* m_tree = nullptr;
    QTreeWidgetItem* m_root = nullptr;
    QComboBox* m_period = nullptr;
    CLabel* m_periodNotice = nullptr;
    QListWidget* m_lines = nullptr;
    QComboBox* m_block = nullptr;
    CDescFormDlg* m_form = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_exactAdjust = nullptr;
    QCheckBox* m_ranking = nullptr;
    QCheckBox* m_excludeSt = nullptr;
    QCheckBox* m_excludeNotTrading = nullptr;
    std::array<QRadioButton*, 10> m_universe{};
    std::array<QRadioButton*, 6> m_method{};
    std::array<QRadioButton*, 3> m_range{};
    QDateEdit* m_start = nullptr;
    QDateEdit* m_end = nullptr;
};

}  // namespace kvt
