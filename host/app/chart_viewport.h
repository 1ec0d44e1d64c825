#pragma once
// What the terminal's chart shows of a series of bars: a window of consecutive bars, each given
// the same width (the zoom), ending at a bar the user scrolls to, and the bar under the
// cross-hair; with the texts the cross-hair and the date axis write. No widgets: the chart asks
// it and draws.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/contract/bar_record.h"

namespace kvt::hostapp {

class ChartViewport {
public:
    // The widths of a bar, in logical pixels, that zooming steps through.
    static const std::vector<int>& slotWidths();
    static constexpr int defaultSlot = 6;

    // A new series shows its latest bars at the zoom kept, without cross-hair.
    void setBarCount(std::size_t count);
    // The width of the bars' area in logical pixels.
    void setWidth(int pixels);

    std::size_t barCount() const { return m_count; }
    int slot() const { return m_slot; }
    // The shown bars: [first(), end()).
    std::size_t first() const;
    std::size_t end() const { return m_end; }
    std::size_t shown() const { return end() - first(); }
    // How many bars fit the width at the current zoom.
    std::size_t capacity() const;

    // Wider or narrower bars, keeping the cross-hair's bar, else the latest shown, in view.
    // False when the zoom is already at its end.
    bool zoomIn();
    bool zoomOut();
    // Moves the window by bars (negative: to older bars), within the series.
    void scroll(long bars);
    // The oldest bars, the latest bars.
    void home();
    void toEnd();

    // The bar under the cross-hair; none when hidden.
    const std::optional<std::size_t>& cursor() const { return m_cursor; }
    void setCursor(std::optional<std::size_t> bar);
    // Moves the cross-hair by bars (shows it on the latest shown bar first), scrolling the
    // window when it passes an edge.
    void moveCursor(long bars);
    // The bar at x within the area (0 its left edge), clamped to the shown bars; none when
    // nothing is shown.
    std::optional<std::size_t> barAt(double x) const;
    // The centre of a shown bar's slot.
    double xOf(std::size_t bar) const {
        return (static_cast<double>(bar - first()) + 0.5) * m_slot;
    }

private:
    void keepInView(std::size_t bar);
    void clamp();

    std::size_t m_count = 0, m_end = 0;
    int m_width = 0, m_slot = defaultSlot;
    std::optional<std::size_t> m_cursor;
};

// The texts the cross-hair shows for a bar: its date (and time for intraday bars), the four
// prices with the instrument's decimals, the change against the bar before, volume and amount.
struct ChartBarTexts {
    std::string date, open, high, low, close, change, volume, amount;
};
ChartBarTexts chartBarTexts(const std::vector<BarRecord>& bars, std::size_t bar, int decimals,
                            bool intraday);

// A bar's date "YYYY-MM-DD", with its time "YYYY-MM-DD HH:MM" for intraday bars.
std::string chartDateText(const BarRecord& b, bool intraday);
// A price with decimals places, a decimal point whatever the locale.
std::string chartPriceText(double value, int decimals);
// A volume or amount in 万 or 亿 from ten thousand on (UTF-8).
std::string chartVolumeText(double value);

// A label of the date axis: the bar it stands under and its text.
struct ChartDateTick {
    std::size_t bar;
    std::string text;
};
// The labels over the shown bars [first, end): a label where a new year, month or day
// begins (by what the bars' length makes useful), at least minGap bars apart; intraday bars
// also at round times within a day ("10:00", the step the bars' length and minGap allow).
std::vector<ChartDateTick> chartDateTicks(const std::vector<BarRecord>& bars, std::size_t first,
                                          std::size_t end, bool intraday, std::size_t minGap);

}  // namespace kvt::hostapp
