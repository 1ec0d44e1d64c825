#pragma once
// The terminal's main window: the instrument list, the chart of the selected instrument with
// its period and price-adjust switches, the messages of loading, the keyboard wizard, the data
// directory's reload and import, and the three tools of the plug-in.

#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "host/app/formula_overlay.h"
#include "host/data/market_data.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QSettings;
class QSpinBox;
class QSplitter;
class QTableWidget;

namespace kvt::hostapp {

class CandleView;
class KeyboardWizard;
struct BarImportRequest;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // openTool(function, instrument index) asks the plug-in for tool 11, 12 or 13.
    using OpenTool = std::function<int(unsigned function, int instrument)>;

    // The data is read again by the reload of the 文件 menu.
    MainWindow(hostdata::MarketData& data, OpenTool opener, QWidget* parent = nullptr);

    // Who reads a message that needs attention: a user, in a box they close, or no one (a
    // screenshot run, a test), when a box would wait for ever; then it goes to the messages
    // panel and to stderr.
    enum class Attention { User, Unattended };
    void setAttention(Attention attention) { m_attention = attention; }
    // Shows such a message (the text is UTF-8 in a QString).
    void alert(const QString& text, QMessageBox::Icon icon = QMessageBox::Information);

    // Adds lines to the messages panel (UTF-8).
    void addMessages(const QString& heading, const std::vector<std::string>& lines);
    // Adds the data loader's messages not shown yet, in Chinese. Bar files are parsed when first
    // asked for, also by the plug-in's runs, so a timer calls this as well.
    void showLoaderMessages();
    // Selects an instrument and brings its chart to the front (service 12); false when the
    // data has no such instrument.
    bool selectInstrument(int market, const std::string& code);
    int selectedInstrument() const;
    void setFilter(const QString& text);

    // The chart's period (a period id of the data store) and price adjustment.
    void setPeriod(int periodId);
    void setAdjust(hostdata::Adjust adjust);
    int period() const;
    hostdata::Adjust adjust() const;

    // The user directory, whose extdata/ folder holds the extended data the manager writes.
    void setUserDirectory(std::string directory) { m_userDir = std::move(directory); }
    // The extended data number (1..200) drawn in a pane under the volume; 0 none.
    void setExtData(int number);

    // The library whose formulas the chart can lay over the candles; it must outlive the window.
    void setFormulaLibrary(CMainCalcInterface* library) { m_library = library; }
    // What the 公式 menu does: a new formula in the editor, and the catalogue read again.
    void setFormulaActions(std::function<void()> newFormula, std::function<void()> reload);
    // Lays a formula over the chart, computed on the shown instrument's bars of the chart's
    // period and kept when another instrument is shown, until another formula replaces it. A
    // formula the library does not have leaves the chart as it was; what went wrong is told on
    // the status line.
    void showFormula(const FormulaRef& formula);
    void removeFormula();
    // The chart again with the library's current records (after a reload of the catalogue).
    void refreshChart() { showPreview(); }
    const CandleView& chart() const { return *m_preview; }
    CandleView& chart() { return *m_preview; }
    // A message on the status line (UTF-8), kept for a while.
    void showStatus(const QString& text);

    // 文件 → 重新载入数据: the data directory read again, changed files only; the list and the
    // chart follow, the messages panel says what changed. Returns what the reload found.
    hostdata::MarketData::Reload reloadData();
    // 文件 → 导入K线数据: imports the request's file, then reloads; false (with the reason in a
    // message) when nothing was written.
    bool importBars(const BarImportRequest& request);
    // Opens the import dialog (modal) and imports what it collects.
    void openImportDialog();

    // The keyboard wizard, opened with the typed text.
    void startWizard(const QString& typed);
    KeyboardWizard& wizard() { return *m_wizard; }

    // Window geometry, splitter, list columns and sort, period, adjustment and the last
    // instrument: restored from settings now and saved there when the window closes. The
    // settings must outlive the window.
    void useSettings(QSettings* settings);
    void saveSettings();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refill();
    void fitColumns();
    void showPreview();
    void openTool(unsigned function);
    void bringChartToFront();
    void selectIndex(int index);

    hostdata::MarketData& m_data;
    OpenTool m_openTool;
    QLineEdit* m_filter = nullptr;
    QTableWidget* m_table = nullptr;
    CandleView* m_preview = nullptr;
    QComboBox* m_period = nullptr;
    QComboBox* m_adjust = nullptr;
    QSpinBox* m_extData = nullptr;
    std::string m_userDir;
    QSplitter* m_split = nullptr;
    KeyboardWizard* m_wizard = nullptr;
    CMainCalcInterface* m_library = nullptr;
    std::optional<FormulaRef> m_formula;  // laid over the chart
    QListWidget* m_messages = nullptr;
    std::vector<int> m_rows;
    std::size_t m_loaderShown = 0;  // loader messages already in the panel
    Attention m_attention = Attention::User;
    QSettings* m_settings = nullptr;
    bool m_splitPlaced = false;  // the splitter restored from the settings or fitted once shown
    std::function<void()> m_newFormula, m_reloadFormulas;
};

}  // namespace kvt::hostapp
