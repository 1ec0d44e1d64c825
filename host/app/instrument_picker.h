#pragma once
// The host's instrument picker (dialog 10): search by code or name, filter by market and kind,
// choose one instrument or many.

#include <QDialog>
#include <vector>

#include "host/data/market_data.h"

class QComboBox;
class QLineEdit;
class QTableWidget;
class QLabel;

namespace kvt::hostapp {

// Whether an instrument's code or name contains the search text (no text: every instrument).
bool matchesSearch(const hostdata::Instrument& instrument, const QString& text);

class InstrumentPicker : public QDialog {
    Q_OBJECT
public:
    InstrumentPicker(const hostdata::MarketData& data, bool single, QWidget* parent = nullptr);

    void setSearch(const QString& text);
    void setMarketFilter(int market);  // −1 all
    void setKindFilter(int kind);      // −1 all, else an InstrumentKind
    int visibleCount() const;
    // Selects the visible row r (adding to the selection in multi mode).
    void selectVisibleRow(int r);
    // Instrument indices of the chosen rows, in list order.
    std::vector<int> chosen() const;

    // The 25-byte records of the chosen instruments written to buffer, at most *bytes / 25 of
    // them; *bytes becomes the bytes filled. Returns 1 when at least one was written.
    static int fillRecords(const hostdata::MarketData& data, const std::vector<int>& chosen,
                           void* buffer, std::int32_t* bytes);

private:
    void refill();

    const hostdata::MarketData& m_data;
    QLineEdit* m_search;
    QComboBox* m_market;
    QComboBox* m_kind;
    QTableWidget* m_table;
    QLabel* m_count;
    std::vector<int> m_rows;  // instrument index of each visible row
};

}  // namespace kvt::hostapp
