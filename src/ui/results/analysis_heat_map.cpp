/*
 * Shows the results of many parameter sets as a coloured grid, with one or two parameters on the
 * axes and the others held at chosen values. setSets loads the sets and fills the combo boxes; a
 * change in one of them leads to redraw, which computes a grid and passes it to the view. The view
 * paints it and reports the cell under the pointer through onHover and onActivate as an index into
 * the sets, which the window turns into text or into the set's key. m_params, m_names, m_fixed and
 * m_fixedLabels run in parallel, so one position means the same parameter in each.
 */
#include "ui/results/analysis_heat_map.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/facade/display.h"
#include "ui/controls/qt_text.h"

namespace kvt {
namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Large values lose their decimals to stay short enough for a cell: 1234.56 becomes 1235, while
// 999.5 becomes 999.50.
QString valueText(double v) {
    char b[48];
    std::snprintf(b, sizeof b, std::fabs(v) >= 1000 ? "%.0f" : "%.2f", v);
    return QString::fromUtf8(b);
}

QString paramText(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
    return QString::fromUtf8(b);
}

// From green (worst) through pale yellow to red (best), as the terminal colours losses and gains.
QColor shadeColour(double t) {
    const QColor worst(40, 150, 80), middle(250, 240, 200), best(210, 40, 40);
    auto mix = [](const QColor& a, const QColor& b, double u) {
        return QColor(static_cast<int>(a.red() + (b.red() - a.red()) * u),
                      static_cast<int>(a.green() + (b.green() - a.green()) * u),
                      static_cast<int>(a.blue() + (b.blue() - a.blue()) * u));
    };
    // Each half of the range is stretched to 0 to 1 for its own blend. t = 0.25 lies halfway
    // between worst and middle and gives (145, 195, 140). t must lie between 0 and 1, or the blend
    // leaves the range of its end colours.
    return t < 0.5 ? mix(worst, middle, t * 2) : mix(middle, best, (t - 0.5) * 2);
}

}  // namespace

AnalysisHeatMapView::AnalysisHeatMapView(QWidget* parent) : QWidget(parent) {
    // Tracking delivers moves without a pressed button, which the hover display depends on.
    setMouseTracking(true);
    setMinimumSize(s(320), s(200));
}

int AnalysisHeatMapView::s(int design) const {
    return scalePixels(const_cast<AnalysisHeatMapView*>(this), design);
}

QSize AnalysisHeatMapView::sizeHint() const {
    return {s(640), s(420)};
}

// The hovered set is forgotten because it belongs to the old grid; the next mouse move finds the
// set under the pointer again.
void AnalysisHeatMapView::setGrid(AnalysisHeatGrid grid, AnalysisHeatFigure figure, QString xName,
                                  QString yName) {
    m_grid = std::move(grid);
    m_figure = figure;
    m_xName = std::move(xName);
    m_yName = std::move(yName);
    m_hover = -1;
    update();
}

// The margins leave room for the vertical values and the turned name on the left, the colour bar
// with its values on the right, and two lines of text below.
QRect AnalysisHeatMapView::plot() const {
    return rect().adjusted(s(64), s(12), -s(96), -s(44));
}

// Both edges are computed from the full width rather than by adding up a cell width, so neighbours
// meet without gaps. A width of 100 with three cells has edges at 0, 33, 66 and 100. The minimum
// of 1 avoids a division by zero for an empty grid.
QRect AnalysisHeatMapView::cellRect(int x, int y) const {
    QRect p = plot();
    int nx = std::max<int>(1, static_cast<int>(m_grid.xs.size()));
    int ny = std::max<int>(1, static_cast<int>(m_grid.ys.size()));
    int left = p.left() + p.width() * x / nx, right = p.left() + p.width() * (x + 1) / nx;
    // The first value of the vertical axis at the bottom.
    int top = p.top() + p.height() * (ny - 1 - y) / ny;
    int bottom = p.top() + p.height() * (ny - y) / ny;
    return {left, top, right - left, bottom - top};
}

// The search uses the same cellRect as painting, so hits match what is drawn. A point in the
// margins gives −1 for both.
std::pair<int, int> AnalysisHeatMapView::cellAt(QPoint pt) const {
    for (int y = 0; y < static_cast<int>(m_grid.ys.size()); ++y)
        for (int x = 0; x < static_cast<int>(m_grid.xs.size()); ++x)
            if (cellRect(x, y).contains(pt)) return {x, y};
    return {-1, -1};
}

void AnalysisHeatMapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QFontMetrics fm(font());
    const int nx = static_cast<int>(m_grid.xs.size()), ny = static_cast<int>(m_grid.ys.size());
    if (nx == 0 || ny == 0) {
        p.drawText(rect(), Qt::AlignCenter, text("没有参数组"));
        return;
    }
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            // One pixel less on the right and at the bottom leaves a thin white line between the
            // cells.
            QRect r = cellRect(x, y).adjusted(0, 0, -1, -1);
            // Cells are stored row by row: with five columns, x = 2 and y = 1 is entry 7. A
            // negative entry means that no set has this combination, and the cell stays grey.
            std::size_t c =
                static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * m_grid.xs.size();
            if (m_grid.cell[c] < 0) {
                p.fillRect(r, QColor(235, 235, 235));
                continue;
            }
            double t = analysisHeatShade(m_figure, m_grid.value[c], m_grid.low, m_grid.high);
            p.fillRect(r, shadeColour(t));
            if (m_grid.cell[c] == m_hover) {
                p.setPen(QPen(Qt::black, s(2)));
                // The frame is drawn inside the cell, because neighbours painted later would cover
                // whatever reached into them.
                p.drawRect(r.adjusted(1, 1, -1, -1));
            }
            QString v = valueText(m_grid.value[c]);
            if (fm.horizontalAdvance(v) + s(4) < r.width() && fm.height() < r.height()) {
                // White text is used on the dark ends of the scale and black on the pale middle.
                p.setPen(t > 0.8 || t < 0.15 ? Qt::white : Qt::black);
                p.drawText(r, Qt::AlignCenter, v);
            }
        }
    p.setPen(Qt::black);
    QRect pl = plot();
    // Axis values: at most every k-th where they would crowd.
    int widest = 0;
    for (float v : m_grid.xs) widest = std::max(widest, fm.horizontalAdvance(paramText(v)));
    // The step is the space the labels need divided by the width there is, plus one. Labels of 40
    // + 6 pixels for 20 values need 920; on 480 pixels that gives 1 + 1, so every second value is
    // written.
    int everyX = std::max(1, (widest + s(6)) * nx / std::max(1, pl.width()) + 1);
    for (int x = 0; x < nx; x += everyX) {
        QRect r = cellRect(x, 0);
        p.drawText(QRect(r.left(), pl.bottom() + s(4), r.width(), fm.height()), Qt::AlignHCenter,
                   paramText(m_grid.xs[static_cast<std::size_t>(x)]));
    }
    int everyY = std::max(1, fm.height() * ny / std::max(1, pl.height()) + 1);
    // An empty name means there is no vertical parameter, so the single row gets neither values
    // nor a title.
    if (!m_yName.isEmpty())
        for (int y = 0; y < ny; y += everyY) {
            QRect r = cellRect(0, y);
            p.drawText(QRect(0, r.top(), pl.left() - s(6), r.height()),
                       Qt::AlignRight | Qt::AlignVCenter,
                       paramText(m_grid.ys[static_cast<std::size_t>(y)]));
        }
    p.drawText(QRect(pl.left(), pl.bottom() + s(6) + fm.height(), pl.width(), fm.height()),
               Qt::AlignHCenter, m_xName);
    if (!m_yName.isEmpty()) {
        p.save();
        // The origin moves to the middle of the left side before the turn, so a rectangle centred
        // on it gives text that reads upwards. The restore is needed before the legend is drawn in
        // normal coordinates.
        p.translate(s(12), pl.center().y());
        p.rotate(-90);
        p.drawText(QRect(-pl.height() / 2, -fm.height() / 2, pl.height(), fm.height()),
                   Qt::AlignCenter, m_yName);
        p.restore();
    }
    // The legend: the figure's best at the top.
    QRect bar(pl.right() + s(16), pl.top(), s(16), pl.height());
    for (int i = 0; i < bar.height(); ++i) {
        double t = 1.0 - static_cast<double>(i) / std::max(1, bar.height() - 1);
        p.setPen(shadeColour(t));
        p.drawLine(bar.left(), bar.top() + i, bar.right(), bar.top() + i);
    }
    p.setPen(Qt::black);
    // For a figure where less is better, the low value belongs at the top, beside the best colour.
    bool higher = analysisHeatHigherIsBetter(m_figure);
    p.drawText(bar.right() + s(4), bar.top() + fm.ascent(),
               valueText(higher ? m_grid.high : m_grid.low));
    p.drawText(bar.right() + s(4), bar.bottom(), valueText(higher ? m_grid.low : m_grid.high));
}

void AnalysisHeatMapView::mouseMoveEvent(QMouseEvent* e) {
    auto [x, y] = cellAt(e->position().toPoint());
    // at is asked only for a real cell. Margins and cells without a set both give −1, and moving
    // within one cell causes neither a repaint nor a callback.
    int set = x >= 0 ? m_grid.at(x, y) : -1;
    if (set != m_hover) {
        m_hover = set;
        update();
        if (onHover) onHover(set);
    }
}

// No further move event arrives once the pointer is outside, so the frame and the status text have
// to be cleared here.
void AnalysisHeatMapView::leaveEvent(QEvent*) {
    if (m_hover < 0) return;
    m_hover = -1;
    update();
    if (onHover) onHover(-1);
}

void AnalysisHeatMapView::mouseDoubleClickEvent(QMouseEvent* e) {
    auto [x, y] = cellAt(e->position().toPoint());
    int set = x >= 0 ? m_grid.at(x, y) : -1;
    if (set >= 0 && onActivate) onActivate(set);
}

AnalysisHeatMapWindow::AnalysisHeatMapWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(text("参数热力图"));
    setSizeGripEnabled(true);
    m_x = new QComboBox(this);
    m_y = new QComboBox(this);
    m_figure = new QComboBox(this);
    // The figure's number is both the position in the list and the item's data, which lets the
    // line below and choose() select by the enum value.
    for (int f = 0; f < analysisHeatFigureCount; ++f)
        m_figure->addItem(text(analysisHeatFigureLabel(static_cast<AnalysisHeatFigure>(f))), f);
    m_figure->setCurrentIndex(static_cast<int>(AnalysisHeatFigure::NetProfit));
    m_fixedBox = new QWidget(this);
    auto* fixedLayout = new QHBoxLayout(m_fixedBox);
    fixedLayout->setContentsMargins(0, 0, 0, 0);
    m_view = new AnalysisHeatMapView(this);
    m_status =
        new QLabel(text("鼠标停在格子上显示该参数组的指标, 双击打开该参数组的评测结果"), this);
    m_status->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(text("横轴:"), this));
    top->addWidget(m_x);
    top->addWidget(new QLabel(text("纵轴:"), this));
    top->addWidget(m_y);
    top->addWidget(new QLabel(text("着色指标:"), this));
    top->addWidget(m_figure);
    top->addWidget(m_fixedBox);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);
    resize(scalePixels(this, 820), scalePixels(this, 560));

    // A new axis also changes which parameters need a fixed value, so the visible combos are
    // updated before drawing. A new figure needs the drawing alone.
    auto changed = [this] {
        rebuildFixed();
        redraw();
    };
    connect(m_x, &QComboBox::currentIndexChanged, this, changed);
    connect(m_y, &QComboBox::currentIndexChanged, this, changed);
    connect(m_figure, &QComboBox::currentIndexChanged, this, [this] { redraw(); });
    m_view->onHover = [this](int set) {
        m_status->setText(
            set >= 0 ? setText(set)
                     : text("鼠标停在格子上显示该参数组的指标, 双击打开该参数组的评测结果"));
        if (set >= 0) QToolTip::showText(QCursor::pos(), setText(set), m_view);
    };
    // The view knows just the position of a set; the caller's onActivate receives the set's key,
    // after a range check.
    m_view->onActivate = [this](int set) {
        if (onActivate && set >= 0 && set < static_cast<int>(m_sets.size()))
            onActivate(m_sets[static_cast<std::size_t>(set)].key);
    };
}

// names must have an entry for each of params, as the loop below reads both at the same position.
void AnalysisHeatMapWindow::setSets(std::vector<AnalysisHeatSet> sets, std::vector<int> params,
                                    std::vector<std::string> names) {
    m_sets = std::move(sets);
    m_params = std::move(params);
    m_names.clear();
    for (const std::string& n : names) m_names.push_back(toQString(n));
    // Clearing and filling would otherwise fire the change signals and redraw from half-filled
    // lists. The blockers last until the method returns, so the end of the method calls
    // rebuildFixed and redraw itself.
    QSignalBlocker bx(m_x), by(m_y);
    m_x->clear();
    m_y->clear();
    // This entry takes index 0, so parameter i stands at i in the horizontal list and at i + 1 in
    // the vertical one. Its data of −1 means no parameter.
    m_y->addItem(text("(无)"), -1);
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        m_x->addItem(m_names[i], static_cast<int>(i));
        m_y->addItem(m_names[i], static_cast<int>(i));
    }
    m_x->setCurrentIndex(0);
    // With two or more parameters index 2 selects the second one, so the grid starts with the
    // first against the second; otherwise it starts without a vertical axis.
    m_y->setCurrentIndex(m_names.size() > 1 ? 2 : 0);
    // A combo per optimised parameter with its values.
    for (QComboBox* c : m_fixed) c->deleteLater();
    for (QLabel* l : m_fixedLabels) l->deleteLater();
    // deleteLater leaves the old widgets alive until the event loop runs, so the lists are emptied
    // now to keep the code below from using them.
    m_fixed.clear();
    m_fixedLabels.clear();
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        auto* label = new QLabel(m_names[i] + text(":"), m_fixedBox);
        auto* combo = new QComboBox(m_fixedBox);
        for (float v : analysisParamValues(m_sets, m_params[i])) combo->addItem(paramText(v), v);
        m_fixedBox->layout()->addWidget(label);
        m_fixedBox->layout()->addWidget(combo);
        // The connection is made after the values are in, so filling the combo does not trigger a
        // redraw.
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { redraw(); });
        m_fixed.push_back(combo);
        m_fixedLabels.push_back(label);
    }
    rebuildFixed();
    redraw();
}

// x and y are positions in the parameter list, with −1 in y for no vertical axis, which y + 1
// turns into index 0. The blocked signals make this one redraw instead of up to three.
void AnalysisHeatMapWindow::choose(int x, int y, AnalysisHeatFigure figure) {
    QSignalBlocker bx(m_x), by(m_y), bf(m_figure);
    m_x->setCurrentIndex(x);
    m_y->setCurrentIndex(y + 1);
    m_figure->setCurrentIndex(static_cast<int>(figure));
    rebuildFixed();
    redraw();
}

// value is an index into the combo's list, not the parameter's value. A param out of range is
// ignored.
void AnalysisHeatMapWindow::fix(int param, int value) {
    if (param < 0 || param >= static_cast<int>(m_fixed.size())) return;
    m_fixed[static_cast<std::size_t>(param)]->setCurrentIndex(value);
    redraw();
}

void AnalysisHeatMapWindow::rebuildFixed() {
    int x = m_x->currentData().toInt(), y = m_y->currentData().toInt();
    for (std::size_t i = 0; i < m_fixed.size(); ++i) {
        // A y of −1 matches no position, so without a vertical axis just the horizontal parameter
        // is hidden.
        bool onAxis = static_cast<int>(i) == x || static_cast<int>(i) == y;
        m_fixed[i]->setVisible(!onAxis);
        m_fixedLabels[i]->setVisible(!onAxis);
    }
}

void AnalysisHeatMapWindow::redraw() {
    // Without parameters there is nothing to index below, and the empty grid makes the view show
    // its message.
    if (m_params.empty()) {
        m_view->setGrid({}, AnalysisHeatFigure::NetProfit, {}, {});
        return;
    }
    int x = std::max(0, m_x->currentData().toInt()), y = m_y->currentData().toInt();
    // The same parameter chosen for both axes is treated as having no vertical axis.
    if (y == x) y = -1;
    std::vector<AnalysisHeatFixed> fixed;
    // Parameters off the axes are pinned to their selected value. With three parameters, x = 0 and
    // y = 2, only the one at position 1 is added.
    for (std::size_t i = 0; i < m_fixed.size(); ++i)
        if (static_cast<int>(i) != x && static_cast<int>(i) != y && m_fixed[i]->count() > 0)
            fixed.push_back({m_params[i], m_fixed[i]->currentData().toFloat()});
    auto figure = static_cast<AnalysisHeatFigure>(m_figure->currentData().toInt());
    // x and y are positions in the window's lists, while the grid function takes the parameter
    // numbers stored in m_params, or −1 for no vertical axis.
    AnalysisHeatGrid grid =
        analysisHeatGrid(m_sets, m_params[static_cast<std::size_t>(x)],
                         y >= 0 ? m_params[static_cast<std::size_t>(y)] : -1, fixed, figure);
    m_view->setGrid(std::move(grid), figure, m_names[static_cast<std::size_t>(x)],
                    y >= 0 ? m_names[static_cast<std::size_t>(y)] : QString());
}

// The same text serves the status line and the tooltip; an index out of range gives an empty
// string.
QString AnalysisHeatMapWindow::setText(int i) const {
    if (i < 0 || i >= static_cast<int>(m_sets.size())) return {};
    const AnalysisHeatSet& s = m_sets[static_cast<std::size_t>(i)];
    QString out;
    for (std::size_t k = 0; k < m_params.size(); ++k)
        out += (k ? text("  ") : QString()) + m_names[k] + text("=") +
               paramText(s.key.params[m_params[k]]);
    for (int f = 0; f < analysisHeatFigureCount; ++f) {
        auto fig = static_cast<AnalysisHeatFigure>(f);
        double v = analysisHeatValue(fig, s.result, s.figures);
        // These two figures are counts, so they are rounded to whole numbers; the others go
        // through valueText.
        bool count = fig == AnalysisHeatFigure::Wins || fig == AnalysisHeatFigure::Trades;
        // Two figures share a line: an even f starts a new one, and an odd f follows after four
        // spaces. As f begins at 0, the parameters keep the first line to themselves.
        out += text(f % 2 ? "    " : "\n") + text(analysisHeatFigureLabel(fig)) + text(": ") +
               (count ? QString::number(static_cast<long long>(std::llround(v))) : valueText(v));
    }
    return out;
}

}  // namespace kvt
