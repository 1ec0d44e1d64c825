/*
 * Paints a price series as candles with plain QPainter calls. setBars stores the series and
 * requests a repaint; paintEvent then works out the whole layout afresh from the widget's current
 * size, so a resize changes how many bars are shown and nothing is cached between paints.
 */
#include "host/app/candle_view.h"

#include <QPainter>
#include <algorithm>

namespace kvt::hostapp {

CandleView::CandleView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(320, 220);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
}

void CandleView::setBars(std::vector<BarRecord> bars, const QString& title) {
    m_bars = std::move(bars);
    m_title = title;
    update();
}

void CandleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    QRect area = rect().adjusted(8, 28, -60, -20);
    p.setPen(QColor(200, 200, 200));
    p.drawText(QRect(8, 4, width() - 16, 20), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    if (m_bars.empty() || area.width() < 10 || area.height() < 10) {
        p.drawText(area, Qt::AlignCenter, QString::fromUtf8("无数据"));
        return;
    }
    // Each candle gets at least five pixels, and the newest bars win: 252 pixels hold 50, so of
    // 300 bars drawing starts at index 250. The checks above keep n at 1 or more, which the
    // division for step relies on.
    std::size_t n =
        std::min<std::size_t>(m_bars.size(), static_cast<std::size_t>(area.width() / 5));
    std::size_t first = m_bars.size() - n;
    float hi = 0, lo = 1e30f;
    for (std::size_t i = first; i < m_bars.size(); ++i) {
        hi = std::max(hi, +m_bars[i].high);
        lo = std::min(lo, +m_bars[i].low);
    }
    // A flat series would make y divide by zero, so the range is widened to 1.
    if (hi <= lo) hi = lo + 1;
    auto y = [&](float v) {
        return area.bottom() - static_cast<int>((v - lo) / (hi - lo) * area.height());
    };
    double step = static_cast<double>(area.width()) / static_cast<double>(n);
    for (std::size_t i = first; i < m_bars.size(); ++i) {
        const BarRecord& b = m_bars[i];
        int x = area.left() + static_cast<int>((static_cast<double>(i - first) + 0.5) * step);
        bool up = b.close >= b.open;
        QColor c = up ? QColor(255, 60, 60) : QColor(0, 200, 200);
        p.setPen(c);
        p.drawLine(x, y(b.high), x, y(b.low));
        int top = y(std::max(+b.open, +b.close)), bottom = y(std::min(+b.open, +b.close));
        int w = std::max(1, static_cast<int>(step * 0.7));
        // The minimum height of 1 keeps a body visible when open and close are equal.
        QRect body(x - w / 2, top, w, std::max(1, bottom - top));
        if (up)
            p.drawRect(body);
        else
            p.fillRect(body, c);
    }
    p.setPen(QColor(160, 160, 160));
    p.drawText(area.right() + 4, area.top() + 10, QString::number(hi, 'f', 2));
    p.drawText(area.right() + 4, area.bottom(), QString::number(lo, 'f', 2));
}

}  // namespace kvt::hostapp
