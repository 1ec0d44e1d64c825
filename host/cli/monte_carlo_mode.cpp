/*
 * Renders a finished Monte Carlo report in two forms: a fixed-width table for reading and a JSON
 * member for a larger document. Both set the actual figures beside the 5, 50 and 95 percent points
 * of the shuffled and the bootstrap runs, and neither computes anything new. The row number is
 * passed in and only labels the result. Table and JSON name their figures separately, so a new
 * figure has to be added to both.
 */
#include "host/cli/monte_carlo_mode.h"

#include <cmath>
#include <cstdio>

#include "host/cli/json_writer.h"

namespace kvt::hostapp {
namespace {

// Takes the key as a character array, so a string literal fits but a pointer does not.
template <std::size_t N>
void percentiles(JsonWriter& j, const char (&key)[N], const MonteCarloPercentiles& p) {
    j.key(key).open('{');
    j.field("p5", p.p5).field("p50", p.p50).field("p95", p.p95);
    j.close('}');
}

template <std::size_t N>
void distribution(JsonWriter& j, const char (&key)[N], const MonteCarloDistribution& d) {
    j.key(key).open('{');
    percentiles(j, "finalCapital", d.finalCapital);
    percentiles(j, "maxDrawdownPct", d.maxDrawdownPct);
    percentiles(j, "maxDrawdown", d.maxDrawdown);
    percentiles(j, "longestLosingStreak", d.longestLosingStreak);
    j.close('}');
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
        // A pointer to member, so one table of figures serves both distributions.
        const MonteCarloPercentiles MonteCarloDistribution::*of;
    };
    const Figure figures[] = {
        {"final capital", r.actual.finalCapital, &MonteCarloDistribution::finalCapital},
        {"max drawdown (%)", r.actual.maxDrawdownPct, &MonteCarloDistribution::maxDrawdownPct},
        {"max drawdown", r.actual.maxDrawdown, &MonteCarloDistribution::maxDrawdown},
        {"longest losing streak", static_cast<double>(r.actual.longestLosingStreak),
         &MonteCarloDistribution::longestLosingStreak},
    };
    // Gives eight rows, four for each distribution; the actual value does not depend on the
    // distribution and appears in both groups.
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

// Returns the member "monteCarlo" without enclosing braces, so the caller has to place it inside
// an object.
std::string monteCarloMembers(const MonteCarloReport& r, int row) {
    JsonText text;
    JsonWriter j(text);
    j.key("monteCarlo").open('{');
    j.field("row", static_cast<long long>(row)).field("runs", static_cast<long long>(r.runs));
    j.field("seed", static_cast<unsigned long long>(r.seed));
    j.field("trades", static_cast<long long>(r.trades));
    j.field("startCapital", r.startCapital);
    j.key("actual").open('{');
    j.field("finalCapital", r.actual.finalCapital);
    j.field("maxDrawdownPct", r.actual.maxDrawdownPct);
    j.field("maxDrawdown", r.actual.maxDrawdown);
    j.field("longestLosingStreak", static_cast<long long>(r.actual.longestLosingStreak));
    j.close('}');
    distribution(j, "shuffled", r.shuffled);
    distribution(j, "bootstrap", r.bootstrap);
    j.close('}');
    // Copies the characters, as the view refers to the local text, which ends with this function.
    return std::string(text.view());
}

}  // namespace kvt::hostapp
