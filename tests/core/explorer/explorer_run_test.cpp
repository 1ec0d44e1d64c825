// The indicator explorer's run without a window, on the terminal's sample data and formula
// library with one expert formula without parameters added: the formula list, and a run of
// ticked formulas through the start sequence whose best rows are checked against a walk of the
// stored results.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/explorer/explorer_list.h"
#include "core/explorer/explorer_start.h"
#include "core/platform/fixed_text.h"
#include "core/run/eval_run.h"
#include "host/calc/catalogue.h"
#include "support/engine_fixture.h"
#include "support/packed.h"

namespace kvt {
namespace {

using namespace std::chrono_literals;

class ExplorerRun : public test::EngineSuite {
protected:
    static void SetUpTestSuite() {
        calc::CatalogueLoad extra = test::plainExpertFormula();
        ASSERT_TRUE(extra.errors.empty());
        loadSuite(std::move(extra.formulas));
    }

    static int indexOf(const std::vector<FormulaEntry>& list, const char* name) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (fieldText(list[i].shortName) == name) return static_cast<int>(i);
        return -1;
    }
};

}  // namespace

TEST_F(ExplorerRun, ListsEveryExpertFormulaWithAllParametersOptimised) {
    std::vector<FormulaEntry> list = explorerFormulas(library, 4242);
    std::vector<std::string> names;
    for (const FormulaEntry& e : list) names.emplace_back(fieldText(e.shortName));
    EXPECT_EQ(names, (std::vector<std::string>{"MAEXP", "MACDEXP", "KDJEXP", "RSIEXP", "BOLLEXP",
                                               "DMIEXP", "PLAINEXP"}));
    for (const FormulaEntry& e : list) {
        EXPECT_EQ(test::val(e.id), 4242u);
        EXPECT_EQ(test::val(e.type), formulaExpert);
        EXPECT_EQ(test::val(e.optimiseMarker), 1);
        for (int k = 0; k < e.paramCount; ++k) EXPECT_EQ(test::val(e.params[k].optimise), 1u);
    }
    // MAEXP: FAST 2..21 step 1 from 5, SLOW 25..120 step 5 from 30.
    const FormulaEntry& ma = list[0];
    ASSERT_EQ(test::val(ma.paramCount), 2);
    EXPECT_EQ(std::string(fieldText(ma.params[1].name)), "SLOW");
    EXPECT_EQ(test::val(ma.params[1].minimum), 25.0f);
    EXPECT_EQ(test::val(ma.params[1].maximum), 120.0f);
    EXPECT_EQ(test::val(ma.params[1].step), 5.0f);
    EXPECT_EQ(test::val(ma.params[0].value), 5.0f);
    EXPECT_EQ(test::val(ma.params[1].value), 30.0f);
    EXPECT_EQ(test::val(list.back().paramCount), 0);
    EXPECT_TRUE(explorerFormulas(nullptr, 1).empty());
}

// MAEXP (400 parameter sets) and the formula without parameters (evaluated once), one share,
// 2023: every set is stored; the list's best rows are those a walk of the results finds.
TEST_F(ExplorerRun, BestRowsOfARunAreTheBestStoredResults) {
    ExplorerList list(explorerFormulas(library, 77));
    const int ma = indexOf(list.formulas(), "MAEXP");
    const int plain = indexOf(list.formulas(), "PLAINEXP");
    list.setChecked(ma, true);
    list.setChecked(plain, true);

    ExplorerSettings s;
    s.instrument = zeroed<InstrumentRef>();
    setFieldText(s.instrument.code, "000001");
    s.periodId = 4;
    s.timeRange = 1;
    s.startDate = 20230101;
    s.endDate = 20231231;
    ASSERT_EQ(explorerCheck(s, list.tickedEntries().size()), ExplorerRefusal::None);
    CEvalEngin engine;
    EvalRun run(engine);
    ASSERT_TRUE(
        run.start(explorerRunRequest(defaultSchemeRecord(), s, list.tickedEntries(), 20270103))
            .ok());
    ASSERT_TRUE(run.waitForEnd(60s));
    RunOutcome outcome = run.stop();
    EXPECT_FALSE(outcome.interrupted);
    EXPECT_EQ(outcome.jobsTotal, 401.0f);

    const ResultMap& results = run.results().resultMap;
    int maResults = 0, plainResults = 0;
    const EvalResult* best = nullptr;
    const EvalJob* bestJob = nullptr;
    for (const auto& [job, result] : results) {
        if (job.number == list.formulas()[static_cast<std::size_t>(plain)].number) {
            ++plainResults;
            continue;
        }
        ++maResults;
        if (!best || result.netProfit[sideTotal] > best->netProfit[sideTotal]) {
            best = &result;
            bestJob = &job;
        }
    }
    EXPECT_EQ(maResults, 400);
    EXPECT_EQ(plainResults, 1);
    ASSERT_NE(best, nullptr);

    std::vector<ExplorerRow> rows = list.fill(results, ExplorerObjective::NetProfit);
    const ExplorerRow& maRow = rows[static_cast<std::size_t>(ma)];
    const ExplorerRow& plainRow = rows[static_cast<std::size_t>(plain)];
    EXPECT_EQ(maRow.cells[5], "(" + std::to_string(static_cast<int>(bestJob->params[0])) + "," +
                                  std::to_string(static_cast<int>(bestJob->params[1])) + ")");
    EXPECT_EQ(test::val(list.slot(ma).result.netProfit[sideTotal]),
              test::val(best->netProfit[sideTotal]));
    EXPECT_FALSE(plainRow.cells[1].empty());
    EXPECT_EQ(plainRow.cells[5], "");
    // Unticked formulas were not run and show nothing.
    EXPECT_EQ(rows[1].cells[1], "");

    // The results window lists the first ticked formula's 400 parameter sets and the summary.
    // The formula without parameters ran first, but the window shows the first ticked one.
    EXPECT_EQ(test::val(run.request().formulas.front().paramCount), 0);
    ResultsInputs in = explorerResultsInputs(run.results(), run.request().formulas,
                                             run.evaluatedScheme(), list.tickedEntries().front());
    EXPECT_EQ(in.entryIndex, 1);
    EXPECT_EQ(in.rowView(), RowView::ParameterSets);
    EXPECT_EQ(resultsRows(in).size(), 401u);
    EXPECT_TRUE(explorerShortfalls(results, run.request().formulas).empty());
}

}  // namespace kvt
