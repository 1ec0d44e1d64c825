#pragma once
// The main window's chart: candles of an instrument's bars over a date axis, a volume pane, a
// cross-hair with the bar's values, zoom and scroll by mouse and keys, and a formula laid over
// them (lines on the price scale or in a pane below with its own scale, signals as markers).
//
// Mouse: moving shows the cross-hair, the wheel zooms, dragging scrolls. Keys: ←/→ move the
// cross-hair (scrolling at the edges), ↑/↓ zoom in and out, Home/End the oldest and latest
// bars, PgUp/PgDn a window older or newer, Esc hides the cross-hair.

#include <QWidget>
#include <optional>
#include <vector>

#include "core/contract/bar_record.h"
#include "host/app/chart_viewport.h"
#include "host/app/formula_overlay.h"

class QAction;

namespace kvt::hostapp {

// A line of values per bar drawn in a pane of its own (the extended data of a definition).
struct ChartExtraLine {
    QString name;
    std::vector<double> values;  // one per bar, NaN where there is none
};

class CandleView : public QWidget {
    Q_OBJECT
public:
    explicit CandleView(QWidget* parent = nullptr);
    // decimals: the instrument's price decimals, for the scale and the cross-hair; intraday:
    // bars of minutes, whose cross-hair shows the time. Drops an overlay computed on other bars:
    // its lines would no longer meet the candles. The zoom stays; the latest bars show.
    void setBars(std::vector<BarRecord> bars, const QString& title, int decimals = 2,
                 bool intraday = false);
    // The formula laid over the candles, its lines with one value per bar of bars(); nullopt
    // removes it.
    void setOverlay(std::optional<FormulaOverlay> overlay);
    // A line in a pane of its own under the volume; nullopt removes it.
    void setExtraLine(std::optional<ChartExtraLine> line);
    const std::vector<BarRecord>& bars() const { return m_bars; }
    const std::optional<FormulaOverlay>& overlay() const { return m_overlay; }
    const std::optional<ChartExtraLine>& extraLine() const { return m_extra; }
    int decimals() const { return m_decimals; }

    const ChartViewport& viewport() const { return m_view; }
    // Shows the cross-hair on a bar (scrolled into view), none hides it.
    void setCrossHair(std::optional<std::size_t> bar);
    // The cross-hair's texts of the bar under it (empty without one).
    ChartBarTexts crossHairTexts() const;

    // The fixed colour of the overlay's line k (the canvas keeps its dark colours in any theme).
    static QColor lineColour(int k);

Q_SIGNALS:
    // The user asked to take the formula off the chart (context menu).
    void removeOverlayRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    // Where the parts lie for the widget's size.
    struct Layout {
        QRect title, price, volume, extra, pane, dates;
        int axis = 0;
    };
    Layout layout() const;
    void fitWidth();

    std::vector<BarRecord> m_bars;
    QString m_title;
    int m_decimals = 2;
    bool m_intraday = false;
    std::optional<FormulaOverlay> m_overlay;
    std::optional<ChartExtraLine> m_extra;
    QAction* m_removeOverlay;
    ChartViewport m_view;
    std::optional<int> m_mouseY;  // the cross-hair's height when the mouse placed it
    std::optional<QPoint> m_dragFrom;
    std::size_t m_dragEnd = 0;
};

}  // namespace kvt::hostapp
