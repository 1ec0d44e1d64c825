/*
 * Checks that two analysis results are identical, for tests that must allow no rounding
 * difference. One helper takes the summary figures and the other the yearly tables, and both send
 * their doubles through the same byte comparison. Mismatches are reported as GoogleTest failures
 * carrying the caller's label, so a test covering several cases can tell which one differed.
 */
#pragma once
// Every figure and year × month cell of two analyses compared bit for bit (a double by its bytes,
// so that −0 and 0 differ and a NaN equals itself).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/analysis/risk_figures.h"

namespace kvt::test {

// Stricter than EXPECT_DOUBLE_EQ, which lets neighbouring values pass: 0.1 + 0.2 and 0.3 differ
// here in their last bit.
inline bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline void expectSameFigures(const AnalysisFigures& a, const AnalysisFigures& b,
                              const std::string& where) {
    // The pairs are listed by hand, so a member added to AnalysisFigures goes unchecked until it
    // gets a row here or among the reals below.
    const std::pair<const char*, std::pair<int, int>> ints[] = {
        {"bars", {a.bars, b.bars}},
        {"firstDate", {a.firstDate, b.firstDate}},
        {"lastDate", {a.lastDate, b.lastDate}},
        {"maxDrawdownBars", {a.maxDrawdownBars, b.maxDrawdownBars}},
        {"maxDrawdownDays", {a.maxDrawdownDays, b.maxDrawdownDays}},
        {"maxDrawdownPeak", {a.maxDrawdownPeak, b.maxDrawdownPeak}},
        {"maxDrawdownTrough", {a.maxDrawdownTrough, b.maxDrawdownTrough}},
        {"maxDrawdownRecovery", {a.maxDrawdownRecovery, b.maxDrawdownRecovery}},
        {"drawdowns", {a.drawdowns, b.drawdowns}},
        {"longestDrawdownBars", {a.longestDrawdownBars, b.longestDrawdownBars}},
        {"longestDrawdownDays", {a.longestDrawdownDays, b.longestDrawdownDays}},
        {"bestMonth", {a.bestMonth, b.bestMonth}},
        {"worstMonth", {a.worstMonth, b.worstMonth}},
    };
    for (const auto& [name, v] : ints) EXPECT_EQ(v.first, v.second) << where << ": " << name;
    const std::pair<const char*, std::pair<double, double>> reals[] = {
        {"startEquity", {a.startEquity, b.startEquity}},
        {"endEquity", {a.endEquity, b.endEquity}},
        {"totalReturnPct", {a.totalReturnPct, b.totalReturnPct}},
        {"annualReturnPct", {a.annualReturnPct, b.annualReturnPct}},
        {"volatilityPct", {a.volatilityPct, b.volatilityPct}},
        {"sharpe", {a.sharpe, b.sharpe}},
        {"sortino", {a.sortino, b.sortino}},
        {"calmar", {a.calmar, b.calmar}},
        {"maxDrawdownPct", {a.maxDrawdownPct, b.maxDrawdownPct}},
        {"maxDrawdown", {a.maxDrawdown, b.maxDrawdown}},
        {"averageDrawdownPct", {a.averageDrawdownPct, b.averageDrawdownPct}},
        {"timeInMarketPct", {a.timeInMarketPct, b.timeInMarketPct}},
        {"bestMonthPct", {a.bestMonthPct, b.bestMonthPct}},
        {"worstMonthPct", {a.worstMonthPct, b.worstMonthPct}},
    };
    // EXPECT_TRUE sees only a bool, so both values are streamed into the message.
    for (const auto& [name, v] : reals)
        EXPECT_TRUE(sameBits(v.first, v.second))
            << where << ": " << name << " " << v.first << " against " << v.second;
}

inline void expectSameYears(const std::vector<AnalysisYear>& a, const std::vector<AnalysisYear>& b,
                            const std::string& where) {
    // A fatal check: on unequal sizes it leaves this function, since the loop indexes b by the
    // size of a. The calling test carries on.
    ASSERT_EQ(a.size(), b.size()) << where;
    for (std::size_t y = 0; y < a.size(); ++y) {
        EXPECT_EQ(a[y].year, b[y].year) << where;
        EXPECT_TRUE(sameBits(a[y].yearPct, b[y].yearPct)) << where << ": " << a[y].year;
        for (std::size_t m = 0; m < 12; ++m) {
            EXPECT_EQ(a[y].hasMonth[m], b[y].hasMonth[m]) << where << ": " << a[y].year << m;
            // Compared even where hasMonth is false, so the unused cells must match too. The
            // message counts months from 1: m = 0 prints as 2021-1.
            EXPECT_TRUE(sameBits(a[y].monthPct[m], b[y].monthPct[m]))
                << where << ": " << a[y].year << "-" << m + 1;
        }
    }
}

}  // namespace kvt::test
