// The shipped tradable formulas that consult their own account, run bar by bar against the
// simulated account the engine publishes before every bar, over bars made so that each trade can
// be told by hand.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/engine/eval_engine.h"
#include "core/engine/signal_kind.h"
#include "core/platform/fixed_text.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "host/data/host_server.h"
#include "support/engine_fixture.h"
#include "support/packed.h"

namespace kvt {
namespace {

using namespace std::chrono_literals;
using K = SignalKind;

// Closes of one instrument: 25 bars at 10, then the closes given; open, high and low equal the
// close, so that every price point of a bar is its close.
hostdata::InstrumentBars barsOf(const std::vector<float>& after) {
    hostdata::InstrumentBars bars;
    std::vector<float> closes(25, 10.0f);
    closes.insert(closes.end(), after.begin(), after.end());
    for (std::size_t i = 0; i < closes.size(); ++i) {
        BarRecord b{};
        b.stamp = DateStamp::fromDate(20240102 + static_cast<int>(i % 28) +
                                      100 * static_cast<int>(i / 28));
        b.open = b.high = b.low = b.close = closes[i];
        b.volume = 1000;
        bars.day.push_back(b);
    }
    return bars;
}

class AccountFormulas : public test::EngineSuite {
protected:
    static void SetUpTestSuite() {
        loadSuite({});
        // Bar 25 makes MA(5) cross MA(20) upwards at 11. Then TRSTOP's instrument falls: the
        // close of bar 28 (10.4) is a floating loss of 5.5 % of the equity, which bar 29 reads;
        // MA(5) stays above MA(20) all the while, so only the account can close the position.
        add("900010", "STOP", {11, 10.8f, 10.6f, 10.4f, 10.2f, 10, 9.8f, 9.8f, 9.8f, 9.8f});
        // TRTAKE's instrument rises: the close of bar 27 (12) is 9.1 % above the entry and that
        // of bar 28 (12.5) 13.6 %, which bar 29 reads; the rise goes on without a cross.
        add("900011", "TAKE", {11, 11.5f, 12, 12.5f, 12.6f, 12.7f, 12.8f, 12.9f, 13, 13.1f});
    }
    static void add(const char* code, const char* name, const std::vector<float>& closes) {
        hostdata::Instrument ins;
        ins.market = 0;
        ins.code = code;
        ins.name = name;
        data->add(std::move(ins), barsOf(closes));
    }
    void SetUp() override {
        EngineSuite::SetUp();
        // Every entry takes all the capital, so that the position is nearly the whole equity.
        scheme->editHead([](SchemeHead& h) {
            h.startDate = 20240101;
            h.endDate = 20251231;
            h.setOpening(OpenBy::Capital);
            h.setSizing(SizingMode::AllCapital);
        });
    }
    void TearDown() override {
        tradableSelected = tradableBarwise = 0;
        EngineSuite::TearDown();
    }
    // The signals of one run of formula on the instrument, bar by bar or over all bars at once.
    std::vector<TradeSignal> signals(const char* formula, const char* code, bool barwise) {
        InstrumentRef r = zeroed<InstrumentRef>();
        r.market = 0;
        setFieldText(r.code, code);
        scheme->setInstruments({r});
        tradableSelected = 1;
        tradableBarwise = barwise ? 1 : 0;
        CEvalEngin engine;
        engine.SetFormula(entry(formulaIndicator, formula, 9));
        engine.SetScheme(scheme->data(), scheme->size());
        EXPECT_EQ(engine.StartSingle(), 1);
        EXPECT_TRUE(engine.waitForCompletion(60s));
        engine.Stop();
        if (engine.results.signalMap.size() != 1u) return {};
        return engine.results.signalMap.begin()->second;
    }
};

struct Trade {
    K kind;
    int bar;
    bool operator==(const Trade&) const = default;
};

std::vector<Trade> tradesOf(const std::vector<TradeSignal>& list) {
    std::vector<Trade> out;
    for (const TradeSignal& s : list) out.push_back({s.signalKind(), test::val(s.barIndex)});
    return out;
}

std::ostream& operator<<(std::ostream& os, const Trade& t) {
    return os << "kind " << static_cast<int>(t.kind) << " at bar " << t.bar;
}

TEST_F(AccountFormulas, TheRecordsAreMarkedAsConsultingTheirAccount) {
    for (const char* name : {"TRSTOP", "TRTAKE"}) {
        std::string n = name;
        tag_INDEXINFO* info = library->GetIndexInfo(0, n.data());
        ASSERT_NE(info, nullptr) << name;
        EXPECT_TRUE(info->flags & indexFlagTradable) << name;
        EXPECT_TRUE(info->flags & indexFlagAccountFunctions) << name;
    }
    std::string trma = "TRMA";
    EXPECT_FALSE(library->GetIndexInfo(0, trma.data())->flags & indexFlagAccountFunctions);
}

TEST_F(AccountFormulas, AFloatingLossOfAShareOfTheEquityClosesTheLong) {
    std::vector<TradeSignal> list = signals("TRSTOP", "900010", true);
    EXPECT_EQ(tradesOf(list), (std::vector<Trade>{{K::EnterLong, 25}, {K::ExitLong, 29}}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FLOAT_EQ(test::val(list[0].price), 11.0f);
    EXPECT_FLOAT_EQ(test::val(list[1].price), 10.2f);
    EXPECT_LT(test::val(list[1].profit), 0.0f);
    // Over all bars at once the account is 0: the stop never fires and the end closes.
    EXPECT_EQ(tradesOf(signals("TRSTOP", "900010", false)),
              (std::vector<Trade>{{K::EnterLong, 25}, {K::FinalClose, 34}}));
}

TEST_F(AccountFormulas, AFloatingProfitOfAShareOfTheCostTakesTheGain) {
    std::vector<TradeSignal> list = signals("TRTAKE", "900011", true);
    EXPECT_EQ(tradesOf(list), (std::vector<Trade>{{K::EnterLong, 25}, {K::ExitLong, 29}}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FLOAT_EQ(test::val(list[1].price), 12.6f);
    EXPECT_GT(test::val(list[1].profit), 0.0f);
    EXPECT_EQ(tradesOf(signals("TRTAKE", "900011", false)),
              (std::vector<Trade>{{K::EnterLong, 25}, {K::FinalClose, 34}}));
}

}  // namespace
}  // namespace kvt
