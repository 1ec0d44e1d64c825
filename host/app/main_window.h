#pragma once
// The terminal's main window: the instrument list, a candle preview of the selected
// instrument, the messages of loading, and the three tools of the plug-in.

#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "host/app/formula_overlay.h"
#include "host/data/extdata_files.h"
#include "host/data/market_data.h"

class QLineEdit;
class QListWidget;
class QSpinBox;
class QSplitter;
class QTableWidget;

namespace kvt::hostapp {

class CandleView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // openTool(function, instrument index) asks the plug-in for tool 11, 12 or 13.
    using OpenTool = std::function<int(unsigned function, int instrument)>;

    MainWindow(const hostdata::MarketData& data, OpenTool opener, QWidget* parent = nullptr);

    // Who reads a message that needs attention: a user, in a box they close, or no one (a
    // screenshot run, a test), when a box would wait for ever; then it goes to the messages
    // panel and to stderr.
    enum class Attention { User, Unattended };
    void setAttention(Attention attention) { m_attention = attention; }
    // Shows such a message (the text is UTF-8 in a QString).
    void alert(const QString& text, QMessageBox::Icon icon = QMessageBox::Information);

    // Adds lines to the messages panel (UTF-8).
    void addMessages(const QString& heading, const std::vector<std::string>& lines);
    // Adds the data loader's messages not shown yet. Bar files are parsed when first asked for,
    // also by the plug-in's runs, so a timer calls this as well.
    void showLoaderMessages();
    // Selects an instrument and brings its chart to the front (service 12); false when the
    // data has no such instrument.
    bool selectInstrument(int market, const std::string& code);
    int selectedInstrument() const;
    void setFilter(const QString& text);

    // The library whose formulas the chart can lay over the candles; it must outlive the window.
    void setFormulaLibrary(CMainCalcInterface* library) { m_library = library; }
    // Lays a formula over the chart, computed on the shown instrument's daily bars and kept when
    // another instrument is shown, until another formula replaces it. A formula the library
    // does not have leaves the chart as it was; what went wrong is told on the status line.
    void showFormula(const FormulaRef& formula);
    void removeFormula();
    const CandleView& chart() const { return *m_preview; }
    // The extended data files whose chosen definition's latest value (or rank) a column of the
    // instrument list shows; they must outlive the window. showExtData(0) hides the column.
    void setExtDataFiles(hostdata::ExtDataFiles* files) { m_extFiles = files; }
    void showExtData(int number);
    int extDataShown() const { return m_extNumber; }
    // A message on the status line (UTF-8), kept for a while.
    void showStatus(const QString& text);

private:
    void refill();
    void showPreview();
    void openTool(unsigned function);
    void bringChartToFront();
    void fillExtColumn();

    const hostdata::MarketData& m_data;
    OpenTool m_openTool;
    QLineEdit* m_filter;
    QTableWidget* m_table;
    CandleView* m_preview;
    QSplitter* m_split;
    CMainCalcInterface* m_library = nullptr;
    std::optional<FormulaRef> m_formula;  // laid over the chart
    QListWidget* m_messages;
    std::vector<int> m_rows;
    std::size_t m_loaderShown = 0;  // loader messages already in the panel
    Attention m_attention = Attention::User;
    hostdata::ExtDataFiles* m_extFiles = nullptr;
    int m_extNumber = 0;  // the definition the column shows; 0 none
    QSpinBox* m_extChoice = nullptr;
};

}  // namespace kvt::hostapp
