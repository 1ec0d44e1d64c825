// The formula page's readers of what a formula library holds and a user types: the parameter
// form's layout of an arbitrary text at arbitrary widths, the texts shown for an arbitrary
// record, and the numbers read from typed texts. Every edit lies on a row inside it, no row
// holds more cells than the form unless it holds one item alone, and no number read is NaN.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/contract/calc_interface.h"
#include "core/scheme/scheme_types.h"
#include "core/setup/condition_panel.h"
#include "core/setup/formula_tree.h"
#include "core/setup/param_form.h"
#include "core/setup/setting_numbers.h"
#include "core/setup/usage_notes.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int rowCells = data[0];
    const int markerCells = data[1] % 64;
    const std::vector<std::string_view> p = kvt::fuzz::parts(data + 2, size - 2, 2);
    const std::string text(p[0]);

    const kvt::FormLayout form = kvt::layoutForm(text, rowCells, markerCells);
    if (form.rows.empty()) std::abort();
    for (const std::string& row : form.rows)
        if (static_cast<int>(row.size()) > std::max({rowCells, markerCells, 2})) std::abort();
    for (const kvt::EditPlace& e : form.edits) {
        if (e.param < 0 || e.param >= kvt::maxIndexParams) std::abort();
        if (e.row < 0 || e.row >= static_cast<int>(form.rows.size())) std::abort();
        const std::string& row = form.rows[static_cast<std::size_t>(e.row)];
        if (e.column < 0 || e.column + markerCells > static_cast<int>(row.size())) std::abort();
        if (row.find_first_not_of(' ', static_cast<std::size_t>(e.column)) <
            static_cast<std::size_t>(e.column + markerCells))
            std::abort();
    }

    // A record made of the rest of the input, its pointers the form text and the notes.
    kvt::tag_INDEXINFO info = kvt::zeroed<kvt::tag_INDEXINFO>();
    std::memcpy(&info, p[1].data(), std::min(p[1].size(), sizeof info));
    info.paramForm = text.c_str();
    info.usageNotes = text.c_str();
    (void)kvt::formulaItemText(info);
    (void)kvt::usageNotesTitle(info);
    (void)kvt::usageNotesText(info);
    (void)kvt::formText(&info, static_cast<std::uint16_t>(data[0]));
    const std::vector<std::string> lines = kvt::outputLineNames(info);
    if (lines.size() > kvt::maxIndexLines) std::abort();
    for (const std::string& l : lines)
        if (l.size() >= sizeof(kvt::IndexLine::name)) std::abort();

    const double number = kvt::typedNumber(text);
    if (std::isnan(number)) std::abort();
    if (!std::isfinite(kvt::constantOfText(text))) std::abort();
    (void)kvt::paramValueText(number);
    (void)kvt::trimmedNumber(number);
    const float clamped = kvt::clampedParam(number, -5, 5);
    if (!(clamped >= -5 && clamped <= 5)) std::abort();
    const float spun = kvt::spunParam(number, data[1] & 1 ? 1 : -1, -5, 5);
    if (!(spun >= -5 && spun <= 5)) std::abort();
    return 0;
}
