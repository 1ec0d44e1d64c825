// Reading a data directory again while the terminal runs: the bars of unchanged files are kept,
// the changed ones are read when next asked for.

#include <set>

#include "host/data/market_data.h"

namespace kvt::hostdata {
namespace {

bool sameFile(const BarFile& a, const BarFile& b) {
    return a.path == b.path && a.size == b.size && a.modified == b.modified;
}

bool sameRow(const Instrument& a, const Instrument& b) {
    return a.name == b.name && a.kind == b.kind && a.multiplier == b.multiplier &&
           a.tick == b.tick && a.decimals == b.decimals;
}

std::string keyText(const Instrument& ins) {
    return std::to_string(ins.market) + ":" + ins.code;
}

}  // namespace

MarketData::Reload MarketData::reload() {
    Reload report;
    MarketData next;
    if (!next.load(m_directory)) {
        addMessages(LoadMessageKind::Problem, next.problems());
        return report;
    }
    std::unique_lock<std::mutex> gate(m_reloadGate);
    std::unique_lock<std::shared_mutex> writing(m_reloadLock);
    gate.unlock();
    std::lock_guard<std::mutex> caching(m_cacheLock);
    report.ok = true;
    bool eventsChanged = !sameFile(m_adjustmentsFile, next.m_adjustmentsFile);
    std::vector<bool> kept(m_entries.size(), false);
    std::map<std::tuple<int, int, int>, std::shared_ptr<const std::vector<BarRecord>>> cache;
    for (std::size_t i = 0; i < next.m_instruments.size(); ++i) {
        const Instrument& ins = next.m_instruments[i];
        int old = find(ins.market, ins.code);
        if (old < 0) {
            report.added.push_back(keyText(ins));
            continue;
        }
        auto o = static_cast<std::size_t>(old);
        Entry& before = *m_entries[o];
        Entry& after = *next.m_entries[i];
        // Events are compared by whether the instrument has any: a changed event file reads
        // again every instrument it concerns, before or after.
        bool events = eventsChanged && (!before.adjustments.empty() || !before.pending.empty() ||
                                        !after.pending.empty());
        if (!sameRow(m_instruments[o], ins) || !sameFile(before.dayFile, after.dayFile) ||
            !sameFile(before.minuteFile, after.minuteFile) || events) {
            report.changed.push_back(keyText(ins));
            continue;
        }
        // Unchanged: the parsed bars, their once-flags and the built series move over.
        std::swap(m_entries[o], next.m_entries[i]);
        kept[o] = true;
        for (auto& [key, series] : m_cache)
            if (std::get<0>(key) == old)
                cache.emplace(
                    std::make_tuple(static_cast<int>(i), std::get<1>(key), std::get<2>(key)),
                    series);
    }
    for (std::size_t o = 0; o < m_instruments.size(); ++o)
        if (next.find(m_instruments[o].market, m_instruments[o].code) < 0)
            report.removed.push_back(keyText(m_instruments[o]));
    // Whoever still holds a reference into the old entries or table keeps reading them.
    for (std::size_t o = 0; o < m_entries.size(); ++o)
        if (!kept[o]) m_retiredEntries.push_back(std::move(m_entries[o]));
    m_retiredInstruments.push_back(std::move(m_instruments));
    m_instruments = std::move(next.m_instruments);
    m_entries = std::move(next.m_entries);
    m_index = std::move(next.m_index);
    m_adjustmentsFile = next.m_adjustmentsFile;
    m_cache = std::move(cache);
    m_latestKnown = false;
    m_latestDate = 0;
    // The table's messages again, less those already told.
    std::vector<std::string> problems, notices;
    {
        std::set<std::string> told;
        for (const LoadMessage& m : messages()) told.insert(m.text);
        for (const LoadMessage& m : next.messages())
            if (!told.count(m.text))
                (m.kind == LoadMessageKind::Problem ? problems : notices).push_back(m.text);
    }
    addMessages(LoadMessageKind::Problem, problems);
    addMessages(LoadMessageKind::Notice, notices);
    return report;
}

}  // namespace kvt::hostdata
