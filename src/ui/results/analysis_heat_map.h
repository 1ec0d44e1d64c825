#pragma once
// The heat map "参数热力图" of a results window's parameter-set view: two optimised parameters on
// the axes, the others fixed by their combo boxes, the cells coloured by the chosen figure (the
// explorer's objectives and the marked-to-market figures). The pointer over a cell shows all its
// figures; a double-click on a cell opens that set as a double-click on its row does.

#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/analysis/heat_map.h"

class QComboBox;
class QLabel;

namespace kvt {

class AnalysisHeatMapView : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisHeatMapView(QWidget* parent = nullptr);

    void setGrid(AnalysisHeatGrid grid, AnalysisHeatFigure figure, QString xName, QString yName);
    const AnalysisHeatGrid& grid() const { return m_grid; }
    // The cell under a point of the widget: x, y; −1, −1 outside the cells.
    std::pair<int, int> cellAt(QPoint p) const;
    QRect cellRect(int x, int y) const;

    std::function<void(int set)> onHover;     // the set under the pointer, −1 for none
    std::function<void(int set)> onActivate;  // a double-click on a cell with a set

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QRect plot() const;
    int s(int design) const;

    AnalysisHeatGrid m_grid;
    AnalysisHeatFigure m_figure = AnalysisHeatFigure::NetProfit;
    QString m_xName, m_yName;
    int m_hover = -1;
};

class AnalysisHeatMapWindow : public QDialog {
    Q_OBJECT
public:
    explicit AnalysisHeatMapWindow(QWidget* parent = nullptr);

    // The sets and the optimised parameters (indexes and names, GBK) of the view.
    void setSets(std::vector<AnalysisHeatSet> sets, std::vector<int> params,
                 std::vector<std::string> names);
    // Chooses the axes (indexes into the optimised parameters; y −1: none) and the figure.
    void choose(int x, int y, AnalysisHeatFigure figure);
    // Fixes an optimised parameter (index into them) at its value-th value.
    void fix(int param, int value);

    AnalysisHeatMapView* view() const { return m_view; }
    const std::vector<AnalysisHeatSet>& sets() const { return m_sets; }
    // The text the pointer over set i shows.
    QString setText(int i) const;

    // A double-click on a cell: the set's row key.
    std::function<void(const EvalJob&)> onActivate;

private:
    void rebuildFixed();
    void redraw();

    std::vector<AnalysisHeatSet> m_sets;
    std::vector<int> m_params;
    std::vector<QString> m_names;
    QComboBox* m_x = nullptr;
    QComboBox* m_y = nullptr;
    QComboBox* m_figure = nullptr;
    QWidget* m_fixedBox = nullptr;
    std::vector<QComboBox*> m_fixed;  // one per optimised parameter; hidden on an axis
    std::vector<QLabel*> m_fixedLabels;
    AnalysisHeatMapView* m_view = nullptr;
    QLabel* m_status = nullptr;
};

}  // namespace kvt
