#include "core/explorer/explorer_start.h"

#include <algorithm>

#include "core/explorer/explorer_list.h"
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
    const int n = std::clamp(table.count, 0, 25);
    if (n == 0) return -1;
    for (int i = 0; i < n; ++i)
        if (table.entries[i].id == explorerDefaultPeriodId) return i;
    return 0;
}

ExplorerRefusal explorerCheck(const ExplorerSettings& s, std::size_t tickedFormulas) {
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
    if (!read.opened) return defaultSchemeRecord();
    const std::vector<std::uint8_t>& bytes = read.record.bytes();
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
    const auto period = static_cast<std::uint16_t>(std::max(s.periodId, 0));
    for (FormulaEntry& e : ticked) e.period = period;
    r.formulas = std::move(ticked);
    const std::uint16_t adjust = base.head().priceAdjust;
    r.priceAdjust = adjust <= 2 ? adjust : 1;
    r.tradable = false;
    r.timeDimension = false;
    return r;
}

ResultsInputs explorerResultsInputs(const ResultStore& results,
                                    const std::vector<FormulaEntry>& runFormulas,
                                    const SchemeRecord& scheme) {
    ResultsInputs in;
    in.results = &results;
    in.formulas = &runFormulas;
    in.entryIndex = 0;
    in.scheme = &scheme;
    if (!runFormulas.empty()) in.rowTemplate = explorerKey(runFormulas.front());
    in.optimisationView = true;
    in.conditionEnabled = true;
    return in;
}

}  // namespace kvt
