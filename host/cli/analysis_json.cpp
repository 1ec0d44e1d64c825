#include "host/cli/analysis_json.h"

namespace kvt::hostapp {
namespace {

// An integer figure: the same digits whatever its type.
template <std::size_t N>
void integer(JsonWriter& j, const char (&key)[N], long long v) {
    j.key(key).number(v);
}

// A figure or point value: every digit of the double, null where it is not finite.
template <std::size_t N>
void real(JsonWriter& j, const char (&key)[N], double v) {
    j.key(key).number(v);
}

template <std::size_t N, typename Write>
void column(JsonWriter& j, const char (&key)[N], const AnalysisCurve& c, Write write) {
    j.key(key).open('[');
    for (const AnalysisPoint& p : c.points) write(p);
    j.close(']');
}

void writeRow(JsonWriter& j, const AnalysisRow& r) {
    j.open('{');
    j.key("figures");
    writeAnalysisFigures(j, r.figures);
    j.key("years").open('[');
    for (const AnalysisYear& year : r.years) {
        j.open('{');
        integer(j, "year", year.year);
        j.key("monthPct").open('[');
        for (std::size_t m = 0; m < 12; ++m) {
            if (year.hasMonth[m])
                j.number(year.monthPct[m]);
            else
                j.null();
        }
        j.close(']');
        real(j, "yearPct", year.yearPct);
        j.close('}');
    }
    j.close(']');
    j.key("curve");
    if (r.curve.points.empty() && r.figures.bars > 0)
        j.null();
    else
        writeAnalysisCurve(j, r.curve);
    j.close('}');
}

}  // namespace

void writeAnalysisFigures(JsonWriter& j, const AnalysisFigures& f) {
    j.open('{');
    integer(j, "bars", f.bars);
    integer(j, "firstDate", f.firstDate);
    integer(j, "lastDate", f.lastDate);
    real(j, "startEquity", f.startEquity);
    real(j, "endEquity", f.endEquity);
    real(j, "totalReturnPct", f.totalReturnPct);
    real(j, "annualReturnPct", f.annualReturnPct);
    real(j, "volatilityPct", f.volatilityPct);
    real(j, "sharpe", f.sharpe);
    real(j, "sortino", f.sortino);
    real(j, "calmar", f.calmar);
    real(j, "maxDrawdownPct", f.maxDrawdownPct);
    real(j, "maxDrawdown", f.maxDrawdown);
    integer(j, "maxDrawdownBars", f.maxDrawdownBars);
    integer(j, "maxDrawdownDays", f.maxDrawdownDays);
    integer(j, "maxDrawdownPeak", f.maxDrawdownPeak);
    integer(j, "maxDrawdownTrough", f.maxDrawdownTrough);
    integer(j, "maxDrawdownRecovery", f.maxDrawdownRecovery);
    integer(j, "drawdowns", f.drawdowns);
    real(j, "averageDrawdownPct", f.averageDrawdownPct);
    integer(j, "longestDrawdownBars", f.longestDrawdownBars);
    integer(j, "longestDrawdownDays", f.longestDrawdownDays);
    real(j, "timeInMarketPct", f.timeInMarketPct);
    integer(j, "bestMonth", f.bestMonth);
    real(j, "bestMonthPct", f.bestMonthPct);
    integer(j, "worstMonth", f.worstMonth);
    real(j, "worstMonthPct", f.worstMonthPct);
    j.close('}');
}

void writeAnalysisCurve(JsonWriter& j, const AnalysisCurve& c) {
    j.open('{');
    real(j, "startEquity", c.startEquity);
    column(j, "stamps", c, [&](const AnalysisPoint& p) { j.stamp(p.stamp); });
    column(j, "equity", c, [&](const AnalysisPoint& p) { j.number(p.equity); });
    column(j, "drawdownPct", c, [&](const AnalysisPoint& p) { j.number(p.drawdownPct); });
    column(j, "inMarket", c, [&](const AnalysisPoint& p) { j.boolean(p.inMarket); });
    if (c.hasReference)
        column(j, "reference", c, [&](const AnalysisPoint& p) { j.number(p.reference); });
    else
        j.key("reference").null();
    j.close('}');
}

bool writeAnalysisMembers(JsonWriter& j, const std::vector<AnalysisRow>& rows, double riskFreePct,
                          unsigned threads) {
    j.key("analysis").open('{');
    real(j, "riskFreePct", riskFreePct);
    j.key("rows").open('[');
    // A row's figures and years are a few kilobytes: eight rows to a piece (a row with its curve
    // makes its piece longer).
    if (!writeInPieces(j, rows.size(), 8, threads,
                       [&](JsonWriter& part, std::size_t i) { writeRow(part, rows[i]); }))
        return false;
    j.close(']');
    j.close('}');
    return !j.failed();
}

std::string analysisMembers(const std::vector<AnalysisRow>& rows, double riskFreePct,
                            unsigned threads) {
    JsonText text;
    JsonWriter j(text);
    writeAnalysisMembers(j, rows, riskFreePct, threads);
    return std::string(text.view());
}

}  // namespace kvt::hostapp
