#include "host/cli/analysis_json.h"

#include <cmath>

#include "host/cli/number_text.h"

namespace kvt::hostapp {
namespace {

void number(std::string& out, double v) {
    if (std::isfinite(v))
        appendJsonNumber(out, v);
    else
        out += "null";
}

void field(std::string& out, const char* key, double v, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += key;
    out += "\":";
    number(out, v);
}

void intField(std::string& out, const char* key, long long v) {
    out += ",\"";
    out += key;
    out += "\":";
    appendInteger(out, v);
}

template <typename Get>
void column(std::string& out, const char* key, const AnalysisCurve& c, Get get) {
    out += ",\"";
    out += key;
    out += "\":[";
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        if (i) out += ',';
        get(c.points[i]);
    }
    out += ']';
}

}  // namespace

void appendAnalysisFigures(std::string& out, const AnalysisFigures& f) {
    out += "{\"bars\":";
    appendInteger(out, static_cast<long long>(f.bars));
    intField(out, "firstDate", f.firstDate);
    intField(out, "lastDate", f.lastDate);
    field(out, "startEquity", f.startEquity);
    field(out, "endEquity", f.endEquity);
    field(out, "totalReturnPct", f.totalReturnPct);
    field(out, "annualReturnPct", f.annualReturnPct);
    field(out, "volatilityPct", f.volatilityPct);
    field(out, "sharpe", f.sharpe);
    field(out, "sortino", f.sortino);
    field(out, "calmar", f.calmar);
    field(out, "maxDrawdownPct", f.maxDrawdownPct);
    field(out, "maxDrawdown", f.maxDrawdown);
    intField(out, "maxDrawdownBars", f.maxDrawdownBars);
    intField(out, "maxDrawdownDays", f.maxDrawdownDays);
    intField(out, "maxDrawdownPeak", f.maxDrawdownPeak);
    intField(out, "maxDrawdownTrough", f.maxDrawdownTrough);
    intField(out, "maxDrawdownRecovery", f.maxDrawdownRecovery);
    intField(out, "drawdowns", f.drawdowns);
    field(out, "averageDrawdownPct", f.averageDrawdownPct);
    intField(out, "longestDrawdownBars", f.longestDrawdownBars);
    intField(out, "longestDrawdownDays", f.longestDrawdownDays);
    field(out, "timeInMarketPct", f.timeInMarketPct);
    intField(out, "bestMonth", f.bestMonth);
    field(out, "bestMonthPct", f.bestMonthPct);
    intField(out, "worstMonth", f.worstMonth);
    field(out, "worstMonthPct", f.worstMonthPct);
    out += '}';
}

void appendAnalysisCurve(std::string& out, const AnalysisCurve& c) {
    out += "{\"startEquity\":";
    number(out, c.startEquity);
    column(out, "stamps", c, [&](const AnalysisPoint& p) {
        out += '"';
        appendStamp(out, p.stamp);
        out += '"';
    });
    column(out, "equity", c, [&](const AnalysisPoint& p) { number(out, p.equity); });
    column(out, "drawdownPct", c, [&](const AnalysisPoint& p) { number(out, p.drawdownPct); });
    column(out, "inMarket", c,
           [&](const AnalysisPoint& p) { out += p.inMarket ? "true" : "false"; });
    if (c.hasReference)
        column(out, "reference", c, [&](const AnalysisPoint& p) { number(out, p.reference); });
    else
        out += ",\"reference\":null";
    out += '}';
}

std::string analysisMembers(const std::vector<AnalysisRow>& rows, double riskFreePct) {
    std::size_t size = 64;
    for (const AnalysisRow& r : rows)
        size += 1200 + r.years.size() * 200 + r.curve.points.size() * 90;
    std::string out;
    out.reserve(size);
    out += "\"analysis\":{";
    field(out, "riskFreePct", riskFreePct, true);
    out += ",\"rows\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AnalysisRow& r = rows[i];
        if (i) out += ',';
        out += "{\"figures\":";
        appendAnalysisFigures(out, r.figures);
        out += ",\"years\":[";
        for (std::size_t y = 0; y < r.years.size(); ++y) {
            const AnalysisYear& year = r.years[y];
            if (y) out += ',';
            out += "{\"year\":";
            appendInteger(out, static_cast<long long>(year.year));
            out += ",\"monthPct\":[";
            for (std::size_t m = 0; m < 12; ++m) {
                if (m) out += ',';
                if (year.hasMonth[m])
                    number(out, year.monthPct[m]);
                else
                    out += "null";
            }
            out += ']';
            field(out, "yearPct", year.yearPct);
            out += '}';
        }
        out += "],\"curve\":";
        if (r.curve.points.empty() && r.figures.bars > 0)
            out += "null";
        else
            appendAnalysisCurve(out, r.curve);
        out += '}';
    }
    out += "]}";
    return out;
}

}  // namespace kvt::hostapp
