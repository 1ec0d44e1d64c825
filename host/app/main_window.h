#pragma once
// The terminal's main window: the instrument list, a candle preview of the selected
// instrument, the messages of loading, and the three tools of the plug-in.

#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <string>
#include <vector>

#include "host/data/market_data.h"

class QLineEdit;
class QListWidget;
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
    // Selects and shows an instrument (service 12).
    void selectInstrument(int market, const std::string& code);
    int selectedInstrument() const;
    void setFilter(const QString& text);

private:
    void refill();
    void showPreview();
    void openTool(unsigned function);

    const hostdata::MarketData& m_data;
    OpenTool m_openTool;
    QLineEdit* m_filter;
    QTableWidget* m_table;
    CandleView* m_preview;
    QListWidget* m_messages;
    std::vector<int> m_rows;
    std::size_t m_loaderShown = 0;  // loader messages already in the panel
    Attention m_attention = Attention::User;
};

}  // namespace kvt::hostapp
