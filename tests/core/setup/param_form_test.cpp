#include "core/setup/param_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/scheme_types.h"
#include "core/setup/usage_notes.h"

namespace kvt {
namespace {

struct LayoutCase {
    const char* what;
    std::string text;  // GBK
    int rowCells, markerCells;
    std::vector<std::string> rows;  // GBK
    std::vector<EditPlace> edits;
};

TEST(ParamForm, LaysOutRowsAndEditPlaces) {
    const std::string kuai = gbk("快");  // two cells
    const LayoutCase cases[] = {
        // "短周期 " is 7 cells, the marker takes 6, " 长周期 " 8, the second marker 6: 27 cells.
        {"a two-parameter text on one row",
         gbk("短周期 Param#1 长周期 Param#2"),
         40,
         6,
         {gbk("短周期 ") + "      " + gbk(" 长周期 ") + "      "},
         {{0, 0, 0 + 7}, {1, 0, 21}}},
        // At 22 cells the second marker (from cell 21) does not fit and opens row 1.
        {"the same text on a narrow form",
         gbk("短周期 Param#1 长周期 Param#2"),
         22,
         6,
         {gbk("短周期 ") + "      " + gbk(" 长周期 "), "      "},
         {{0, 0, 7}, {1, 1, 0}}},
        // Five cells "ABC" + one double-byte character would end at cell 5 of 4: a space fills
        // cell 3 and the character opens row 1.
        {"a double-byte character is never split",
         "ABC" + kuai + "D",
         4,
         6,
         {"ABC ", kuai + "D"},
         {}},
        {"a row that ends exactly full needs no space",
         "AB" + kuai + kuai,
         4,
         6,
         {"AB" + kuai, kuai},
         {}},
        {"lines end at CR LF and at a lone LF", "A\r\n\r\nB\nC", 10, 6, {"A", "", "B", "C"}, {}},
        {"markers 10 to 16 take eight characters",
         "Param#12x Param#17",
         40,
         3,
         {"   x    7"},
         {{11, 0, 0}, {0, 0, 5}}},
        {"Param# without a number is text", "Param#0 Param#", 40, 3, {"Param#0 Param#"}, {}},
        // A marker wider than a whole row still takes a row of its own.
        {"a marker wider than the row", "AParam#1B", 4, 6, {"A", "      ", "B"}, {{0, 1, 0}}},
        {"an empty text is one empty row", "", 10, 6, {""}, {}},
        // A row of no cells cannot loop: each item opens a row of its own.
        {"no cells at all", "AB", 0, 6, {"A", "B"}, {}},
        {"a lead byte at the text's end is one cell", "AB\x81", 3, 6, {"AB\x81"}, {}},
    };
    for (const LayoutCase& c : cases) {
        FormLayout form = layoutForm(c.text, c.rowCells, c.markerCells);
        EXPECT_EQ(form.rows, c.rows) << c.what;
        EXPECT_EQ(form.edits, c.edits) << c.what;
    }
}

TEST(ParamForm, CellCounts) {
    // 6-pixel cells: a 40-pixel edit takes (40 + 10) / 6 + 1 = 9 cells; a 300-pixel view with a
    // 17-pixel scroll bar holds 283 / 6 = 47 cells.
    EXPECT_EQ(editCells(40, 6), 9);
    EXPECT_EQ(cellsPerRow(300, 17, 6), 47);
    EXPECT_EQ(cellsPerRow(10, 17, 6), 0);
    EXPECT_EQ(editCells(40, 0), 51);  // a font without width still gives a count
}

tag_INDEXINFO record(const char* form, int params, std::uint32_t flags) {
    tag_INDEXINFO info = zeroed<tag_INDEXINFO>();
    info.paramForm = form;
    info.paramCount = static_cast<std::uint8_t>(params);
    info.flags = flags;
    return info;
}

TEST(ParamForm, TextShownForAFormulaAndPeriod) {
    const std::string day = gbk("周期 Param#1 日");
    const std::string tian = gbk("周期 Param#1 天");
    const std::string dayNote = gbk("\r\n(公式中的[日]表示周期间隔单位)");
    const std::string tianNote = gbk("\r\n(公式中的[天]表示周期间隔单位)");
    struct Case {
        const char* what;
        std::string form;
        bool hasForm;
        int params;
        std::uint32_t flags;
        int period;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"no layout text", "", false, 2, indexFlagIcon, 5, std::nullopt},
        {"no parameters", day, true, 0, indexFlagIcon, 5, gbk("无参数需要设置")},
        {"the day period needs no note", day, true, 1, indexFlagIcon, 4, day},
        {"another period explains the day", day, true, 1, indexFlagIcon, 5, day + dayNote},
        {"or the other word for it", tian, true, 1, indexFlagIcon, 0, tian + tianNote},
        {"only with the icon flag", day, true, 1, 0, 5, day},
        {"a text without either word", "Param#1", true, 1, indexFlagIcon, 5,
         std::string("Param#1")},
        // The length is counted in bytes: one double-byte character is long enough.
        {"a one-character text", gbk("日"), true, 1, indexFlagIcon, 5, gbk("日") + dayNote},
    };
    for (const Case& c : cases) {
        tag_INDEXINFO info = record(c.hasForm ? c.form.c_str() : nullptr, c.params, c.flags);
        EXPECT_EQ(formText(&info, static_cast<std::uint16_t>(c.period)), c.text) << c.what;
    }
    EXPECT_EQ(formText(nullptr, 4), std::nullopt);
}

TEST(ParamForm, ClampSpinAndSlotRules) {
    struct Clamp {
        double typed;
        float min, max, clamped;
    };
    const Clamp clamps[] = {{5, 2, 60, 5},      {1, 2, 60, 2},      {61, 2, 60, 60},
                            {2.5, 2, 60, 2.5f}, {1e300, 2, 60, 60}, {-1e300, 2, 60, 2},
                            {7, 10, 5, 5}};
    for (const Clamp& c : clamps)
        EXPECT_EQ(clampedParam(c.typed, c.min, c.max), c.clamped) << c.typed;

    struct Spin {
        const char* what;
        double typed;
        int delta;
        float min, max, value;
    };
    // The up arrow's delta is −1: one more; past the maximum the minimum, and the other way.
    const Spin spins[] = {
        {"up", 12, -1, 2, 60, 13},
        {"down", 12, 1, 2, 60, 11},
        {"up at the maximum shows the minimum", 60, -1, 2, 60, 2},
        {"down at the minimum shows the maximum", 2, 1, 2, 60, 60},
        {"a typed value far outside wraps as well", 500, 1, 2, 60, 2},
        {"a fraction keeps its part", 2.5, -1, 2, 60, 3.5f},
    };
    for (const Spin& s : spins)
        EXPECT_EQ(spunParam(s.typed, s.delta, s.min, s.max), s.value) << s.what;

    EXPECT_FALSE(replacesSlot(12.000001f, 12));
    EXPECT_TRUE(replacesSlot(12.0001f, 12));
    // Near 1000 a float step is 0.00006: one step is a change.
    EXPECT_TRUE(replacesSlot(std::nextafter(1000.0f, 2000.0f), 1000));
}

TEST(UsageNotes, TitleAndText) {
    tag_INDEXINFO info = zeroed<tag_INDEXINFO>();
    setFieldText(info.shortName, "MACD");
    const std::string notes = gbk("金叉买入");
    info.usageNotes = notes.c_str();
    EXPECT_EQ(usageNotesTitle(info), gbk("[MACD]指标用法"));
    EXPECT_EQ(usageNotesText(info), "\r\n" + notes);
    info.usageNotes = "";
    EXPECT_EQ(usageNotesText(info), gbk("无用法注释"));
    info.usageNotes = nullptr;
    EXPECT_EQ(usageNotesText(info), gbk("无用法注释"));
}

}  // namespace
}  // namespace kvt
