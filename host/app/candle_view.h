#pragma once
// The main window's chart: candles of an instrument's latest daily bars, and a formula laid over
// them (lines on the price scale or in a pane below with its own scale, signals as markers).

#include <QWidget>
#include <optional>
#include <vector>

#include "core/contract/bar_record.h"
#include "host/app/formula_overlay.h"

class QAction;

namespace kvt::hostapp {

class CandleView : public QWidget {
    Q_OBJECT
public:
    explicit CandleView(QWidget* parent = nullptr);
    // decimals: the instrument's price decimals, for the scale. Drops an overlay computed on
    // other bars: its lines would no longer meet the candles.
    void setBars(std::vector<BarRecord> bars, const QString& title, int decimals = 2);
    // The formula laid over the candles, its lines with one value per bar of bars(); nullopt
    // removes it.
    void setOverlay(std::optional<FormulaOverlay> overlay);
    const std::vector<BarRecord>& bars() const { return m_bars; }
    const std::optional<FormulaOverlay>& overlay() const { return m_overlay; }

    // The fixed colour of the overlay's line k (the canvas keeps its dark colours in any theme).
    static QColor lineColour(int k);

Q_SIGNALS:
    // The user asked to take the formula off the chart (context menu).
    void removeOverlayRequested();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<BarRecord> m_bars;
    QString m_title;
    int m_decimals = 2;
    std::optional<FormulaOverlay> m_overlay;
    QAction* m_removeOverlay;
};

}  // namespace kvt::hostapp
