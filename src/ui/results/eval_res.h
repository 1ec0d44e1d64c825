#pragma once
// The results window "评测结果": the rows of a finished run with a summary row, the report of
// the selected row, the time-dimension view of the trades by entry date, exports, the metric
// explanation page, and the ways into the trade signal window, a child results window per
// parameter set and the host's chart.
//
// The window that opens it sets the inputs, then create() builds the panes and the rows as the
// inputs say, and the caller centres and shows it. It reads the engine's maps, which must stay
// unchanged while it exists (a new run first destroys it).

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "core/results/formula_patch.h"
#include "core/results/list_sort.h"
#include "core/results/results_inputs.h"
#include "core/results/results_layout.h"
#include "core/results/time_dimension.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTabBar;

namespace kvt {

class AnalysisEquityWindow;
class AnalysisHeatMapWindow;
class CDisplayHisDat;
class CLabel;
class CWebBrowser2;
class ReportList;
class ReportPane;

class CEvalRes : public QDialog {
    Q_OBJECT
public:
    static constexpr int templateId = 4067;

    explicit CEvalRes(QWidget* parent = nullptr);
    // Writes back a patched formula's parameters and destroys the child windows.
    ~CEvalRes() override;

    // The inputs, set before create() (and, for a child window, before each refresh message).
    void setInputs(ResultsInputs inputs);
    const ResultsInputs& inputs() const { return m_in; }

    // The dialog's initialisation: tabs, panes, buttons, lists and rows as the inputs and the
    // time-dimension flag say. Once; later calls do nothing.
    void create();
    bool created() const { return m_created; }

    // The refresh (message 1027): condition combo, rows, main list and title from the inputs.
    void refresh();

    // What the window shows, for its owner and tests.
    const RowMap& rows() const { return m_rows; }
    const TimeDimension& timeDimension() const { return m_time; }
    const std::vector<ClosedTrade>& shownTrades() const { return m_shownTrades; }
    const std::string& reportText() const { return m_reportText; }
    const std::vector<LowerTab>& lowerTabList() const { return m_lowerTabs; }
    LowerTab lowerTab() const;
    const FormulaPatch& formulaPatch() const { return m_patch; }
    CDisplayHisDat* signalWindow() const { return m_signal.get(); }
    CEvalRes* childWindow() const { return m_child.get(); }
    // Beside the terminal's views: the equity window of a main list row (the "权益分析" button and
    // the rows' context menu), and the heat map of the parameter-set view ("参数热力图"); a
    // row's key opened as a double-click on its row opens it.
    void openEquityWindow(int row);
    void openHeatMap();
    void activateRowKey(const EvalJob& key);
    AnalysisEquityWindow* equityWindow() const { return m_equity.get(); }
    AnalysisHeatMapWindow* heatMapWindow() const { return m_heatMap.get(); }
    // The explanation page's path (GBK) and whether it has been loaded into the view.
    const std::string& explanationPath() const { return m_explanationPath; }
    bool explanationLoaded() const { return m_explanationLoaded; }

protected:
    bool event(QEvent* e) override;
    // The close button and the window's close: the patch is written back, the child windows
    // are closed and the lists emptied.
    void reject() override;

private:
    void buildControls();
    void setUpMainColumns();
    void fillConditionCombo();
    void rebuildRows();
    void fillMainList();
    void applyTitle();
    void applyButtons();
    void setUpTimeLists();
    void fillDateList();
    void fillTradeList();
    void selectLowerTab(LowerTab tab);
    void showLowerPane(LowerTab tab);
    void selectUpperTab(UpperTab tab);

    void onConditionChosen(int comboIndex);
    void onMainRowSelected(int row);
    void onMainRowActivated(int row);
    void showRowMenu(const QPoint& at);
    void onDateRowSelected(int row);
    void onTradeRowActivated(int row);
    void onSort(ReportList* list, ListSort& sort, ResultListKind kind, int column);
    void onChartButton();
    void onIndicatorButton();
    void onExport(ReportList* list);

    // The main list row's key, or null.
    const EvalJob* mainRowKey(int row) const;
    void closeDown(bool destroying);
    int columnWidth(int designWidth);

    ResultsInputs m_in;
    bool m_created = false;
    bool m_timeDimension = false;
    RowMap m_rows;
    std::vector<const RowMap::value_type*> m_rowIndex;  // rows in map order, by main list value
    TimeDimension m_time;
    std::vector<ClosedTrade> m_shownTrades;
    std::string m_reportText;
    std::string m_explanationPath;
    bool m_explanationAvailable = false;
    bool m_explanationLoaded = false;
    std::vector<LowerTab> m_lowerTabs;
    UpperTab m_upperTab = UpperTab::Instruments;
    ListSort m_mainSort, m_dateSort, m_tradeSort;
    RowView m_columnsView = RowView::Instruments;
    FormulaPatch m_patch;
    std::unique_ptr<CDisplayHisDat> m_signal;
    std::unique_ptr<CEvalRes> m_child;
    std::unique_ptr<AnalysisEquityWindow> m_equity;
    std::unique_ptr<AnalysisHeatMapWindow> m_heatMap;
    QPushButton* m_equityButton = nullptr;
    QPushButton* m_heatButton = nullptr;

    QLabel* m_conditionLabel = nullptr;
    QComboBox* m_condition = nullptr;
    QTabBar* m_upperTabs = nullptr;
    ReportList* m_mainList = nullptr;
    ReportList* m_dateList = nullptr;
    CLabel* m_hint = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_indicator = nullptr;
    QPushButton* m_chart = nullptr;
    QTabBar* m_lowerTabBar = nullptr;
    QPushButton* m_tradeExport = nullptr;
    ReportPane* m_report = nullptr;
    ReportList* m_tradeList = nullptr;
    CWebBrowser2* m_web = nullptr;
    QPushButton* m_close = nullptr;
    QSplitter* m_splitter = nullptr;
};

}  // namespace kvt
