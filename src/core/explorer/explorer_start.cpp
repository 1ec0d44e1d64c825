/*
 * Turns the choices made in the explorer into one engine run, and afterwards reports how much of
 * its output was kept. The functions share no state. The rule from explorerPeriodRule feeds the
 * range and notice functions, explorerCheck decides whether a start may go on, and
 * explorerRunRequest builds the run on the record that explorerBaseScheme returns. After the run,
 * explorerResultsInputs and explorerShortfalls both reach an entry's results through explorerKey.
 */
#include "core/explorer/explorer_start.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/engine/optimisation.h"
#include "core/explorer/explorer_list.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/scheme_file.h"
#include "core/scheme/scheme_rules.h"
#include "core/scheme/store_names.h"

namespace kvt {

ExplorerPeriodRule explorerPeriodRule(int periodId, int unitKind) {
    ExplorerPeriodRule rule;
    rule.rangeAllowed = periodId >= 4 && periodId <= 6;
    rule.secondNotice = periodId == 12 || periodId == 13 || unitKind == 3;
    return rule;
}

int explorerTimeRange(int chosen, const ExplorerPeriodRule& rule) {
    return rule.rangeAllowed && chosen == 1 ? 1 : 0;
}

std::string explorerPeriodNotice(const ExplorerPeriodRule& rule) {
    return rule.secondNotice ? gbk("不支持秒线数据评测") : std::string();
}

int explorerDefaultPeriodIndex(const PeriodTable& table) {
    const int count = table.count;  // a packed field, copied
    // A negative count becomes 0 and so gives −1, and the search never looks beyond 25 entries
    // whatever the host's table says.
    const int n = std::clamp(count, 0, 25);
    if (n == 0) return -1;
    for (int i = 0; i < n; ++i)
        if (table.entries[i].id == explorerDefaultPeriodId) return i;
    return 0;
}

ExplorerRefusal explorerCheck(const ExplorerSettings& s, std::size_t tickedFormulas) {
    // Dates are yyyymmdd integers, so their numeric order is calendar order. Equal dates pass:
    // 20240105 to 20240105 is a range of one day.
    if (s.timeRange == 1 && s.startDate > s.endDate) return ExplorerRefusal::StartAfterEnd;
    if (s.periodId < 0) return ExplorerRefusal::NoPeriod;
    if (tickedFormulas == 0) return ExplorerRefusal::NoFormula;
    return ExplorerRefusal::None;
}

std::string explorerRefusalText(ExplorerRefusal refusal) {
    switch (refusal) {
        case ExplorerRefusal::StartAfterEnd:
            return gbk("起始日期应在终至日期之前!\r\n");
        case ExplorerRefusal::NoPeriod:
            return gbk("请先选中评测周期!\r\n");
        case ExplorerRefusal::NoFormula:
            return gbk("请先选中评测指标!");
        case ExplorerRefusal::None:
            break;
    }
    return {};
}

std::string explorerEngineBusyText() {
    return gbk("正在进行另一项评测,请等待其结束后再开始!");
}

SchemeRecord explorerBaseScheme(std::string_view userDir) {
    SchemeRead read = readSchemeFile(defaultSchemePath(userDir));
    // Only a file that cannot be opened gives the default record; one that opens but is short or
    // empty still goes through fromBytes.
    if (!read.opened) return defaultSchemeRecord();
    const std::vector<std::uint8_t>& bytes = read.record.bytes();
    // The smaller size keeps the end iterator inside a short file's bytes. Whatever follows the
    // minimum size in a longer file does not reach the run.
    const std::size_t n = std::min(bytes.size(), schemeMinimumSize);
    return SchemeRecord::fromBytes({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)});
}

RunRequest explorerRunRequest(const SchemeRecord& base, const ExplorerSettings& s,
                              std::vector<FormulaEntry> ticked, int today) {
    RunRequest r;
    r.mode = RunMode::Single;
    r.scheme = base;
    r.scheme.setInstruments({s.instrument});
    const bool range = s.timeRange == 1;
    r.scheme.editHead([&](SchemeHead& h) {
        h.startDate = range ? s.startDate : explorerAllDataStart;
        h.endDate = range ? s.endDate : today;
    });
    // Without the floor at 0, a period of −1 would wrap to 65535 in 16 unsigned bits;
    // explorerCheck refuses negative ids before a start.
    const auto period = static_cast<std::uint16_t>(std::max(s.periodId, 0));
    for (FormulaEntry& e : ticked) e.period = period;
    // Each entry is paired with its number of sets, so the count is worked out once per entry and
    // not at every comparison of the sort.
    std::vector<std::pair<long long, FormulaEntry>> bySets;
    for (const FormulaEntry& e : ticked) bySets.emplace_back(combinationCount(e), e);
    // Stability keeps list order among equals: counts 500, 20, 500 come out as 20, the first 500,
    // the second 500.
    std::stable_sort(bySets.begin(), bySets.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [sets, e] : bySets) r.formulas.push_back(e);
    const std::uint16_t adjust = base.head().priceAdjust;
    // Stored values 0, 1 and 2 pass unchanged; a larger one, such as 7, becomes 1.
    r.priceAdjust = adjust <= 2 ? adjust : 1;
    r.tradable = false;
    r.timeDimension = false;
    return r;
}

ResultsInputs explorerResultsInputs(const ResultStore& results,
                                    const std::vector<FormulaEntry>& runFormulas,
                                    const SchemeRecord& scheme, const FormulaEntry& shown) {
    ResultsInputs in;
    // The inputs hold pointers to the results, the formulas and the scheme, so the caller must
    // keep all three alive for as long as the inputs are used.
    in.results = &results;
    in.formulas = &runFormulas;
    in.entryIndex = 0;
    // The run is ordered by number of sets, so the position of shown in the list says nothing
    // about its index here; it is looked up by id, type and number together.
    for (std::size_t i = 0; i < runFormulas.size(); ++i) {
        const FormulaEntry& e = runFormulas[i];
        if (e.id == shown.id && e.type == shown.type && e.number == shown.number) {
            in.entryIndex = static_cast<int>(i);
            break;
        }
    }
    in.scheme = &scheme;
    // With an empty run, index 0 would read past the end of the vector, so the row template keeps
    // its default.
    if (!runFormulas.empty())
        in.rowTemplate = explorerKey(runFormulas[static_cast<std::size_t>(in.entryIndex)]);
    in.optimisationView = true;
    in.conditionEnabled = true;
    return in;
}

std::vector<ExplorerShortfall> explorerShortfalls(const ResultMap& results,
                                                  const std::vector<FormulaEntry>& runFormulas) {
    std::vector<ExplorerShortfall> out;
    for (const FormulaEntry& e : runFormulas) {
        // An entry without stored results gives an empty range and a count of 0, and is then
        // reported with nothing kept.
        auto range = results.equal_range(explorerKey(e));
        const auto kept = static_cast<long long>(std::distance(range.first, range.second));
        const long long sets = combinationCount(e);
        if (kept < sets) out.push_back({std::string(fieldText(e.shortName)), sets, kept});
    }
    return out;
}

std::string explorerShortfallText(const std::vector<ExplorerShortfall>& shortfalls) {
    if (shortfalls.empty()) return {};
    std::string text = gbk("结果超过") + std::to_string(maxStoredResults) + gbk("组的保存上限:");
    for (std::size_t i = 0; i < shortfalls.size(); ++i) {
        const ExplorerShortfall& f = shortfalls[i];
        // Two shortfalls, A with 60 of 100 and B with 0 of 200, read ": A 100组参数中保存了60组; B
        // 200组参数中保存了0组".
        text += (i == 0 ? " " : "; ") + f.shortName + " " + std::to_string(f.sets) +
                gbk("组参数中保存了") + std::to_string(f.kept) + gbk("组");
    }
    return text;
}

}  // namespace kvt
