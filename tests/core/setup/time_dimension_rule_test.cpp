/*
 * Checks which formulas and composites timeDimensionHolds accepts, given a scheme's closing rules
 * and a formula library. Both tests start from an input that must pass and spoil one thing per
 * row, so a failing row points at the condition that broke. The single-formula overload takes the
 * entry and head directly, while the composite one looks up its members in a CompositeState by
 * index.
 */
#include "core/setup/time_dimension_rule.h"

#include <gtest/gtest.h>

#include "core/platform/fixed_text.h"
#include "core/scheme/scheme_rules.h"
#include "support/engine_fixture.h"

namespace kvt {
namespace {

class TimeDimensionRule : public test::EngineSuite {
protected:
    // The closing rules the view needs: target period only.
    static SchemeHead targetOnly() {
        SchemeHead h = defaultSchemeRecord().head();
        // Each refusal row for a stop or take adds one flag to this head, so the rows that expect
        // true also rely on the default record's other closing rules being acceptable.
        h.targetPeriodOn = 1;
        return h;
    }
};

TEST_F(TimeDimensionRule, SingleFormulaNeedsADayConditionOrPlainIndicatorClosedByTarget) {
    FormulaEntry missing = entry(formulaIndicator, "MACD");
    // The short name stays MACD and only the number changes, so the expected refusal shows that a
    // familiar name is not enough.
    missing.number = 999;
    struct Case {
        const char* what;
        FormulaEntry formula;
        SchemeHead head;
        bool holds;
    };
    SchemeHead withLoss = targetOnly();
    withLoss.maxLossOn = 1;
    SchemeHead withProfit = targetOnly();
    withProfit.maxProfitOn = 1;
    SchemeHead noTarget = targetOnly();
    noTarget.targetPeriodOn = 0;
    FormulaEntry weekly = entry(formulaIndicator, "MACD");
    weekly.period = 5;
    const Case cases[] = {
        {"an indicator", entry(formulaIndicator, "MACD"), targetOnly(), true},
        {"a condition formula", entry(formulaCondition, "MAGOLD"), targetOnly(), true},
        {"an expert system never", entry(formulaExpert, "MAEXP"), targetOnly(), false},
        {"a tradable indicator", entry(formulaIndicator, "TRMA"), targetOnly(), false},
        {"an indicator the library lacks", missing, targetOnly(), false},
        {"a weekly period", weekly, targetOnly(), false},
        {"a maximum-loss stop besides", entry(formulaIndicator, "MACD"), withLoss, false},
        {"a maximum-profit take besides", entry(formulaIndicator, "MACD"), withProfit, false},
        {"no target-period close", entry(formulaIndicator, "MACD"), noTarget, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeDimensionHolds(c.formula, c.head, library), c.holds) << c.what;
    // Without a library an indicator is refused but a condition formula still passes, so a null
    // pointer must be handled differently for the two types.
    EXPECT_FALSE(timeDimensionHolds(entry(formulaIndicator, "MACD"), targetOnly(), nullptr));
    EXPECT_TRUE(timeDimensionHolds(entry(formulaCondition, "MAGOLD"), targetOnly(), nullptr));
}

TEST_F(TimeDimensionRule, CompositeNeedsMembersThatAllQualify) {
    FormulaEntry missing = entry(formulaIndicator, "MACD");
    missing.number = 999;
    struct Case {
        const char* what;
        std::vector<FormulaEntry> members;
        int index;
        std::uint16_t period;
        bool holds;
    };
    const std::vector<FormulaEntry> good = {entry(formulaIndicator, "MACD"),
                                            entry(formulaCondition, "MAGOLD")};
    const Case cases[] = {
        {"indicator and condition", good, 0, 4, true},
        {"no members", {}, 0, 4, false},
        {"an expert member", {good[0], entry(formulaExpert, "MAEXP")}, 0, 4, false},
        {"a tradable member", {entry(formulaIndicator, "TRMA")}, 0, 4, false},
        {"a member the library lacks", {good[1], missing}, 0, 4, false},
        {"a weekly composite", good, 0, 5, false},
        {"an index past the end", good, 1, 4, false},
        {"no index", good, -1, 4, false},
    };
    for (const Case& c : cases) {
        // A fresh state per row keeps members from leaking between cases. It holds one composite,
        // so index 0 is the only valid one, and 1 and -1 test both sides of the range.
        CompositeState state;
        CompositeDef def = zeroed<CompositeDef>();
        setFieldText(def.name, "trend");
        state.compositeFormulas = {def};
        // The key must equal the text set in def.name, as nothing else here ties the members to
        // the composite.
        state.compositeMembers["trend"] = c.members;
        EXPECT_EQ(timeDimensionHolds(c.index, c.period, state, targetOnly(), library), c.holds)
            << c.what;
    }
    CompositeState good2;
    CompositeDef def = zeroed<CompositeDef>();
    setFieldText(def.name, "trend");
    good2.compositeFormulas = {def};
    good2.compositeMembers["trend"] = good;
    SchemeHead withLoss = targetOnly();
    withLoss.maxLossOn = 1;
    // Same index, period and members as the first accepted row, so only the maximum-loss flag can
    // cause the refusal.
    EXPECT_FALSE(timeDimensionHolds(0, 4, good2, withLoss, library));
}

}  // namespace
}  // namespace kvt
