#pragma once
// The equity window "权益分析" of one row of the results window: the row's equity marked to
// market at every bar with the reference instrument's curve over it and the underwater
// (drawdown) pane under it, the year × month returns and the risk figures. The wheel zooms the
// chart around the pointer, a drag moves it, a double-click switches the cross-hair on and off.

#include <QDialog>
#include <QWidget>
#include <string>

#include "core/analysis/run_analysis.h"
#include "core/charts/chart_window.h"

class QLabel;
class QTableWidget;

namespace kvt {

class AnalysisEquityChart : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisEquityChart(QWidget* parent = nullptr);

    void setCurve(AnalysisCurve curve);
    const AnalysisCurve& curve() const { return m_curve; }
    VisibleRange window() const { return m_window; }
    void setWindow(VisibleRange w);
    bool crossHair() const { return m_crossHair; }
    // The cross-hair at point index (−1: off).
    void setCrossHairAt(int index);
    int crossHairIndex() const { return m_crossHair ? m_cursor : -1; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    struct Panes {
        QRect upper, lower;
    };
    Panes panes() const;
    int s(int design) const;

    AnalysisCurve m_curve;
    VisibleRange m_window;
    bool m_crossHair = false;
    int m_cursor = 0;
    bool m_dragging = false;
    int m_dragX = 0;
    int m_dragFirst = 0;
};

class AnalysisEquityWindow : public QDialog {
    Q_OBJECT
public:
    explicit AnalysisEquityWindow(QWidget* parent = nullptr);

    // The row to show; name (GBK) titles the window.
    void setRow(const std::string& name, AnalysisRow row);
    const AnalysisRow& row() const { return m_row; }
    AnalysisEquityChart* chart() const { return m_chart; }
    QTableWidget* monthTable() const { return m_months; }
    QTableWidget* figureTable() const { return m_figures; }

private:
    void fillFigures();
    void fillMonths();

    AnalysisRow m_row;
    AnalysisEquityChart* m_chart = nullptr;
    QTableWidget* m_figures = nullptr;
    QTableWidget* m_months = nullptr;
    QLabel* m_hint = nullptr;
};

}  // namespace kvt
