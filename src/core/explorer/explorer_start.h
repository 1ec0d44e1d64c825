#pragma once
// The indicator explorer's run: the period combo's rule for the time range, the start's checks
// and messages, the run request it hands to the start sequence (EvalRun), and the inputs of the
// results window it opens.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/contract/host_records.h"
#include "core/results/results_inputs.h"
#include "core/run/run_request.h"
#include "core/scheme/scheme_record.h"

namespace kvt {

// The period the combo selects when the explorer opens.
inline constexpr int explorerDefaultPeriodId = 4;
// The start of "全部本地数据".
inline constexpr int explorerAllDataStart = 19910101;

// What a period allows: the date range only for ids 4, 5 and 6 (any other period forces
// "全部本地数据"); the second-based notice for ids 12 and 13 and entries of unit kind 3.
struct ExplorerPeriodRule {
    bool rangeAllowed = false;
    bool secondNotice = false;
};
ExplorerPeriodRule explorerPeriodRule(int periodId, int unitKind);
// The time range a period leaves: the one chosen (0 all local data, 1 the dates) when the
// period allows a range, else 0.
int explorerTimeRange(int chosen, const ExplorerPeriodRule& rule);
// The notice of a second-based period (GBK), "" for any other.
std::string explorerPeriodNotice(const ExplorerPeriodRule& rule);
// The combo index of period id 4 in the host's table, or 0 (−1 for an empty table).
int explorerDefaultPeriodIndex(const PeriodTable& table);

// What the user chose around the list.
struct ExplorerSettings {
    InstrumentRef instrument{};
    int periodId = -1;  // −1: no period selected
    int timeRange = 0;  // 0 all local data, 1 from startDate to endDate
    int startDate = 0;  // yyyymmdd, as the pickers show them
    int endDate = 0;
};

// Why a start did not happen, in the order the start tests: dates (time range 1 only), period,
// ticked formulas.
enum class ExplorerRefusal { None, StartAfterEnd, NoPeriod, NoFormula };
ExplorerRefusal explorerCheck(const ExplorerSettings& settings, std::size_t tickedFormulas);
// The message of a refusal (GBK, as shown in the box); "" for None.
std::string explorerRefusalText(ExplorerRefusal refusal);

// The message of a start while another window's run is active on the one engine (GBK): the
// two windows share the engine and its results, so neither starts over the other's run.
std::string explorerEngineBusyText();

// The scheme an explorer run starts from: the first 239 bytes of the default scheme file of
// userDir (a shorter file padded with zeros), or the default record when it cannot be opened.
SchemeRecord explorerBaseScheme(std::string_view userDir);

// The single run of the ticked entries: the base scheme with the one instrument, every entry's
// period the chosen one, and the dates of the time range (range 1 the settings' dates, range 0
// 19910101 to today); price adjustment as the base scheme stores it (forward when it holds
// none); no tradable formula, no time dimension. The entries go to the engine in the order of
// their number of parameter sets, fewest first (equal ones in list order): the engine stores at
// most maxStoredResults results, so a formula with very many sets can only crowd out its own
// last sets, never every set of the formulas after it.
RunRequest explorerRunRequest(const SchemeRecord& base, const ExplorerSettings& settings,
                              std::vector<FormulaEntry> ticked, int today);

// The results window of an explorer run: the run's entries with shown (the first ticked
// formula in list order; the first entry when the run has no such entry) the one listed, one
// row per parameter set, its condition combo enabled.
ResultsInputs explorerResultsInputs(const ResultStore& results,
                                    const std::vector<FormulaEntry>& runFormulas,
                                    const SchemeRecord& scheme, const FormulaEntry& shown);

// A formula of a run whose results were not all kept: of its `sets` parameter sets, the store
// holds `kept` (the engine keeps at most maxStoredResults results of a run).
struct ExplorerShortfall {
    std::string shortName;  // GBK
    long long sets = 0;
    long long kept = 0;
};
// The entries of a completed run with fewer stored results than parameter sets, in run order.
std::vector<ExplorerShortfall> explorerShortfalls(const ResultMap& results,
                                                  const std::vector<FormulaEntry>& runFormulas);
// The window's notice of them (GBK), "" for none: "结果超过70000组的保存上限: KDJEXP 170586组参数
// 中保存了58214组".
std::string explorerShortfallText(const std::vector<ExplorerShortfall>& shortfalls);

}  // namespace kvt
