// A run split into shards: the positions each share holds, and the jobs an engine evaluates for a
// share, against a whole run over the sample data.

#include "core/engine/job_share.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/engine/eval_engine.h"
#include "core/engine/optimisation.h"
#include "core/platform/fixed_text.h"
#include "core/scheme/scheme_rules.h"
#include "support/engine_fixture.h"

namespace kvt {
namespace {

using namespace std::chrono_literals;

// Every position of the run lies in exactly one share, the shares follow each other in their
// order, and their sizes differ by one at most.
TEST(JobShare, SharesCoverEveryPositionOnceInOrder) {
    struct Case {
        long long total;
        int count;
    };
    const Case cases[] = {{0, 1},  {0, 4},   {1, 4}, {3, 4},
                          {36, 5}, {100, 4}, {7, 7}, {50'000'000'000LL, 100000},
                          {10, 1}};
    for (const Case& c : cases) {
        long long next = 0, smallest = c.total, largest = 0;
        for (int k = 0; k < c.count; ++k) {
            JobRange r = shareRange({k, c.count}, c.total);
            EXPECT_EQ(r.first, next) << c.total << " in " << c.count << ", shard " << k;
            EXPECT_GE(r.end, r.first);
            EXPECT_EQ(r.total, c.total);
            next = r.end;
            smallest = std::min(smallest, r.size());
            largest = std::max(largest, r.size());
        }
        EXPECT_EQ(next, c.total) << c.total << " in " << c.count;
        EXPECT_LE(largest - smallest, 1) << c.total << " in " << c.count;
    }
    // Out of range, the index and count are taken to their nearest bound.
    EXPECT_EQ(shareRange({0, 0}, 10).size(), 10);
    EXPECT_EQ(shareRange({5, 2}, 10).first, 5);
    EXPECT_EQ(shareRange({-1, 2}, 10).first, 0);
}

class EngineShare : public test::EngineSuite {
protected:
    void SetUp() override {
        EngineSuite::SetUp();
        scheme->editHead([](SchemeHead& h) {
            h.startDate = 20220101;
            h.endDate = 20241231;
        });
        useStocks(3);
        grid = entry(formulaExpert, "MAEXP");
        test::optimiseRange(grid, 0, 3, 5, 1);     // FAST 3, 4, 5
        test::optimiseRange(grid, 1, 30, 60, 10);  // SLOW 30, 40, 50, 60
    }

    // The engine's results for a share of the run.
    void run(CEvalEngin& engine, JobShare share) {
        engine.SetShare(share);
        engine.SetScheme(scheme->data(), scheme->size());
        engine.SetFormula(grid);
        ASSERT_EQ(engine.StartSingle(), 1);
        ASSERT_TRUE(engine.waitForCompletion(120s));
        engine.Stop();
    }

    // The job at each position of the producer's order: instrument first, then parameter set.
    std::vector<EvalJob> positions() {
        std::vector<EvalJob> out;
        for (const InstrumentRef& ins : scheme->instruments()) {
            FormulaEntry e = grid;
            firstCombination(e);
            do {
                EvalJob k{};
                k.formulaId = e.id;
                k.market = ins.market;
                std::memcpy(k.code, ins.code, 22);
                std::memcpy(k.name, ins.name, 44);
                k.type = e.type;
                k.number = e.number;
                k.paramCount = e.paramCount;
                for (int p = 0; p < e.paramCount; ++p) k.params[p] = e.params[p].value;
                k.conditionLineA = e.conditionLineA;
                k.conditionOp = e.conditionOp;
                k.conditionLineB = e.conditionLineB;
                k.conditionConstant = e.conditionConstant;
                out.push_back(k);
            } while (nextCombination(e));
        }
        return out;
    }

    FormulaEntry grid{};
};

// 3 instruments × 12 sets = 36 jobs in 5 shards: 7, 7, 7, 7 and 8 jobs, the first shard the
// first instrument's first seven sets. Each shard evaluates its positions and no other, with the
// very results and signals of a whole run, and keeps them beyond the store's usual capacity.
TEST_F(EngineShare, AShareEvaluatesItsPositionsWithTheResultsOfTheWholeRun) {
    std::vector<EvalJob> all = positions();
    ASSERT_EQ(all.size(), 36u);
    CEvalEngin whole;
    run(whole, {});
    ASSERT_EQ(whole.results.resultMap.size(), 36u);
    EXPECT_EQ(whole.runRange().size(), 36);
    for (int k = 0; k < 5; ++k) {
        CEvalEngin engine;
        engine.results.capacity = std::size_t(-1);  // as a shard's
        run(engine, {k, 5});
        JobRange range = engine.runRange();
        EXPECT_EQ(range.size(), k < 4 ? 7 : 8) << "shard " << k;
        EXPECT_EQ(jobsTotal.load(), static_cast<float>(range.size()));
        EXPECT_EQ(jobsDone.load(), range.size());
        ASSERT_EQ(engine.results.resultMap.size(), static_cast<std::size_t>(range.size()));
        for (long long p = range.first; p < range.end; ++p) {
            const EvalJob& key = all[static_cast<std::size_t>(p)];
            auto mine = engine.results.resultMap.find(key);
            auto theirs = whole.results.resultMap.find(key);
            ASSERT_TRUE(mine != engine.results.resultMap.end()) << "shard " << k << ", job " << p;
            ASSERT_TRUE(theirs != whole.results.resultMap.end());
            EXPECT_EQ(std::memcmp(&mine->first, &theirs->first, sizeof(EvalJob)), 0);
            EXPECT_EQ(std::memcmp(&mine->second, &theirs->second, sizeof(EvalResult)), 0);
            const auto& a = engine.results.signalMap.at(key);
            const auto& b = whole.results.signalMap.at(key);
            ASSERT_EQ(a.size(), b.size());
            if (!a.empty()) {
                EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(TradeSignal)), 0);
            }
        }
    }
}

// The store of a shard keeps what its capacity allows: the usual 70000 unless raised.
TEST_F(EngineShare, TheStoreKeepsNoMoreThanItsCapacity) {
    CEvalEngin engine;
    engine.results.capacity = 10;
    run(engine, {1, 2});
    EXPECT_EQ(jobsDone.load(), 18);
    EXPECT_EQ(engine.results.resultMap.size(), 10u);
}

}  // namespace
}  // namespace kvt
