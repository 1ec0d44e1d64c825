#include "host/cli/analysis_json.h"

#include <vector>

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
void columnOf(JsonWriter& j, const char (&key)[N], const AnalysisCurve& c, Write write) {
    j.key(key).open('[');
    for (const AnalysisPoint& p : c.points) write(p);
    j.close(']');
}

// The columns of a curve after its start equity, each written by writeColumn.
constexpr int curveColumns = 5;

void writeColumn(JsonWriter& j, const AnalysisCurve& c, int column) {
    switch (column) {
        case 0:
            return columnOf(j, "stamps", c, [&](const AnalysisPoint& p) { j.stamp(p.stamp); });
        case 1:
            return columnOf(j, "equity", c, [&](const AnalysisPoint& p) { j.number(p.equity); });
        case 2:
            return columnOf(j, "drawdownPct", c,
                            [&](const AnalysisPoint& p) { j.number(p.drawdownPct); });
        case 3:
            return columnOf(j, "inMarket", c,
                            [&](const AnalysisPoint& p) { j.boolean(p.inMarket); });
        default:
            if (c.hasReference)
                columnOf(j, "reference", c, [&](const AnalysisPoint& p) { j.number(p.reference); });
            else
                j.key("reference").null();
    }
}

bool hasCurve(const AnalysisRow& r) {
    return !(r.curve.points.empty() && r.figures.bars > 0);
}

// About how many characters part `part` of row r takes (see writeRowPart).
std::size_t partSize(const AnalysisRow& r, int part) {
    return part == 0 ? 800 + r.years.size() * 250 : r.curve.points.size() * 20;
}

// A row is written in parts, so that a long curve spreads over several pieces: the first is the
// row's figures, its years and the start of its curve (or its null); then one for each curve
// column, the last closing the curve and the row. A part after the first goes on with the
// row's object: it begins with a member, which follows the one before it after a comma like any
// next value, in the same piece or in the next.
void writeRowPart(JsonWriter& j, const AnalysisRow& r, int part) {
    if (part > 0) {
        writeColumn(j, r.curve, part - 1);
        if (part == curveColumns) j.close('}').close('}');
        return;
    }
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
    if (!hasCurve(r)) {
        j.null();
        j.close('}');
        return;
    }
    j.open('{');
    real(j, "startEquity", r.curve.startEquity);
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
    for (int column = 0; column < curveColumns; ++column) writeColumn(j, c, column);
    j.close('}');
}

bool writeAnalysisMembers(JsonWriter& j, const std::vector<AnalysisRow>& rows, double riskFreePct,
                          unsigned threads) {
    j.key("analysis").open('{');
    real(j, "riskFreePct", riskFreePct);
    j.key("rows").open('[');
    // The parts of the rows, and the pieces they are written in: about 64 kB of text each by
    // the parts' sizes.
    struct Part {
        std::size_t row;
        int part;
    };
    std::vector<Part> parts;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int part = 0; part <= (hasCurve(rows[i]) ? curveColumns : 0); ++part)
            parts.push_back({i, part});
    const std::vector<std::size_t> pieceStarts =
        pieceBounds(parts.size(), jsonPieceSize,
                    [&](std::size_t k) { return partSize(rows[parts[k].row], parts[k].part); });
    const bool ok = writePiecesInOrder(
        j, pieceStarts.size() - 1, threads, [&](JsonText& text, std::size_t piece) {
            JsonWriter part(text);
            for (std::size_t k = pieceStarts[piece]; k < pieceStarts[piece + 1]; ++k)
                writeRowPart(part, rows[parts[k].row], parts[k].part);
        });
    if (!ok) return false;
    j.close(']');
    j.close('}');
    return !j.failed();
}

std::size_t analysisTextSize(const std::vector<AnalysisRow>& rows) {
    std::size_t size = 64;
    for (const AnalysisRow& r : rows)
        for (int part = 0; part <= (hasCurve(r) ? curveColumns : 0); ++part)
            size += partSize(r, part);
    return size;
}

std::string analysisMembers(const std::vector<AnalysisRow>& rows, double riskFreePct,
                            unsigned threads) {
    JsonText text;
    JsonWriter j(text);
    writeAnalysisMembers(j, rows, riskFreePct, threads);
    return std::string(text.view());
}

}  // namespace kvt::hostapp
