/*
 * Finds the instruments of a run that have no bars within their dates and words a notice about
 * them. The two runInstruments overloads bring a scheme or a combination into the same flat list,
 * which noBarsNotice then checks against the market data. Market and code together identify an
 * instrument there, so entries that differ just in period or dates are merged.
 */
#include "host/data/bar_coverage.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/platform/fixed_text.h"

namespace kvt::hostdata {
namespace {

// Splits the number by its decimal digits: 20240105 gives 2024, 1 and 5, written as "2024-01-05".
std::string dateText(int yyyymmdd) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100,
                  yyyymmdd % 100);
    return text;
}

bool hasBarsInRange(const MarketData& data, const RunInstrument& r, Adjust adjust) {
    int index = data.find(r.market, r.code);
    // An instrument the market data does not know counts as one without bars.
    if (index < 0) return false;
    auto bars = data.series(index, r.periodId, adjust);
    return std::any_of(bars->begin(), bars->end(), [&](const BarRecord& b) {
        int d = b.stamp.yyyymmdd();
        // A date of 0 leaves that side of the range open; both ends are inclusive.
        return (r.fromDate == 0 || d >= r.fromDate) && (r.toDate == 0 || d <= r.toDate);
    });
}

// How many codes the notice names before it only counts them.
constexpr std::size_t namedCodes = 10;

}  // namespace

std::vector<RunInstrument> runInstruments(const SchemeRecord& scheme, int periodId) {
    SchemeHead head = scheme.head();
    std::vector<RunInstrument> out;
    for (const InstrumentRef& r : scheme.instruments())
        out.push_back({r.market, std::string(fieldText(r.code)), periodId, head.startDate, head.endDate});
    return out;
}

std::vector<RunInstrument> runInstruments(const std::vector<CombinationItem>& items) {
    std::vector<RunInstrument> out;
    for (const CombinationItem& item : items) {
        // A fresh, zeroed head for each item, so that no dates carry over from the item before.
        SchemeHead head{};
        loadItemSettings(head, item);
        out.push_back({item.instrument.market, std::string(fieldText(item.instrument.code)),
                       item.formula.period, head.startDate, head.endDate});
    }
    return out;
}

std::string noBarsNotice(const MarketData& data, const std::vector<RunInstrument>& run,
                         Adjust adjust) {
    // In the order the run names them, each instrument once.
    std::vector<std::pair<int, std::string>> order;
    // The map sorts by market and code, so the order of the run is kept apart in the vector above.
    std::map<std::pair<int, std::string>, bool> hasBars;
    bool oneRange = true;
    for (const RunInstrument& r : run) {
        auto key = std::make_pair(r.market, r.code);
        auto [it, added] = hasBars.emplace(key, false);
        if (added) order.push_back(key);
        // emplace leaves an existing entry alone, so a true found earlier stands and the bars are
        // not searched again.
        it->second = it->second || hasBarsInRange(data, r, adjust);
        oneRange = oneRange && r.fromDate == run.front().fromDate && r.toDate == run.front().toDate;
    }
    std::vector<std::string> without;
    for (const auto& key : order)
        if (!hasBars[key]) without.push_back(std::to_string(key.first) + ":" + key.second);
    if (without.empty()) return {};
    std::string text = std::to_string(without.size()) + " of " + std::to_string(order.size()) +
                       (order.size() == 1 ? " instrument" : " instruments") + " had no bars in the range";
    // run cannot be empty here, since without holds at least one of its instruments.
    const RunInstrument& first = run.front();
    // The dates are named only when the entries share them and both ends are set; otherwise the
    // text stops at "in the range".
    if (oneRange && first.fromDate && first.toDate)
        text += " " + dateText(first.fromDate) + " to " + dateText(first.toDate);
    for (std::size_t i = 0; i < without.size() && i < namedCodes; ++i)
        text += (i == 0 ? ": " : ", ") + without[i];
    // With 12 such instruments, ten are named and "and 2 more" follows.
    if (without.size() > namedCodes) text += " and " + std::to_string(without.size() - namedCodes) + " more";
    return text;
}

}  // namespace kvt::hostdata
