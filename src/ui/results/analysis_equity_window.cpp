/*
 * Shows one analysis row as an equity curve over a drawdown pane, beside a table of risk figures
 * and above a table of monthly returns. setRow is the way in: it stores the row, hands a copy of
 * the curve to the chart and refills both tables from the stored row. The chart keeps the curve
 * and a range of visible point indexes, and paintEvent works out scale and positions afresh from
 * these two on each repaint. The wheel, drag and double-click handlers change that range or the
 * cross-hair and request a repaint. They take their geometry from panes(), as painting does, so a
 * pointer position maps to the point drawn there.
 */
#include "ui/results/analysis_equity_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/analysis/equity_chart.h"
#include "core/facade/display.h"
#include "ui/controls/qt_text.h"

namespace kvt {
namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The format must take exactly one double. snprintf cuts a longer result to the buffer instead of
// writing past it.
QString number(double v, const char* format = "%.2f") {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return QString::fromUtf8(b);
}

// Splits a packed date by division: 20240315 gives 2024, then 202403 % 100 = 3, then 15, printed
// as 2024-03-15. Zero or a negative value counts as no date and prints a dash.
QString dateOf(int yyyymmdd) {
    if (yyyymmdd <= 0) return text("—");
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100,
                  yyyymmdd % 100);
    return QString::fromUtf8(b);
}

QString stampText(const DateStamp& d) {
    char b[32];
    // The time is added only when it is not zero, so a bar stamped at midnight shows its date
    // alone. Seconds are not printed.
    if (d.hhmmss() != 0)
        std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour,
                      d.minute);
    else
        std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
    return QString::fromUtf8(b);
}

// Gains red, losses green, as the terminal colours them.
const QColor gainColour(200, 30, 30), lossColour(0, 130, 60);
// The legend and the curves both draw with these constants, so a colour changed here stays in step
// in both places.
const QColor equityColour(20, 70, 180), referenceColour(150, 150, 150),
    underwaterColour(210, 60, 60);

}  // namespace

AnalysisEquityChart::AnalysisEquityChart(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and the cross-hair could
    // not follow the free pointer.
    setMouseTracking(true);
    setMinimumSize(s(360), s(220));
    setAutoFillBackground(false);
}

// The const_cast is there because scalePixels takes a non-const widget, while sizeHint, panes and
// other const callers need this method.
int AnalysisEquityChart::s(int design) const {
    return scalePixels(const_cast<AnalysisEquityChart*>(this), design);
}

QSize AnalysisEquityChart::sizeHint() const {
    return {s(720), s(360)};
}

void AnalysisEquityChart::setCurve(AnalysisCurve curve) {
    m_curve = std::move(curve);
    // The old range and cursor are indexes into the previous curve and may lie beyond the end of a
    // shorter one, so the view returns to the whole curve and the cross-hair goes off.
    m_window = wholeRange(static_cast<int>(m_curve.points.size()));
    m_crossHair = false;
    update();
}

// The range is stored as given, and paintEvent indexes the points with it, so first and last must
// lie inside the curve.
void AnalysisEquityChart::setWindow(VisibleRange w) {
    m_window = w;
    update();
}

// An index outside the curve, −1 included, switches the cross-hair off. A valid one is moved into
// the visible range: with points 100 to 200 shown, index 50 puts the cursor on 100.
void AnalysisEquityChart::setCrossHairAt(int index) {
    m_crossHair = index >= 0 && index < static_cast<int>(m_curve.points.size());
    if (m_crossHair) m_cursor = std::clamp(index, m_window.first, m_window.last);
    update();
}

// The margins hold the legend above, the value labels on the right and the dates below. At a scale
// of 1 and a widget height of 360 the plot is 360 − 44 = 316 high: 221 for the upper pane, a gap
// of 8 and 87 for the lower.
AnalysisEquityChart::Panes AnalysisEquityChart::panes() const {
    QRect plot = rect().adjusted(s(8), s(22), -s(86), -s(22));
    int upper = plot.height() * 7 / 10;
    return {
        QRect(plot.left(), plot.top(), plot.width(), upper),
        QRect(plot.left(), plot.top() + upper + s(8), plot.width(), plot.height() - upper - s(8))};
}

void AnalysisEquityChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing, true);
    Panes pn = panes();
    const int n = static_cast<int>(m_curve.points.size());
    QFont f = font();
    p.setFont(f);
    QFontMetrics fm(f);
    // The legend.
    int lx = pn.upper.left();
    // lx is captured by reference and moved past each entry, so the order of the calls is the
    // order from left to right and a skipped reference entry leaves no hole.
    auto legend = [&](const QColor& c, const QString& label, bool dashed) {
        QPen pen(c, s(2));
        if (dashed) pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        int y = s(11);
        p.drawLine(lx, y, lx + s(18), y);
        p.setPen(Qt::black);
        p.drawText(lx + s(22), y + fm.ascent() / 2 - 1, label);
        lx += s(30) + fm.horizontalAdvance(label);
    };
    legend(equityColour, text("逐K线权益"), false);
    if (m_curve.hasReference) legend(referenceColour, text("参考品种"), true);
    legend(underwaterColour, text("回撤(水下)"), false);
    p.setPen(QColor(160, 160, 160));
    p.setBrush(Qt::NoBrush);
    p.drawRect(pn.upper);
    p.drawRect(pn.lower);
    // This return has to come before the scale and the paths, which need at least one visible
    // point.
    if (n == 0 || m_window.count() <= 0) {
        p.setPen(Qt::black);
        p.drawText(pn.upper, Qt::AlignCenter, text("没有可显示的权益"));
        return;
    }
    // The two mappings below divide by high − low and by deepestPct, so they rely on a scale in
    // which neither is zero.
    AnalysisChartScale sc = analysisChartScale(m_curve, m_window);
    // Pixel rows grow downwards, so the height is subtracted from the bottom. With low 90000, high
    // 110000 and a pane 200 high, 105000 lies 0.75 × 200 = 150 pixels above the bottom.
    auto y = [&](double v) {
        return pn.upper.bottom() -
               static_cast<int>(std::lround((v - sc.low) / (sc.high - sc.low) * pn.upper.height()));
    };
    // Drawdowns are positive percentages measured down from the top edge. With a deepest value of
    // 20 and a pane 87 high, 5 gives 0.25 × 86 = 21.5, rounded to 22 pixels below the top.
    auto ddY = [&](double pct) {
        return pn.lower.top() +
               static_cast<int>(std::lround(pct / sc.deepestPct * (pn.lower.height() - 1)));
    };
    auto x = [&](int i) { return analysisXOf(i, m_window, pn.upper.left(), pn.upper.width()); };
    // Value grid and labels: five lines in the upper pane, three in the lower. A label stands by
    // its line but inside its pane, so that the labels where the panes meet do not overlap.
    auto labelBaseline = [&](int yy, const QRect& pane) {
        // The inner max keeps the upper bound from falling below the lower one in a pane shorter
        // than a line of text; std::clamp is undefined for reversed bounds.
        return std::clamp(yy + fm.ascent() / 2 - 1, pane.top() + fm.ascent(),
                          std::max(pane.top() + fm.ascent(), pane.bottom() - fm.descent()));
    };
    // Antialiasing would smear the one-pixel grid lines over neighbouring pixels; it comes back on
    // for the curves.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int k = 0; k <= 4; ++k) {
        double v = sc.low + (sc.high - sc.low) * k / 4;
        int yy = y(v);
        p.setPen(QPen(QColor(225, 225, 225), 1, Qt::DotLine));
        p.drawLine(pn.upper.left() + 1, yy, pn.upper.right() - 1, yy);
        p.setPen(Qt::black);
        p.drawText(pn.upper.right() + s(4), labelBaseline(yy, pn.upper), number(v, "%.0f"));
    }
    for (int k = 0; k <= 2; ++k) {
        double pct = sc.deepestPct * k / 2;
        int yy = ddY(pct);
        p.setPen(QPen(QColor(225, 225, 225), 1, Qt::DotLine));
        p.drawLine(pn.lower.left() + 1, yy, pn.lower.right() - 1, yy);
        p.setPen(Qt::black);
        // The percentage is stored positive and shown negative. The test keeps the top line from
        // being labelled with a negative zero.
        p.drawText(pn.lower.right() + s(4), labelBaseline(yy, pn.lower),
                   number(pct > 0 ? -pct : 0.0, "%.2f") + text("%"));
    }
    // Date labels under the lower pane, with their grid lines through both panes.
    int maxLabels =
        std::max(1, pn.upper.width() / std::max(1, fm.horizontalAdvance("0000-00") + s(16)));
    for (int i : analysisDateLabels(m_curve, m_window, maxLabels)) {
        const DateStamp& d = m_curve.points[static_cast<std::size_t>(i)].stamp;
        char b[16];
        std::snprintf(b, sizeof b, "%04d-%02d", d.year, d.month);
        int xx = x(i);
        p.setPen(QPen(QColor(225, 225, 225), 1, Qt::DotLine));
        p.drawLine(xx, pn.upper.top() + 1, xx, pn.upper.bottom() - 1);
        p.drawLine(xx, pn.lower.top() + 1, xx, pn.lower.bottom() - 1);
        p.setPen(Qt::black);
        QString label = QString::fromUtf8(b);
        // The label is centred on its grid line, but pushed inwards where it would run over the
        // left or right edge of the widget.
        int lx0 = std::clamp(xx - fm.horizontalAdvance(label) / 2, 0,
                             width() - fm.horizontalAdvance(label));
        p.drawText(lx0, pn.lower.bottom() + s(4) + fm.ascent(), label);
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    // The curves.
    p.save();
    // The clip keeps the thick lines off the pane's frame. The restore after the equity curve
    // removes it; otherwise the lower pane would be cut away.
    p.setClipRect(pn.upper.adjusted(1, 1, -1, -1));
    if (m_curve.hasReference) {
        QPainterPath ref;
        for (int i = m_window.first; i <= m_window.last; ++i) {
            QPointF pt(x(i), y(m_curve.points[static_cast<std::size_t>(i)].reference));
            // A new QPainterPath starts at (0, 0), so the first point must be a moveTo or a stray
            // line would run in from the corner.
            i == m_window.first ? ref.moveTo(pt) : ref.lineTo(pt);
        }
        // The reference is drawn before the equity, so the equity line stays on top where the two
        // cross.
        p.setPen(QPen(referenceColour, s(1) + 0.5, Qt::DashLine));
        p.drawPath(ref);
    }
    QPainterPath eq;
    for (int i = m_window.first; i <= m_window.last; ++i) {
        QPointF pt(x(i), y(m_curve.points[static_cast<std::size_t>(i)].equity));
        i == m_window.first ? eq.moveTo(pt) : eq.lineTo(pt);
    }
    p.setPen(QPen(equityColour, s(2)));
    p.drawPath(eq);
    p.restore();
    // The underwater pane: the drawdown filled down from the zero line.
    QPainterPath water;
    // The path begins and ends on the pane's top edge, which is drawdown zero, so closing it
    // encloses the area between that edge and the curve.
    water.moveTo(x(m_window.first), pn.lower.top());
    for (int i = m_window.first; i <= m_window.last; ++i)
        water.lineTo(x(i), ddY(m_curve.points[static_cast<std::size_t>(i)].drawdownPct));
    water.lineTo(x(m_window.last), pn.lower.top());
    water.closeSubpath();
    p.setPen(QPen(underwaterColour, 1));
    // The partly transparent fill lets the grid lines painted earlier show through.
    p.setBrush(
        QColor(underwaterColour.red(), underwaterColour.green(), underwaterColour.blue(), 90));
    p.drawPath(water);
    // The brush must be cleared here, or drawRect would fill the cross-hair's value box with the
    // drawdown colour.
    p.setBrush(Qt::NoBrush);
    // The cross-hair with the values of its point.
    if (m_crossHair) {
        const AnalysisPoint& pt = m_curve.points[static_cast<std::size_t>(m_cursor)];
        int xx = x(m_cursor), yy = y(pt.equity);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.drawLine(xx, pn.upper.top(), xx, pn.lower.bottom());
        p.drawLine(pn.upper.left(), yy, pn.upper.right(), yy);
        QStringList lines = {stampText(pt.stamp), text("权益: ") + number(pt.equity),
                             text("回撤: ") + number(pt.drawdownPct) + text("%")};
        // Position 2 puts the reference after the stamp and the equity and before the drawdown.
        // The box is measured afterwards, so it grows with the extra line.
        if (m_curve.hasReference) lines.insert(2, text("参考: ") + number(pt.reference));
        int w = 0;
        for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
        QRect box(0, 0, w + s(12), static_cast<int>(lines.size()) * fm.height() + s(8));
        int bx = xx + s(10);
        // The box stands to the right of the line and flips to the left when it would pass the
        // pane's edge. At a scale of 1, with the edge at 600, a box 120 wide and the line at 500,
        // 510 + 120 is too far, so it starts at 370.
        if (bx + box.width() > pn.upper.right()) bx = xx - s(10) - box.width();
        box.moveTo(bx, pn.upper.top() + s(6));
        p.fillRect(box, QColor(255, 255, 225));
        p.drawRect(box);
        p.setPen(Qt::black);
        for (int k = 0; k < lines.size(); ++k)
            p.drawText(box.left() + s(6), box.top() + s(4) + fm.ascent() + k * fm.height(),
                       lines[k]);
    }
}

// Qt reports 120 units for one notch of a common wheel, so 240 gives two steps; a delta below 120
// divides to zero and changes nothing.
void AnalysisEquityChart::wheelEvent(QWheelEvent* e) {
    int steps = e->angleDelta().y() / 120;
    if (steps == 0 || m_curve.points.empty()) return;
    Panes pn = panes();
    int anchor = analysisIndexAt(static_cast<int>(e->position().x()), m_window, pn.upper.left(),
                                 pn.upper.width());
    setWindow(analysisZoom(m_window, static_cast<int>(m_curve.points.size()), anchor, steps));
}

// Pointer position and first visible index are kept from the moment of the press, and each move is
// measured from them, so rounding errors do not add up during a drag.
void AnalysisEquityChart::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_dragging = true;
    m_dragX = static_cast<int>(e->position().x());
    m_dragFirst = m_window.first;
}

void AnalysisEquityChart::mouseMoveEvent(QMouseEvent* e) {
    Panes pn = panes();
    int px = static_cast<int>(e->position().x());
    // While the cross-hair is on, moving the pointer moves the cursor instead of the range. A
    // range of one point has no distance per pixel and is not dragged.
    if (m_dragging && !m_crossHair && m_window.count() > 1) {
        // The points follow the pointer.
        double perPixel = static_cast<double>(m_window.count() - 1) / std::max(1, pn.upper.width());
        // With 101 points over 500 pixels one pixel is 0.2 points, so a drag of 50 pixels to the
        // right gives −10 and brings earlier points into view.
        int shift = static_cast<int>(std::lround((m_dragX - px) * perPixel));
        // The shift is the whole distance since the press, so it is applied to the range as it
        // stood then, not to the one already moved.
        VisibleRange from{m_dragFirst, m_dragFirst + m_window.count() - 1};
        setWindow(analysisPan(from, static_cast<int>(m_curve.points.size()), shift));
        return;
    }
    if (m_crossHair) {
        m_cursor = analysisIndexAt(px, m_window, pn.upper.left(), pn.upper.width());
        update();
    }
}

void AnalysisEquityChart::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
}

// Qt delivers the second press of a double-click here and not to mousePressEvent, so it does not
// start a drag.
void AnalysisEquityChart::mouseDoubleClickEvent(QMouseEvent* e) {
    Panes pn = panes();
    int at = analysisIndexAt(static_cast<int>(e->position().x()), m_window, pn.upper.left(),
                             pn.upper.width());
    setCrossHairAt(m_crossHair ? -1 : at);
}

// Each child has the dialog as its parent or is placed in its layout, so Qt deletes them with it.
AnalysisEquityWindow::AnalysisEquityWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(text("权益分析"));
    setSizeGripEnabled(true);
    m_chart = new AnalysisEquityChart(this);
    m_figures = new QTableWidget(this);
    m_figures->setColumnCount(2);
    m_figures->setHorizontalHeaderLabels({text("风险指标"), text("数值")});
    m_figures->verticalHeader()->hide();
    m_figures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_figures->setSelectionMode(QAbstractItemView::NoSelection);
    m_figures->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_figures->horizontalHeader()->setStretchLastSection(true);
    m_figures->setWordWrap(false);
    m_figures->setFocusPolicy(Qt::NoFocus);
    // A starting width only; fillFigures replaces it with one measured from the contents.
    m_figures->setMinimumWidth(scalePixels(this, 330));
    m_months = new QTableWidget(this);
    // Year, twelve months and the whole year. fillMonths writes to these fixed positions, so the
    // two must change together.
    m_months->setColumnCount(14);
    QStringList heads = {text("年份")};
    for (int m = 1; m <= 12; ++m) heads << QString::number(m) + text("月");
    heads << text("全年");
    m_months->setHorizontalHeaderLabels(heads);
    m_months->verticalHeader()->hide();
    m_months->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_months->setSelectionMode(QAbstractItemView::NoSelection);
    m_months->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_months->setFocusPolicy(Qt::NoFocus);
    m_hint = new QLabel(
        text("滚轮缩放, 拖动平移, 双击显示或取消十字光标; 收益率为逐K线权益的月末/年末变化(%)"),
        this);

    auto* top = new QHBoxLayout;
    top->addWidget(m_chart, 1);
    top->addWidget(m_figures, 0);
    auto* layout = new QVBoxLayout(this);
    // The chart row takes the spare height, since fillMonths gives the month table a fixed one.
    layout->addLayout(top, 1);
    layout->addWidget(m_hint);
    layout->addWidget(m_months, 0);
    resize(scalePixels(this, 1120), scalePixels(this, 720));
}

// The row is stored first because both fill methods read m_row. The chart receives its own copy of
// the curve, so row() stays complete.
void AnalysisEquityWindow::setRow(const std::string& name, AnalysisRow row) {
    m_row = std::move(row);
    setWindowTitle(text("权益分析 - ") + toQString(name));
    m_chart->setCurve(m_row.curve);
    fillFigures();
    fillMonths();
}

void AnalysisEquityWindow::fillFigures() {
    const AnalysisFigures& f = m_row.figures;
    // A month is packed as year × 100 + month: 202403 with 5.256 prints 2024-03 and 5.26%. Zero or
    // less prints a dash.
    auto month = [](int yyyymm, double pct) {
        if (yyyymm <= 0) return text("—");
        char b[48];
        std::snprintf(b, sizeof b, "%04d-%02d  %.2f%%", yyyymm / 100, yyyymm % 100, pct);
        return QString::fromUtf8(b);
    };
    // The order here is the order in the table, and the row count comes from the array's size, so
    // a new figure needs just one entry. A recovery date of zero is worded as not recovered
    // instead of printing a dash.
    const std::pair<const char*, QString> rows[] = {
        {"评测区间", dateOf(f.firstDate) + text(" 至 ") + dateOf(f.lastDate)},
        {"K线数", QString::number(f.bars)},
        {"初始资金", number(f.startEquity)},
        {"期末权益", number(f.endEquity)},
        {"总收益率", number(f.totalReturnPct) + text("%")},
        {"复合年化收益率", number(f.annualReturnPct) + text("%")},
        {"年化波动率", number(f.volatilityPct) + text("%")},
        {"夏普比率", number(f.sharpe, "%.3f")},
        {"索提诺比率", number(f.sortino, "%.3f")},
        {"卡玛比率", number(f.calmar, "%.3f")},
        {"最大回撤", number(f.maxDrawdownPct) + text("%  (") + number(f.maxDrawdown) + text(")")},
        {"最大回撤持续", QString::number(f.maxDrawdownBars) + text(" 根K线 / ") +
                             QString::number(f.maxDrawdownDays) + text(" 天")},
        {"最大回撤区间",
         dateOf(f.maxDrawdownPeak) + text(" → ") + dateOf(f.maxDrawdownTrough) + text(" → ") +
             (f.maxDrawdownRecovery ? dateOf(f.maxDrawdownRecovery) : text("未恢复"))},
        {"平均回撤",
         number(f.averageDrawdownPct) + text("%  (") + QString::number(f.drawdowns) + text(" 次)")},
        {"最长回撤", QString::number(f.longestDrawdownBars) + text(" 根K线 / ") +
                         QString::number(f.longestDrawdownDays) + text(" 天")},
        {"持仓时间比", number(f.timeInMarketPct) + text("%")},
        {"最好月份", month(f.bestMonth, f.bestMonthPct)},
        {"最差月份", month(f.worstMonth, f.worstMonthPct)},
    };
    m_figures->setRowCount(static_cast<int>(std::size(rows)));
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        // The table owns its items and deletes the one it replaces, so filling it again does not
        // leak.
        m_figures->setItem(i, 0, new QTableWidgetItem(text(rows[i].first)));
        m_figures->setItem(i, 1, new QTableWidgetItem(rows[i].second));
    }
    m_figures->resizeRowsToContents();
    m_figures->resizeColumnToContents(1);
    // The columns are measured after they have been filled, so the width fits the texts of this
    // row.
    int width = m_figures->verticalHeader()->width() + 2 * m_figures->frameWidth() +
                m_figures->columnWidth(0) + m_figures->columnWidth(1) + scalePixels(this, 4);
    m_figures->setMinimumWidth(width);
}

void AnalysisEquityWindow::fillMonths() {
    m_months->setRowCount(static_cast<int>(m_row.years.size()));
    // The colour follows the unrounded value, so 0.001 reads 0.00 and is still red. An exact zero
    // keeps the default colour.
    auto cell = [](double pct) {
        auto* item = new QTableWidgetItem(number(pct));
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (pct > 0) item->setForeground(gainColour);
        if (pct < 0) item->setForeground(lossColour);
        return item;
    };
    for (int r = 0; r < static_cast<int>(m_row.years.size()); ++r) {
        const AnalysisYear& y = m_row.years[static_cast<std::size_t>(r)];
        m_months->setItem(r, 0, new QTableWidgetItem(QString::number(y.year)));
        // The month index starts at 0 for January, and column 0 holds the year, hence the shift by
        // one.
        for (int m = 0; m < 12; ++m)
            if (y.hasMonth[static_cast<std::size_t>(m)])
                m_months->setItem(r, m + 1, cell(y.monthPct[static_cast<std::size_t>(m)]));
        QTableWidgetItem* year = cell(y.yearPct);
        QFont bold = year->font();
        bold.setBold(true);
        year->setFont(bold);
        m_months->setItem(r, 13, year);
    }
    // This must precede the height sum below, which adds up the actual row heights.
    m_months->resizeRowsToContents();
    // Tall enough for every year up to eight; more scroll.
    int rows = std::min(std::max(1, m_months->rowCount()), 8);
    int height = m_months->horizontalHeader()->sizeHint().height() + 2 * m_months->frameWidth() + 2;
    // With no years the loop still runs once and adds 24 pixels, so the empty table keeps room for
    // one row.
    for (int r = 0; r < rows; ++r) height += r < m_months->rowCount() ? m_months->rowHeight(r) : 24;
    m_months->setFixedHeight(height);
}

}  // namespace kvt
