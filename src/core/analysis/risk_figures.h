#pragma once
// Risk-adjusted figures of a marked-to-market curve: returns per bar, Sharpe and Sortino
// ratios, the annualised return and the Calmar ratio, drawdowns with their durations, time in
// the market, returns per calendar month and year. docs/metrics.md defines each figure.

#include <array>
#include <cstdint>
#include <vector>

#include "core/analysis/equity_curve.h"

namespace kvt {

struct AnalysisSettings {
    double riskFreePct = 0;    // yearly risk-free rate, percent
    double barsPerYear = 252;  // how many bars make a year, for the annualised figures
};

// Bars per year of a bar period: 252 trading days, 52 weeks, 12 months, 4 quarters, 1 year; an
// intraday period counts the curve's bars per trading day (its bars over its distinct dates)
// times 252.
double barsPerYearOf(std::uint16_t periodId, const AnalysisCurve& curve);

struct AnalysisFigures {
    int bars = 0;
    int firstDate = 0, lastDate = 0;  // yyyymmdd of the first and last points; 0 without any
    double startEquity = 0, endEquity = 0;
    double totalReturnPct = 0;
    double annualReturnPct = 0;  // compounded over the calendar days from start to end
    double volatilityPct = 0;    // standard deviation of the bar returns, annualised
    double sharpe = 0, sortino = 0, calmar = 0;
    double maxDrawdownPct = 0;
    double maxDrawdown = 0;  // money: the running peak minus the equity at the deepest point
    int maxDrawdownBars = 0, maxDrawdownDays = 0;
    int maxDrawdownPeak = 0, maxDrawdownTrough = 0, maxDrawdownRecovery = 0;  // dates, 0: none
    int drawdowns = 0;  // episodes under water
    double averageDrawdownPct = 0;
    int longestDrawdownBars = 0, longestDrawdownDays = 0;
    double timeInMarketPct = 0;
    int bestMonth = 0, worstMonth = 0;  // yyyymm, 0 without months
    double bestMonthPct = 0, worstMonthPct = 0;
};

struct AnalysisMonth {
    std::int32_t yyyymm = 0;
    double returnPct = 0;  // month-end equity over the previous month-end's (the start's)
};

struct AnalysisYear {
    int year = 0;
    std::array<double, 12> monthPct{};
    std::array<bool, 12> hasMonth{};
    double yearPct = 0;  // year-end equity over the previous year-end's (the start's)
};

// The return of each bar: its equity over the previous bar's (the first over the start
// equity), minus 1. 0 where the previous equity is not above 0.
std::vector<double> barReturns(const AnalysisCurve& curve);

std::vector<AnalysisMonth> monthlyReturns(const AnalysisCurve& curve);
std::vector<AnalysisYear> yearMonthTable(const AnalysisCurve& curve);

AnalysisFigures analysisFigures(const AnalysisCurve& curve, const AnalysisSettings& settings);

}  // namespace kvt
