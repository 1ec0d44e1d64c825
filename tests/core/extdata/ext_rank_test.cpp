/*
 * Pins down the rules that computing extended data rests on: how a list of values becomes ranks,
 * how many items and bars a ranking takes, which catalogue slots run together as one batch, which
 * codes count as A shares, and how the starting number for parallel work is stored and asked
 * about. The tests walk tables of cases and print part of the case on a mismatch. Only the last
 * one touches the disk, with a user.ini in a temporary folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/extdata/ext_compute.h"
#include "core/extdata/ext_refresh.h"
#include "core/extdata/ext_start_multi.h"
#include "core/extdata/ext_universes.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

struct Ranked {
    int slot;
    int rank;
};

// The slot is the value's index in the input, so a case can still name an item after extRankDate()
// has reordered the vector in place. The result keeps that new order, which lets a case check
// order and ranks together.
std::vector<Ranked> ranked(std::vector<float> values, int method) {
    std::vector<ExtRankItem> items;
    for (std::size_t i = 0; i < values.size(); ++i)
        items.push_back({static_cast<std::uint16_t>(i), 0, values[i]});
    extRankDate(items, method);
    std::vector<Ranked> out;
    for (const ExtRankItem& it : items) out.push_back({it.slot, it.rank});
    return out;
}

}  // namespace

TEST(ExtRanking, MethodsOrderAndValues) {
    // A 3.0, B 7.5, C 3.000004 (equal to A within 1e-5, computed later): ascending A, C, B.
    const std::vector<float> abc = {3.0f, 7.5f, 3.000004f};
    // Methods 0 and 1 give plain positions, from the smallest up and from the largest down. Method
    // 2 scales the position to 1000 and method 5 to 10000, cut to a whole number: place 2 of 3 is
    // 2 * 1000 / 3 = 666, not 667. The last place gets the full scale, so a lone value ranks 1000
    // under method 3 and 10000 under method 4.
    struct Case {
        std::vector<float> values;
        int method;
        std::vector<std::pair<int, int>> slotAndRank;  // in the walked order
    } cases[] = {
        {abc, 1, {{1, 1}, {2, 2}, {0, 3}}},
        {abc, 2, {{0, 333}, {2, 666}, {1, 1000}}},
        {abc, 0, {{0, 1}, {2, 2}, {1, 3}}},
        {abc, 5, {{1, 3333}, {2, 6666}, {0, 10000}}},
        {{42.0f}, 4, {{0, 10000}}},
        {{42.0f}, 3, {{0, 1000}}},
        // Equal within the tolerance keeps the computed order, whichever is larger.
        {{5.000008f, 5.0f, 4.0f}, 0, {{2, 1}, {0, 2}, {1, 3}}},
        // Walked from the largest down, ties come later-computed first, as in the sort.
        {{1000.0f, 1000.0f, 1000.1f}, 1, {{2, 1}, {1, 2}, {0, 3}}},
        // 1.00001f lies 1.0014e-5 above 1: beyond the tolerance, so it sorts after 1.
        {{1.00001f, 1.0f}, 0, {{1, 1}, {0, 2}}},
        {{}, 4, {}},
    };
    for (const Case& c : cases) {
        std::vector<Ranked> got = ranked(c.values, c.method);
        ASSERT_EQ(got.size(), c.slotAndRank.size()) << c.method;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].slot, c.slotAndRank[i].first) << c.method << " at " << i;
            EXPECT_EQ(got[i].rank, c.slotAndRank[i].second) << c.method << " at " << i;
        }
    }
}

TEST(ExtRanking, AtMost65000ItemsAndBarCapsByUniverseSize) {
    // Ten items over the limit. The indexes up to 65009 still fit the 16-bit slot.
    std::vector<ExtRankItem> items(65010);
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i] = {static_cast<std::uint16_t>(i), 0, static_cast<float>(i % 7)};
    extRankDate(items, 0);
    EXPECT_EQ(items.size(), 65000u);
    // The rank field has to hold 65000, more than a signed 16-bit number can.
    EXPECT_EQ(items.back().rank, 65000);
    struct Case {
        std::size_t instruments;
        int bars;
    } caps[] = {{1, 6000},     {4000, 6000},  {4001, 3000}, {4500, 3000}, {8001, 1500},
                {12000, 1500}, {12001, 1000}, {20001, 500}, {70000, 500}};
    // The pairs 4000/4001 and 12000/12001 fix two borders exactly: the lower cap applies from the
    // first instrument over.
    for (const Case& c : caps) EXPECT_EQ(extRankingBarCap(c.instruments), c.bars) << c.instruments;
}

TEST(ExtBatches, CollectedSlotsAndLabels) {
    ExtCatalogue cat{};
    // Number n sits in slot n - 1, so the slots in the cases are one less than the numbers in the
    // labels. Entries left at zero are passed over when a batch is collected.
    for (int n : {2, 3, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 40}) {
        cat[static_cast<std::size_t>(n - 1)].number = static_cast<std::int16_t>(n);
        setFieldText(cat[static_cast<std::size_t>(n - 1)].name, "d" + std::to_string(n));
    }
    struct Case {
        // The search may take slot from but not slot last: with 2 and 9 the batch is 2, 4, 8,
        // although slot 9 is in use. threads caps the size of the batch.
        int from, last, threads;
        std::vector<int> slots;
        // Where the next search starts: one past the last slot taken, or last itself when nothing
        // was found.
        int next;
        std::string label;
    } cases[] = {
        {0, 200, 8, {1, 2, 4, 8, 9, 10, 11, 12}, 13, gbk("8路并行 2-13")},
        {13, 200, 8, {13, 14, 15, 16, 39}, 40, gbk("5路并行 14-40")},
        {0, 200, 1, {1}, 2, gbk("顺序执行 2")},
        {2, 9, 8, {2, 4, 8}, 9, gbk("3路并行 3-9")},
        {40, 200, 8, {}, 200, ""},
    };
    for (const Case& c : cases) {
        ExtBatch b = collectExtBatch(cat, c.from, c.last, c.threads);
        EXPECT_EQ(b.slots, c.slots) << c.from;
        EXPECT_EQ(b.next, c.next) << c.from;
        EXPECT_EQ(extBatchLabelOf(cat, b.slots, c.threads, false), c.label) << c.from;
    }
    // With the last argument true, the label gives the slot's number and name instead of a count
    // and a range.
    EXPECT_EQ(extBatchLabelOf(cat, {4}, 8, true), "5.d5");
    cat[20].universe = 7;
    EXPECT_FALSE(extNonStockRange(cat, 20));
    EXPECT_TRUE(extNonStockRange(cat, 21));
}

// Market and code decide together: 600000 counts in market 1 but not in market 3, and within
// market 0 the leading digits separate 000001 and 300750 from 200001 and 159915.
TEST(ExtUniverses, AShareRule) {
    struct Case {
        int market;
        const char* code;
        bool ashare;
    } cases[] = {{0, "000001", true},  {0, "300750", true}, {0, "200001", false},
                 {0, "159915", false}, {1, "600000", true}, {1, "688001", true},
                 {1, "510300", false}, {2, "430001", true}, {2, "830001", true},
                 {2, "870001", true},  {2, "920001", true}, {2, "400001", false},
                 {3, "600000", false}, {31, "00700", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isAShareCode(c.market, c.code), c.ashare) << c.market << " " << c.code;
}

TEST(ExtStartMultiNo, ClampedWrittenIntoItsSectionAndAsked) {
    struct Clamp {
        int in, out;
    } clamps[] = {{0, 1}, {-5, 1}, {1, 1}, {57, 57}, {201, 201}, {250, 201}};
    for (const Clamp& c : clamps) EXPECT_EQ(clampStartMultiNo(c.in), c.out) << c.in;

    // A missing section is appended, after a blank line if there is text before it. An existing
    // key is replaced where it stands, its name matched in any case. A missing key goes in after
    // the section's last entry, with the file's own line ends, and the same key in another section
    // is left alone.
    struct Text {
        const char* before;
        const char* after;
    } texts[] = {
        {"", "[Other]\r\nStartMultiNo=7\r\n"},
        {"[Main]\r\nA=1\r\n", "[Main]\r\nA=1\r\n\r\n[Other]\r\nStartMultiNo=7\r\n"},
        {"[other]\r\nstartmultino = 3\r\nB=2\r\n[Z]\r\n",
         "[other]\r\nStartMultiNo=7\r\nB=2\r\n[Z]\r\n"},
        {"[Other]\nB=2\n\n[Z]\nStartMultiNo=1\n",
         "[Other]\nB=2\nStartMultiNo=7\n\n[Z]\nStartMultiNo=1\n"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(withIniValue(t.before, "Other", "StartMultiNo", "7"), t.after) << t.before;

    test::TempDir dir;
    // Without a user.ini the answer is 201, the upper end of the clamp.
    EXPECT_EQ(readStartMultiNo(dir.path()), 201);
    dir.write("user.ini", "[Host]\r\nKeep=yes\r\n");
    ASSERT_TRUE(writeStartMultiNo(dir.path(), 1));
    EXPECT_EQ(readStartMultiNo(dir.path()), 1);
    EXPECT_EQ(dir.read("user.ini"), "[Host]\r\nKeep=yes\r\n\r\n[Other]\r\nStartMultiNo=1\r\n");

    const std::string tail = gbk(
        ".\r\n若紧接的扩展数据间存在相互调用时,不宜采用多路并行计算.\r\n刷新扩展数据将会覆盖原有"
        "数据，请确认?\r\n\r\n\r\n\r\n");
    EXPECT_EQ(refreshAllQuestion(201),
              gbk("选择[是]将全部采用多路并行计算,\r\n选择[否]单路顺序计算") + tail);
    // Starting from 1 adds a note to the second choice; starting from 201 leaves it out.
    EXPECT_EQ(refreshAllQuestion(1), gbk("选择[是]将全部采用多路并行计算,\r\n选择[否]单路顺序计算(1"
                                         "编号后仍采用并行计算)") +
                                         tail);
}

}  // namespace kvt
