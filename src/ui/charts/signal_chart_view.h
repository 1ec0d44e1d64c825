#pragma once
// The chart canvas of the trade signal window: the header line, and the bar chart with the
// capital curve, the floating profit chart or the monthly profit chart, as the core places
// them. Painted into a back buffer of device pixels, so that it stays sharp at every scaling;
// the cursor mode's cross-hair inverts the buffer's pixels, so that drawing it twice removes it
// and moving it needs no repaint. The canvas keeps its fixed colours whatever the theme.

#include <QFont>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/charts/chart_geometry.h"
#include "core/charts/chart_labels.h"
#include "core/charts/chart_layout.h"
#include "core/charts/chart_window.h"
#include "core/charts/series.h"

namespace kvt {

class SignalChartView : public QWidget {
    Q_OBJECT
public:
    explicit SignalChartView(QWidget* parent = nullptr);

    // Window pixels of the header text box and the chart, from the window's layout.
    void setRects(const ChartRect& headerText, const ChartRect& chart);
    void setChartFont(const QFont& font) { m_font = font; }
    // Design pixels to window pixels (identity until set).
    void setScale(DesignScale scale);

    // What is drawn. Loading bars (with the job's whole list, for the markers) shows all of
    // them; loading a floating series shows all of it and clears its selection.
    void setHeader(std::string gbkText, std::string instrumentName);
    void setBars(std::vector<BarRecord> bars, std::vector<TradeSignal> jobSignals);
    void setCapitalCurve(std::vector<TradeSignal> curve);
    void setFloatSeries(std::vector<FloatRecord> series);
    void setMonthly(std::map<std::int32_t, double> months);
    void setPeriod(std::uint16_t period) { m_period = period; }
    void setInitialCapital(double capital) { m_initialCapital = capital; }

    const std::vector<BarRecord>& bars() const { return m_bars; }
    const std::vector<TradeSignal>& capitalCurve() const { return m_curve; }
    const std::vector<FloatRecord>& floatSeries() const { return m_float; }
    const std::map<std::int32_t, double>& monthly() const { return m_months; }

    // Leaves cursor mode.
    void setTab(ChartTab tab);
    ChartTab tab() const { return m_tab; }
    void setMarkers(bool on);
    bool markers() const { return m_markers; }

    // The visible windows; the slider of a tab moved from position from to position to.
    VisibleRange barWindow() const { return m_barWindow; }
    VisibleRange floatWindow() const { return m_floatWindow; }
    void moveSlider(ChartTab tab, int from, int to);

    // Selections: an index into the capital curve or the floating series, −1 for none; the
    // month under the mouse while the button is held, −1 otherwise.
    void selectCapitalPoint(int index);
    int selectedCapitalPoint() const { return m_selectedCapital; }
    void selectFloatPoint(int index);
    int selectedFloatPoint() const { return m_selectedFloat; }
    int selectedMonth() const;

    bool cursorMode() const { return m_cursorMode; }
    void leaveCursorMode();

    // The geometry of the current data, recomputed once per change of data, window or size.
    const BarChartGeometry& barGeometry() const { return m_barGeometry; }
    const FloatChartGeometry& floatGeometry() const { return m_floatGeometry; }
    const MonthChartGeometry& monthGeometry() const { return m_monthGeometry; }
    ChartRect chartRect() const { return m_chart; }
    ChartRect plotRect() const;

    // Repaints everything at the next paint.
    void invalidate();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void recompute();
    void ensureRendered();
    void render();
    void drawFrame(QPainter& p);
    void drawBarChart(QPainter& p);
    void drawFloatChart(QPainter& p);
    void drawMonthChart(QPainter& p);
    void drawTexts(QPainter& p, const std::vector<ChartText>& texts);
    void drawGrid(QPainter& p, const ChartGrid& grid);
    void drawInfoBox(QPainter& p, const ChartRect& box, const std::string& title,
                     const InfoLines& lines, Rgb frame, bool twoLines);
    // The cross-hair, drawn by inverting the pixels under it.
    void invertCrossHair(ChartPoint at);
    // The three value boxes around the plot for the cursor at its position.
    void drawCursorBoxes();
    ChartRect leftBox() const;
    ChartRect rightBox() const;
    ChartRect bottomBox() const;
    int lineHeight() const;
    int s(int designPixels) const { return m_scale(designPixels); }

    DesignScale m_scale;
    QFont m_font;
    ChartRect m_headerText, m_chart;
    std::string m_header, m_instrument;

    std::vector<BarRecord> m_bars;
    std::vector<TradeSignal> m_jobSignals;
    std::vector<TradeSignal> m_curve;
    std::vector<FloatRecord> m_float;
    std::map<std::int32_t, double> m_months;
    std::uint16_t m_period = 4;
    double m_initialCapital = 0;

    ChartTab m_tab = ChartTab::Capital;
    bool m_markers = false;
    VisibleRange m_barWindow, m_floatWindow;
    int m_selectedCapital = -1, m_selectedFloat = -1;
    bool m_monthHeld = false;
    ChartPoint m_monthPress;
    bool m_dragging = false;
    int m_dragX = 0;
    bool m_cursorMode = false;
    ChartPoint m_cursor;

    BarChartGeometry m_barGeometry;
    std::vector<MarkerPlace> m_markerPlaces;
    FloatChartGeometry m_floatGeometry;
    MonthChartGeometry m_monthGeometry;

    // The chart as painted, and what the screen shows: the chart with the cross-hair and the
    // value boxes of cursor mode.
    QImage m_clean, m_screen;
    bool m_dirty = true;
};

}  // namespace kvt
