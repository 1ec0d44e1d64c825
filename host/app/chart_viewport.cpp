/*
 * Keeps the window of bars a chart shows and writes the texts and axis labels for them. The window
 * is stored as its end, the width and the slot; its first bar is derived from these, so a change
 * of zoom or width moves the left edge while the end holds. Methods that move the end or change
 * the slot or width finish with clamp(), which restores the bounds the others rely on. The text
 * and tick functions are free of that state and work on the bars they are given.
 */
#include "host/app/chart_viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvt::hostapp {

const std::vector<int>& ChartViewport::slotWidths() {
    static const std::vector<int> widths = {1, 2, 3, 4, 6, 8, 11, 15, 21, 29};
    return widths;
}

void ChartViewport::setBarCount(std::size_t count) {
    m_count = count;
    m_end = count;
    m_cursor.reset();
}

void ChartViewport::setWidth(int pixels) {
    m_width = std::max(0, pixels);
    clamp();
}

// At least 1, even before a width is set, so that a series with bars has a bar to show. A width of
// 100 at slot 6 holds 16 bars; the partial slot is not counted.
std::size_t ChartViewport::capacity() const {
    return static_cast<std::size_t>(std::max(1, m_width / m_slot));
}

std::size_t ChartViewport::first() const {
    return m_end > capacity() ? m_end - capacity() : 0;
}

void ChartViewport::clamp() {
    // The window is full whenever the series can fill it.
    m_end = std::min(m_end, m_count);
    // With 500 bars and room for 100, an end of 0 becomes 100. home() relies on this when it sets
    // the end to 0. A series shorter than the window ends at its last bar.
    m_end = std::max(m_end, std::min(capacity(), m_count));
    if (m_cursor && *m_cursor >= m_count) m_cursor.reset();
}

// Moves the window no further than needed: a bar past the right edge becomes the last shown, one
// past the left edge the first. With room for 100 and bars 200 to 299 shown, bar 150 sets the end
// to 250.
void ChartViewport::keepInView(std::size_t bar) {
    if (bar >= m_end) m_end = bar + 1;
    if (bar < first()) m_end = bar + capacity();
    clamp();
}

bool ChartViewport::zoomIn() {
    const std::vector<int>& w = slotWidths();
    // The first width greater than the current one, so 6 goes to 8, and 29 finds none.
    auto it = std::upper_bound(w.begin(), w.end(), m_slot);
    if (it == w.end()) return false;
    // The bar to keep: the cross-hair's, else the latest shown, stays where the eye is.
    std::size_t anchor = m_cursor ? *m_cursor : (m_end > 0 ? m_end - 1 : 0);
    m_slot = *it;
    clamp();
    if (m_count > 0) keepInView(anchor);
    return true;
}

bool ChartViewport::zoomOut() {
    const std::vector<int>& w = slotWidths();
    auto it = std::lower_bound(w.begin(), w.end(), m_slot);
    if (it == w.begin()) return false;
    m_slot = *(it - 1);
    // Narrower slots raise the capacity, so the old end may leave the window part empty near the
    // oldest bars; clamp() moves it right.
    clamp();
    if (m_cursor) keepInView(*m_cursor);
    return true;
}

void ChartViewport::scroll(long bars) {
    // Signed arithmetic lets a scroll past the oldest bar go negative and be cut to 0; unsigned it
    // would wrap to a huge end and jump to the latest bars.
    long end = static_cast<long>(m_end) + bars;
    m_end = static_cast<std::size_t>(std::max(0L, end));
    clamp();
}

void ChartViewport::home() {
    m_end = 0;
    clamp();
    if (m_cursor) m_cursor = first();
}

void ChartViewport::toEnd() {
    m_end = m_count;
    clamp();
    if (m_cursor && m_count > 0) m_cursor = m_count - 1;
}

void ChartViewport::setCursor(std::optional<std::size_t> bar) {
    m_cursor = bar && *bar < m_count ? bar : std::nullopt;
}

void ChartViewport::moveCursor(long bars) {
    if (m_count == 0) return;
    if (!m_cursor) {
        // m_end is at least 1 here, since clamp() keeps at least one bar in the window of a series
        // that has bars. This first call only shows the cross-hair; the distance asked for is not
        // applied.
        m_cursor = m_end - 1;
        return;
    }
    long at = static_cast<long>(*m_cursor) + bars;
    at = std::clamp(at, 0L, static_cast<long>(m_count) - 1);
    m_cursor = static_cast<std::size_t>(at);
    keepInView(*m_cursor);
}

std::optional<std::size_t> ChartViewport::barAt(double x) const {
    if (shown() == 0) return std::nullopt;
    // Floor before the clamp, so that x just left of the area gives -1 and then the first shown
    // bar. At slot 6, x = 13 is the third shown bar.
    double k = std::floor(x / m_slot);
    k = std::clamp(k, 0.0, static_cast<double>(shown() - 1));
    return first() + static_cast<std::size_t>(k);
}

std::string chartPriceText(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 6), value);
    return text;
}

std::string chartVolumeText(double value) {
    if (!std::isfinite(value)) return "-";
    char text[64];
    double a = std::fabs(value);
    // The size without its sign picks the unit, so negative values scale alike: 123456 reads
    // 12.35万.
    if (a >= 1e8)
        std::snprintf(text, sizeof text, "%.2f亿", value / 1e8);
    else if (a >= 1e4)
        std::snprintf(text, sizeof text, "%.2f万", value / 1e4);
    else
        std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

std::string chartDateText(const BarRecord& b, bool intraday) {
    char date[32];
    if (intraday)
        std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", +b.stamp.year, +b.stamp.month,
                      +b.stamp.day, +b.stamp.hour, +b.stamp.minute);
    else
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", +b.stamp.year, +b.stamp.month,
                      +b.stamp.day);
    return date;
}

ChartBarTexts chartBarTexts(const std::vector<BarRecord>& bars, std::size_t bar, int decimals,
                            bool intraday) {
    ChartBarTexts t;
    if (bar >= bars.size()) return t;
    const BarRecord& b = bars[bar];
    t.date = chartDateText(b, intraday);
    t.open = chartPriceText(b.open, decimals);
    t.high = chartPriceText(b.high, decimals);
    t.low = chartPriceText(b.low, decimals);
    t.close = chartPriceText(b.close, decimals);
    // The change against the close before; the first bar against its own open.
    double before = bar > 0 ? +bars[bar - 1].close : +b.open;
    // A close of 10 followed by 10.5 gives +5.00%. A base of zero or less has no meaningful ratio
    // and shows a dash.
    if (before > 0) {
        char change[32];
        std::snprintf(change, sizeof change, "%+.2f%%", (b.close / before - 1) * 100);
        t.change = change;
    } else {
        t.change = "-";
    }
    t.volume = chartVolumeText(b.volume);
    t.amount = chartVolumeText(b.amount);
    return t;
}

std::vector<ChartDateTick> chartDateTicks(const std::vector<BarRecord>& bars, std::size_t first,
                                          std::size_t end, bool intraday, std::size_t minGap) {
    std::vector<ChartDateTick> ticks;
    end = std::min(end, bars.size());
    if (first >= end) return ticks;
    // The unit of a label: a day for intraday bars, else a month, else a year when months would
    // crowd (long periods, or many bars per label).
    auto monthOf = [&](std::size_t i) { return bars[i].stamp.year * 12 + bars[i].stamp.month; };
    // Counts calendar months touched, both ends included: December 2023 to February 2024 is 3. It
    // is at least 1 for bars in time order, so the division below holds.
    double months = static_cast<double>(monthOf(end - 1) - monthOf(first) + 1);
    bool yearly =
        !intraday && static_cast<double>(end - first) / months < static_cast<double>(minGap);
    auto unit = [&](const BarRecord& b) {
        if (intraday) return b.stamp.yyyymmdd();
        return yearly ? +b.stamp.year : b.stamp.year * 100 + b.stamp.month;
    };
    auto text = [&](const BarRecord& b) {
        char t[32];
        if (intraday)
            std::snprintf(t, sizeof t, "%02d-%02d", +b.stamp.month, +b.stamp.day);
        else if (yearly)
            std::snprintf(t, sizeof t, "%04d", +b.stamp.year);
        else
            std::snprintf(t, sizeof t, "%04d-%02d", +b.stamp.year, +b.stamp.month);
        return std::string(t);
    };
    std::size_t last = SIZE_MAX;
    for (std::size_t i = first; i < end; ++i) {
        bool starts = i == 0 || unit(bars[i]) != unit(bars[i - 1]);
        // The window's first bar gets no label, even where a unit begins there. Later bars are
        // compared with the one before, and a start too close to the last label is dropped, not
        // moved.
        if (!starts || i == first) continue;
        if (last != SIZE_MAX && i - last < minGap) continue;
        ticks.push_back({i, text(bars[i])});
        last = i;
    }
    if (!intraday) return ticks;
    // Within the days, times at round minutes: the shortest step that leaves minGap bars
    // between labels, a day's start keeping its place.
    auto minuteOf = [&](std::size_t i) { return bars[i].stamp.hour * 60 + bars[i].stamp.minute; };
    int barMinutes = 0;
    // The smallest positive gap between neighbours of one day is taken as the bars' length, so a
    // midday break does not inflate it. Without such a pair it stays 0 and the function returns
    // before dividing by it.
    for (std::size_t i = first + 1; i < end; ++i)
        if (bars[i].stamp.yyyymmdd() == bars[i - 1].stamp.yyyymmdd()) {
            int d = minuteOf(i) - minuteOf(i - 1);
            if (d > 0 && (barMinutes == 0 || d < barMinutes)) barMinutes = d;
        }
    if (barMinutes == 0) return ticks;
    int step = 0;
    // With 5-minute bars and minGap 12, 30 minutes spans only 6 bars and 60 spans 12, so the step
    // is 60.
    for (int s : {5, 10, 15, 30, 60, 120})
        if (s >= barMinutes && static_cast<std::size_t>(s / barMinutes) >= minGap) {
            step = s;
            break;
        }
    if (step == 0) return ticks;
    std::vector<ChartDateTick> days = ticks;
    auto near = [&](std::size_t bar) {
        for (const ChartDateTick& t : ticks)
            if ((bar > t.bar ? bar - t.bar : t.bar - bar) < minGap) return true;
        return false;
    };
    for (std::size_t i = first + 1; i < end; ++i) {
        if (bars[i].stamp.yyyymmdd() != bars[i - 1].stamp.yyyymmdd()) continue;
        // A label goes where the minute of the day enters a new multiple of the step: at step 30,
        // 09:59 is in 19 and 10:00 in 20. If the bar at the round time is absent, the next one is
        // labelled with its own time. near() also sees the time labels added so far.
        if (minuteOf(i) / step == minuteOf(i - 1) / step || near(i)) continue;
        char t[16];
        std::snprintf(t, sizeof t, "%02d:%02d", +bars[i].stamp.hour, +bars[i].stamp.minute);
        ticks.push_back({i, t});
    }
    // The time labels were appended after the day labels, so bar order has to be restored.
    std::sort(ticks.begin(), ticks.end(),
              [](const ChartDateTick& a, const ChartDateTick& b) { return a.bar < b.bar; });
    return ticks;
}

}  // namespace kvt::hostapp
