// What the indicator explorer lists, on hand-made result maps: the six objectives with their
// strictly-better replacement, the search of one entry's results, the row texts, the check
// states of a library of any size, a refill after an objective change, and the sort that
// survives refills.

#include "core/explorer/explorer_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "support/packed.h"

namespace kvt {
namespace {

FormulaEntry entry(std::uint32_t id, std::int32_t number, const char* name, int params = 0) {
    FormulaEntry e = zeroed<FormulaEntry>();
    e.id = id;
    e.type = formulaExpert;
    e.number = number;
    setFieldText(e.shortName, name);
    e.paramCount = static_cast<std::uint8_t>(params);
    return e;
}

EvalJob job(const FormulaEntry& e, std::vector<float> params, const char* code = "000001") {
    EvalJob j = zeroed<EvalJob>();
    j.formulaId = e.id;
    j.type = e.type;
    j.number = e.number;
    setFieldText(j.code, code);
    j.paramCount = static_cast<std::int16_t>(params.size());
    for (std::size_t k = 0; k < params.size(); ++k) j.params[k] = params[k];
    return j;
}

struct Figures {
    int wins = 0, trades = 0;
    float winRate = 0;
    double net = 0;
    float annual = 0, ret = 0;
};

EvalResult result(const Figures& f) {
    EvalResult r = zeroed<EvalResult>();
    r.wins[sideTotal] = f.wins;
    r.trades[sideTotal] = f.trades;
    r.winRatePct = f.winRate;
    r.netProfit[sideTotal] = f.net;
    r.annualReturnPct[sideTotal] = f.annual;
    r.returnPct[sideTotal] = f.ret;
    return r;
}

std::vector<std::string> firstCells(const std::vector<ExplorerRow>& rows, std::size_t column) {
    std::vector<std::string> out;
    for (const ExplorerRow& r : rows) out.push_back(r.cells.at(column));
    return out;
}

}  // namespace

TEST(ExplorerObjective, LabelsInComboOrderWithNetProfitTheDefault) {
    const char* labels[] = {"盈利次数最大化", "总交易次数最大化", "胜率最大化",
                            "净利润最大化",   "年化收益率最大化", "平均净利润最大化"};
    for (int i = 0; i < explorerObjectiveCount; ++i) {
        EXPECT_EQ(explorerObjectiveLabel(explorerObjectiveAt(i)), gbk(labels[i])) << i;
        EXPECT_EQ(explorerObjectiveIndex(explorerObjectiveAt(i)), i);
    }
    EXPECT_EQ(explorerObjectiveIndex(explorerDefaultObjective), 3);
    EXPECT_EQ(explorerObjectiveAt(-1), explorerDefaultObjective);
    EXPECT_EQ(explorerObjectiveAt(6), explorerDefaultObjective);
}

// Each objective against three results of one formula in map order (parameters 1, 2, 3): the
// first is the best so far, an equal later one does not replace it, only a strictly better one.
TEST(ExplorerObjective, FirstFoundStaysUnlessAStrictlyBetterOneFollows) {
    struct Case {
        ExplorerObjective objective;
        Figures first, equal, better;
    };
    const Case cases[] = {
        {ExplorerObjective::Wins, {.wins = 3, .net = 9}, {.wins = 3, .net = 99}, {.wins = 4}},
        {ExplorerObjective::Trades, {.trades = 5}, {.wins = 5, .trades = 5}, {.trades = 6}},
        {ExplorerObjective::WinRate,
         {.winRate = 50},
         {.trades = 9, .winRate = 50},
         {.winRate = 50.5f}},
        {ExplorerObjective::NetProfit, {.net = 100}, {.wins = 7, .net = 100}, {.net = 100.01}},
        {ExplorerObjective::AnnualReturn, {.annual = 8}, {.net = 1e6, .annual = 8}, {.annual = 9}},
        // Net profit per trade: 100 / 4 = 25; 50 / 2 = 25 is equal; 26 / 1 beats it. No trade
        // at all divides by one: 0 / 0 reads as 0.
        {ExplorerObjective::AverageNetProfit,
         {.trades = 4, .net = 100},
         {.trades = 2, .net = 50},
         {.trades = 1, .net = 26}},
    };
    const FormulaEntry e = entry(7, 2, "E", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(explorerObjectiveIndex(c.objective));
        ResultMap map;
        map[job(e, {1})] = result(c.first);
        map[job(e, {2})] = result(c.equal);
        ExplorerSlot best = explorerBest(map, e, c.objective);
        ASSERT_TRUE(best.valid);
        EXPECT_EQ(test::val(best.job.params[0]), 1.0f);
        map[job(e, {3})] = result(c.better);
        best = explorerBest(map, e, c.objective);
        EXPECT_EQ(test::val(best.job.params[0]), 3.0f);
        EXPECT_FALSE(explorerBetter(c.objective, result(c.first), result(c.first)));
    }
    EXPECT_TRUE(explorerBetter(ExplorerObjective::AverageNetProfit, result({.net = 1}),
                               result({.trades = 0, .net = 0})));
}

TEST(ExplorerObjective, SearchesOnlyTheEntrysOwnResults) {
    const FormulaEntry e = entry(7, 2, "E", 1);
    const FormulaEntry sameNumberOtherRun = entry(8, 2, "E", 1);
    const FormulaEntry otherFormula = entry(7, 3, "F", 1);
    ResultMap map;
    map[job(sameNumberOtherRun, {1})] = result({.net = 1000});
    map[job(otherFormula, {1})] = result({.net = 2000});
    EXPECT_FALSE(explorerBest(map, e, ExplorerObjective::NetProfit).valid);
    // Any instrument and any parameters of the entry count.
    map[job(e, {4}, "600001")] = result({.net = 5});
    map[job(e, {9}, "000002")] = result({.net = 6});
    ExplorerSlot best = explorerBest(map, e, ExplorerObjective::NetProfit);
    ASSERT_TRUE(best.valid);
    EXPECT_EQ(std::string(fieldText(best.job.code)), "000002");
    EXPECT_EQ(test::val(best.result.netProfit[sideTotal]), 6.0);
}

TEST(ExplorerList, RowTextsOfAFormulaWithAndWithoutParameters) {
    const FormulaEntry two = entry(7, 0, "MAEXP", 2);
    const FormulaEntry none = entry(7, 1, "PLAIN", 0);
    ExplorerSlot slot;
    slot.valid = true;
    slot.job = job(two, {5, 30});
    slot.result = result({.wins = 7, .trades = 12, .annual = 3.456f, .ret = -12.345f});
    EXPECT_EQ(explorerCells(two, slot),
              (std::vector<std::string>{"MAEXP", "-12.35", "7", "5", "3.46", "(5,30)"}));
    slot.job = job(none, {});
    EXPECT_EQ(explorerCells(none, slot).back(), "");
    EXPECT_EQ(explorerCells(two, ExplorerSlot{}),
              (std::vector<std::string>{"MAEXP", "", "", "", "", ""}));

    std::vector<ListColumn> columns = explorerColumns();
    ASSERT_EQ(columns.size(), 6u);
    const char* headers[] = {"指标名称", "目标收益(%)", "盈利次数",
                             "亏损次数", "年收益率(%)", "指标参数"};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i].header, gbk(headers[i]));
        EXPECT_TRUE(columns[i].centred);
    }
}

// A library may hold more expert formulas than the 500 check states the window once had: every
// formula keeps its own, and the ticked ones are all evaluated, in list order.
TEST(ExplorerList, KeepsACheckStateForEveryFormulaBeyondFiveHundred) {
    std::vector<FormulaEntry> many;
    for (int i = 0; i < 620; ++i) many.push_back(entry(7, i, ("F" + std::to_string(i)).c_str()));
    ExplorerList list(many);
    list.setChecked(3, true);
    list.setChecked(550, true);
    list.setChecked(619, true);
    list.setChecked(620, true);  // outside the list: nothing
    list.setChecked(-1, true);
    std::vector<FormulaEntry> ticked = list.tickedEntries();
    ASSERT_EQ(ticked.size(), 3u);
    EXPECT_EQ(test::val(ticked[1].number), 550);
    EXPECT_EQ(test::val(ticked[2].number), 619);
    std::vector<ExplorerRow> rows = list.fill({}, explorerDefaultObjective);
    ASSERT_EQ(rows.size(), 620u);
    EXPECT_TRUE(rows[550].checked);
    EXPECT_FALSE(rows[551].checked);
    list.setAllChecked(true);
    EXPECT_EQ(list.tickedEntries().size(), 620u);
    list.setAllChecked(false);
    EXPECT_TRUE(list.tickedEntries().empty());
}

// After a run, a change of objective chooses anew for the ticked rows only; an unticked row keeps
// the result last stored for it, even when the map has since changed.
TEST(ExplorerList, ObjectiveChangeRecomputesTickedRowsOnly) {
    const FormulaEntry a = entry(7, 0, "A", 1), b = entry(7, 1, "B", 1);
    ResultMap map;
    map[job(a, {1})] = result({.wins = 1, .trades = 9, .net = 500});
    map[job(a, {2})] = result({.wins = 5, .trades = 6, .net = 100});
    map[job(b, {1})] = result({.wins = 1, .trades = 2, .net = 300});
    map[job(b, {2})] = result({.wins = 4, .trades = 8, .net = 200});
    ExplorerList list({a, b});
    list.setAllChecked(true);
    std::vector<ExplorerRow> rows = list.fill(map, ExplorerObjective::NetProfit);
    EXPECT_EQ(firstCells(rows, 5), (std::vector<std::string>{"(1)", "(1)"}));

    list.setChecked(1, false);
    rows = list.fill(map, ExplorerObjective::Wins);
    EXPECT_EQ(list.objective(), ExplorerObjective::Wins);
    EXPECT_EQ(firstCells(rows, 5), (std::vector<std::string>{"(2)", "(1)"}));
    EXPECT_EQ(firstCells(rows, 2), (std::vector<std::string>{"5", "1"}));

    // A later run of A alone: B's figures stay, A's come from the new results.
    ResultMap later;
    later[job(a, {3})] = result({.wins = 2});
    rows = list.fill(later, ExplorerObjective::Wins);
    EXPECT_EQ(firstCells(rows, 5), (std::vector<std::string>{"(3)", "(1)"}));
    // A ticked formula without results shows no figures; the unticked one still its own.
    rows = list.fill({}, ExplorerObjective::Wins);
    EXPECT_EQ(rows[0].cells[1], "");
    EXPECT_EQ(rows[0].cells[5], "");
    EXPECT_EQ(rows[1].cells[5], "(1)");
    list.clearSlots();
    rows = list.fill({}, ExplorerObjective::Wins);
    EXPECT_EQ(rows[1].cells[1], "");
}

TEST(ExplorerList, SortColumnSurvivesRefillsUntilTheNameColumnIsClicked) {
    const FormulaEntry a = entry(7, 0, "A", 1), b = entry(7, 1, "B", 1), c = entry(7, 2, "C", 1),
                       d = entry(7, 3, "D", 1);
    ResultMap map;
    map[job(a, {1})] = result({.wins = 2, .trades = 10, .annual = 1, .ret = 5});
    map[job(b, {1})] = result({.wins = 9, .trades = 10, .annual = -3, .ret = 20});
    map[job(d, {1})] = result({.wins = 4, .trades = 5, .annual = 7, .ret = -1});
    ExplorerList list({a, b, c, d});
    list.setAllChecked(true);
    struct Case {
        int column;
        std::vector<std::string> names;
    };
    // C has no result: it goes last in every sorted column.
    const Case cases[] = {
        {-1, {"A", "B", "C", "D"}}, {1, {"B", "A", "D", "C"}}, {2, {"B", "D", "A", "C"}},
        {3, {"A", "B", "D", "C"}},  {4, {"D", "A", "B", "C"}}, {5, {"A", "B", "C", "D"}},
        {0, {"A", "B", "C", "D"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.column);
        list.clickHeader(k.column);
        EXPECT_EQ(firstCells(list.fill(map, ExplorerObjective::NetProfit), 0), k.names);
        // Filled again (the window shown again, a strategy change): the same order.
        EXPECT_EQ(firstCells(list.fill(map, ExplorerObjective::Wins), 0), k.names);
    }
    // The rows keep their formula and check box through the sort.
    list.clickHeader(2);
    list.setChecked(0, false);
    std::vector<ExplorerRow> rows = list.fill(map, ExplorerObjective::NetProfit);
    EXPECT_EQ(rows[2].formula, 0);
    EXPECT_FALSE(rows[2].checked);
    EXPECT_TRUE(rows[0].checked);
}

}  // namespace kvt
