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

// The dates of a curve's points, and where months and years turn, shared by every curve on the
// same bars.
struct AnalysisCalendar {
    std::vector<int> dates;           // yyyymmdd of each point
    std::vector<std::uint8_t> turns;  // 1: a month begins at this point (not the first), 3: a year
    std::vector<std::uint32_t> turnAt;  // the points whose turns are not 0, in order
    void add(const DateStamp& stamp);
    std::size_t size() const { return dates.size(); }
};

// Bars per year of a bar period as barsPerYearOf gives it for a curve on these points.
double barsPerYearOf(std::uint16_t periodId, const AnalysisCalendar& calendar);

// A stretch of points for AnalysisAccumulator::addRuns: from the point from (counted from the
// first point of the call) to the next run's from, the last run to the call's end.
struct AnalysisRun {
    std::uint32_t from = 0;
    bool constant = false;  // every point of the run has the same finite equity (equal by ==)
    bool inMarket = false;  // of every point of the run
};

// The figures and the year × month table of a curve fed point by point, without keeping it:
// analysisFigures and yearMonthTable give the same. The points are those of calendar, in order.
class AnalysisAccumulator {
public:
    AnalysisAccumulator(double startEquity, const AnalysisSettings& settings,
                        const AnalysisCalendar& calendar);

    [[gnu::always_inline]] void add(double equity, bool inMarket) {
        const std::size_t k = m_n;
        if (m_turns[k]) closeMonth(m_turns[k] & 2);
        double r = m_previous > 0 ? equity / m_previous - 1.0 : 0.0;
        m_sum += r;
        m_sumSquares += r * r;
        double e = r - m_rf;
        if (e < 0) m_down += e * e;
        if (m_peak > 0 && equity < m_peak) {
            if (!m_under) {
                m_under = true;
                m_episodeBars = 0;
                m_episodeFrom = m_dates[k > 0 ? k - 1 : 0];
                m_deepest = equity;
                m_deepestAt = k;
            } else if (equity < m_deepest) {
                m_deepest = equity;
                m_deepestAt = k;
            }
            ++m_episodeBars;
        } else {
            if (m_under) {
                closeEpisode(m_dates[k], m_figures);
                m_under = false;
            }
            if (equity > m_peak) m_peak = equity;
        }
        m_held += inMarket ? 1 : 0;
        m_previous = equity;
        ++m_n;
    }

    // The next count points at once, as add would take them one by one.
    void addAll(const double* equity, const std::uint8_t* inMarket, std::size_t count);

    // The same count points, their inMarket given per run (runs[0].from is 0, the froms rise):
    // the figures addAll gives, bit for bit, the constant runs taken at once past their first
    // point and the returns of the others two at a time.
    void addRuns(const double* equity, const AnalysisRun* runs, std::size_t runCount,
                 std::size_t count);

    // Back to the state the constructor left, for another curve from startEquity on the same
    // calendar and settings; the storage of the months is kept.
    void restart(double startEquity);

    AnalysisFigures figures() const;
    std::vector<AnalysisYear> years() const;
    void years(std::vector<AnalysisYear>& into) const;  // the same into into, its storage reused
    std::vector<AnalysisMonth> months() const;

private:
    void closeMonth(bool yearToo);
    [[gnu::always_inline]] inline void closeMonth(double end, int lastDate,
                                                  bool yearToo);  // end: the month's last equity
    void closeEpisode(int recovery, AnalysisFigures& f) const;
    int lastDate() const { return m_dates[m_n - 1]; }
    AnalysisMonth openMonth() const;  // the month of the last point, so far

    const int* m_dates;
    const std::uint8_t* m_turns;
    const std::uint32_t* m_turnAt;
    std::size_t m_turnCount;
    double m_start, m_rf, m_barsPerYear;
    double m_previous, m_peak;
    double m_sum = 0, m_sumSquares = 0, m_down = 0;
    std::size_t m_n = 0;
    long long m_held = 0;
    bool m_under = false;
    int m_episodeBars = 0, m_episodeFrom = 0;
    std::size_t m_deepestAt = 0;
    double m_deepest = 0;
    // Closed episodes, months and years so far.
    mutable AnalysisFigures m_figures;
    mutable double m_depthSum = 0;
    std::vector<AnalysisMonth> m_months;          // closed
    std::vector<std::pair<int, double>> m_years;  // closed
    double m_monthStart, m_yearStart;
};

}  // namespace kvt
