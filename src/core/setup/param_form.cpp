/*
 * Turns a formula's parameter text into rows of fixed cells with a place for each edit field, and
 * works out the values those edits yield. formText chooses the text; layoutForm cuts it into
 * lines, finds the markers through markerAt and wraps everything by cell counts, which editCells
 * and cellsPerRow derive from pixel widths. The remaining functions are plain arithmetic on a
 * typed value and its range. Nothing here keeps state between calls.
 */
#include "core/setup/param_form.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/platform/gbk.h"
#include "core/scheme/period_id.h"

namespace kvt {

namespace {

constexpr std::string_view markerHead = "Param#";

// The parameter number of a marker at text[i] and its length; 0 when there is none.
struct Marker {
    int param = 0;  // 1 to 16
    std::size_t length = 0;
};
// Two digits are tried first, so "Param#16" is 16 with length 8, while "Param#17" is marker 1
// followed by the text "7". "Param#0" is no marker. i must not exceed text.size(), or substr
// throws.
Marker markerAt(std::string_view text, std::size_t i) {
    if (text.substr(i, markerHead.size()) != markerHead) return {};
    const std::size_t d = i + markerHead.size();
    auto digit = [&](std::size_t at) {
        return at < text.size() && text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1;
    };
    if (digit(d) == 1 && digit(d + 1) >= 0 && digit(d + 1) <= 6)
        return {10 + digit(d + 1), markerHead.size() + 2};
    if (digit(d) >= 1) return {digit(d), markerHead.size() + 1};
    return {};
}

// An empty text gives one empty line, and a text ending in a line end gives a last empty one. The
// views point into text, which must outlive them.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

}  // namespace

std::optional<std::string> formText(const tag_INDEXINFO* info, std::uint16_t period) {
    if (!info || !info->paramForm) return std::nullopt;
    if (info->paramCount == 0) return gbk("无参数需要设置");
    std::string text = info->paramForm;
    if ((info->flags & indexFlagIcon) && text.size() > 1 && period != defaultPeriod) {
        // In another period the text's "day" stands for one bar of that period.
        if (text.find(gbk("日")) != std::string::npos)
            text += gbk("\r\n(公式中的[日]表示周期间隔单位)");
        else if (text.find(gbk("天")) != std::string::npos)
            text += gbk("\r\n(公式中的[天]表示周期间隔单位)");
    }
    return text;
}

// An edit 50 pixels wide over 8-pixel cells takes 60 / 8 + 1 = 8 cells. A cell width of 0 counts
// as 1 to avoid dividing by zero.
int editCells(int editWidth, int cellWidth) {
    return (editWidth + 10) / std::max(cellWidth, 1) + 1;
}

int cellsPerRow(int viewWidth, int scrollBarWidth, int cellWidth) {
    return std::max(0, viewWidth - scrollBarWidth) / std::max(cellWidth, 1);
}

FormLayout layoutForm(std::string_view text, int rowCells, int markerCells) {
    FormLayout form;
    for (std::string_view line : linesOf(text)) {
        form.rows.emplace_back();
        int column = 0;
        std::size_t i = 0;
        while (i < line.size()) {
            const Marker marker = markerAt(line, i);
            // A lead byte that ends its line has no second byte, so it counts as a single cell.
            const bool wide = !marker.param && isGbkLeadByte(static_cast<unsigned char>(line[i])) &&
                              i + 1 < line.size();
            const int cells = marker.param ? markerCells : wide ? 2 : 1;
            // An item in column 0 never wraps; without that test one wider than the row would
            // leave an empty row before it.
            if (column > 0 && column + cells > rowCells) {
                if (wide && column < rowCells) form.rows.back() += ' ';
                form.rows.emplace_back();
                column = 0;
            }
            // Taken only after the possible emplace_back, which may move the rows and would leave
            // an earlier reference dangling.
            std::string& row = form.rows.back();
            if (marker.param) {
                form.edits.push_back(
                    {marker.param - 1, static_cast<int>(form.rows.size()) - 1, column});
                row.append(static_cast<std::size_t>(std::max(cells, 0)), ' ');
                i += marker.length;
            } else {
                row.append(line.substr(i, wide ? 2 : 1));
                i += wide ? 2 : 1;
            }
            column += cells;
        }
    }
    return form;
}

// Clamping happens before the narrowing, so a typed infinity becomes the bound on its side.
float clampedParam(double typed, float minimum, float maximum) {
    double v = typed;
    if (v < minimum) v = minimum;
    if (v > maximum) v = maximum;
    return static_cast<float>(v);
}

// In a range of 1 to 5, a typed 5 with delta -1 gives 6 and wraps to 1. A typed value already
// outside the range wraps too, unless the step brings it back inside.
float spunParam(double typed, int delta, float minimum, float maximum) {
    double v = typed - delta;
    if (v > maximum) return minimum;
    if (v < minimum) return maximum;
    return static_cast<float>(v);
}

bool replacesSlot(float value, float slot) {
    return std::fabs(double(value) - double(slot)) >= 0.00001;
}

}  // namespace kvt
