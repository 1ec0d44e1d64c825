#pragma once
// The parameter form of a formula: the text it draws, laid out in rows of fixed cells with room
// for each parameter's edit field at its marker, and the rules of its edits and spin buttons.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/contract/calc_interface.h"

namespace kvt {

// The text a form shows for a formula and period (GBK): none without a record or without a
// layout text; "无参数需要设置" for a formula without parameters; else the layout text, with a
// note on what its day unit means when the formula's flags carry indexFlagIcon, the text is
// longer than one byte and the period is not the day.
std::optional<std::string> formText(const tag_INDEXINFO* info, std::uint16_t period);

// A parameter's place in the form: its row and the cell its edit field starts at.
struct EditPlace {
    int param = 0;  // 0 for the marker "Param#1"
    int row = 0;
    int column = 0;
    bool operator==(const EditPlace&) const = default;
};

struct FormLayout {
    // Each row's text (GBK), one byte a cell, the markers replaced by the blanks of their edits.
    std::vector<std::string> rows;
    std::vector<EditPlace> edits;  // in the order of the markers
};

// The cells an edit field takes: (edit width + 10 pixels) in whole cells, plus one.
int editCells(int editWidth, int cellWidth);
// The cells of a row: (view width − scroll-bar width) in whole cells.
int cellsPerRow(int viewWidth, int scrollBarWidth, int cellWidth);

// Lays out a form text: lines end at "\r\n" (or a lone "\n"), each line wraps into rows of
// rowCells cells. A double-byte character never ends a row half: when one cell is left, a
// space fills it and the character opens the next row. Each marker "Param#" followed by a
// parameter number 1 to 16 takes markerCells blank cells; when the rest of its row is shorter
// it opens the next row. Whatever does not fit in an empty row still takes that row alone, so
// every item is placed whatever the widths.
FormLayout layoutForm(std::string_view text, int rowCells, int markerCells);

// A typed number clamped into the parameter's range (a range whose minimum lies above its
// maximum yields the maximum).
float clampedParam(double typed, float minimum, float maximum);
// One click of a spin button: the typed number minus the control's delta (−1 up, +1 down),
// wrapping past the maximum to the minimum and past the minimum to the maximum.
float spunParam(double typed, int delta, float minimum, float maximum);
// Whether an edited value replaces the one in the record's slot: they differ by 0.00001 or more.
bool replacesSlot(float value, float slot);

}  // namespace kvt
