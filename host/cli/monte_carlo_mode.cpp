#include "host/cli/monte_carlo_mode.h"

#include <cstdio>

#include "host/cli/number_text.h"

namespace kvt::hostapp {
namespace {

void percentiles(std::string& out, const char* key, const MonteCarloPercentiles& p) {
    out += '"';
    out += key;
    out += "\":{\"p5\":";
    appendJsonNumberOrNull(out, p.p5);
    out += ",\"p50\":";
    appendJsonNumberOrNull(out, p.p50);
    out += ",\"p95\":";
    appendJsonNumberOrNull(out, p.p95);
    out += '}';
}

void distribution(std::string& out, const char* key, const MonteCarloDistribution& d) {
    out += '"';
    out += key;
    out += "\":{";
    percentiles(out, "finalCapital", d.finalCapital);
    out += ',';
    percentiles(out, "maxDrawdownPct", d.maxDrawdownPct);
    out += ',';
    percentiles(out, "maxDrawdown", d.maxDrawdown);
    out += ',';
    percentiles(out, "longestLosingStreak", d.longestLosingStreak);
    out += '}';
}

}  // namespace

std::string monteCarloText(const MonteCarloReport& r, int row) {
    char line[256];
    std::string text;
    std::snprintf(line, sizeof line,
                  "\nMonte Carlo of row %d: %d trades, %d runs, seed %llu; start capital %.2f\n",
                  row, r.trades, r.runs, static_cast<unsigned long long>(r.seed), r.startCapital);
    text += line;
    std::snprintf(line, sizeof line, "%-32s  %14s  %14s  %14s  %14s\n", "", "actual", "5%", "50%",
                  "95%");
    text += line;
    struct Figure {
        const char* name;
        double actual;
        const MonteCarloPercentiles MonteCarloDistribution::*of;
    };
    const Figure figures[] = {
        {"final capital", r.actual.finalCapital, &MonteCarloDistribution::finalCapital},
        {"max drawdown (%)", r.actual.maxDrawdownPct, &MonteCarloDistribution::maxDrawdownPct},
        {"max drawdown", r.actual.maxDrawdown, &MonteCarloDistribution::maxDrawdown},
        {"longest losing streak", static_cast<double>(r.actual.longestLosingStreak),
         &MonteCarloDistribution::longestLosingStreak},
    };
    for (auto [label, d] : {std::pair{"shuffled", &r.shuffled}, {"bootstrap", &r.bootstrap}}) {
        for (const Figure& f : figures) {
            const MonteCarloPercentiles& p = d->*f.of;
            std::snprintf(line, sizeof line, "%-32s  %14.2f  %14.2f  %14.2f  %14.2f\n",
                          (std::string(label) + ": " + f.name).c_str(), f.actual, p.p5, p.p50,
                          p.p95);
            text += line;
        }
    }
    return text;
}

std::string monteCarloMembers(const MonteCarloReport& r, int row) {
    std::string out = "\"monteCarlo\":{\"row\":";
    appendInteger(out, static_cast<long long>(row));
    out += ",\"runs\":";
    appendInteger(out, static_cast<long long>(r.runs));
    out += ",\"seed\":";
    appendInteger(out, static_cast<unsigned long long>(r.seed));
    out += ",\"trades\":";
    appendInteger(out, static_cast<long long>(r.trades));
    out += ",\"startCapital\":";
    appendJsonNumberOrNull(out, r.startCapital);
    out += ",\"actual\":{\"finalCapital\":";
    appendJsonNumberOrNull(out, r.actual.finalCapital);
    out += ",\"maxDrawdownPct\":";
    appendJsonNumberOrNull(out, r.actual.maxDrawdownPct);
    out += ",\"maxDrawdown\":";
    appendJsonNumberOrNull(out, r.actual.maxDrawdown);
    out += ",\"longestLosingStreak\":";
    appendInteger(out, static_cast<long long>(r.actual.longestLosingStreak));
    out += "},";
    distribution(out, "shuffled", r.shuffled);
    out += ',';
    distribution(out, "bootstrap", r.bootstrap);
    out += '}';
    return out;
}

}  // namespace kvt::hostapp
