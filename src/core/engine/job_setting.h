#pragma once
// What a job is evaluated with: the path that evaluates it, its settings, its period and the
// bars it runs on. The evaluation paths and every series or chart of a job take these from the
// functions here, so that a chart always shows the bars that produced the job's signals.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/contract/bar_record.h"
#include "core/engine/bar_cache.h"
#include "core/engine/eval_job.h"
#include "core/engine/job_context.h"
#include "core/scheme/period_id.h"

namespace kvt {

enum class JobPath { Ordinary, Composite, Tradable };

// Bar-by-bar calculations keep at most the last bars of their range that the run's bar limit
// allows (barCap unless the run sets its own): a tradable formula recomputed bar by bar always,
// an ordinary formula when its record has the bar-by-bar flag; a composite formula never.
bool capsBars(JobPath path, std::uint32_t recordFlags);

// The user's bar limit: the value "BarwiseBarLimit" of section "Other" in user.ini of the user
// directory (GBK path ending with a separator); barCap when the directory is empty, the file or
// the value is missing, or the value is below 1.
int userBarLimit(const std::string& userDirectory);
inline constexpr const char* barLimitKey = "BarwiseBarLimit";

// The library's number of an item's formula: found by its short name, since the library may
// have renumbered its formulas since the item was made (the last record of that name); the
// stored number when the name is empty. −1 when the name is not found.
int itemFormulaNumber(const FormulaEntry& entry, CMainCalcInterface* library);

// The combination item of a job: the item whose entry id, type and instrument are the job's
// and, for a library formula, whose formula is the job's formula. Ids alone collide: the items
// of schemes added within a few seconds of each other share ids. Null when none is.
const CombinationItem* itemOfJob(const JobContext& ctx, const EvalJob& job);

// The path that evaluates a job; nullopt when a combination job's formula record is missing.
std::optional<JobPath> jobPath(const JobContext& ctx, const EvalJob& job);

// The settings of a job: the run's scheme, or in a combination run the settings of the job's
// item (bytes 4 to 164; the rest zero). nullopt when a combination job has no item.
std::optional<SchemeHead> jobScheme(const JobContext& ctx, const EvalJob& job);

struct JobSetting {
    JobPath path = JobPath::Ordinary;
    SchemeHead scheme{};
    std::uint16_t period = defaultPeriod;
    const FormulaEntry* entry = nullptr;  // the job's entry; null for a composite formula
    int compositeIndex = -1;              // a composite formula's index
    bool capped = false;                  // at most the last ctx.barLimit bars
};

// The setting of a job on a path; nullopt when its item, its entry or, for a capped path, its
// formula record cannot be found.
std::optional<JobSetting> jobSetting(const JobContext& ctx, const EvalJob& job, JobPath path);

struct JobBars {
    std::vector<BarRecord> bars;  // bar index i of the job's signals is bars[i]
    int available = 0;            // the bars of the range with its extra bars, before the cap
    bool capped() const { return available > static_cast<int>(bars.size()); }
};

// A job's bars where they lie: bars [begin, end) of the instrument's bars, which every job of
// the run on that instrument and period shares and none changes.
struct JobBarView {
    SharedBars source;
    int begin = 0, end = 0;
    int available = 0;  // as in JobBars
    const BarRecord* data() const { return source ? source->bars.data() + begin : nullptr; }
    int size() const { return end - begin; }
    bool capped() const { return available > size(); }
    // The dates never fall, so a date range can be found by binary search.
    bool dateOrdered() const { return source && source->dateOrdered; }
};

// The bars kept for a job: at most extra bars before the first bar on or after the start date,
// through the last bar not after the end date. Returns [begin, end) indices into bars. With
// dateOrdered the bars are known to be in date order and are searched, not walked; the answer
// is the walk's.
std::pair<int, int> trimRange(const BarRecord* bars, int n, int startDate, int endDate,
                              int extraBars, bool dateOrdered);
std::pair<int, int> trimRange(const std::vector<BarRecord>& bars, int startDate, int endDate,
                              int extraBars);

// The first and last evaluated dates of a job's first n bars (dateOrdered as for trimRange).
std::pair<int, int> evaluatedDates(const BarRecord* bars, int n, int startDate, int endDate,
                                   bool dateOrdered = false);

// The bars [begin, end) of bars[0..n) dated inside [startDate, endDate] when they are in date
// order: the only bars a walk that skips the others would look at.
std::pair<int, int> datedRange(const BarRecord* bars, int n, int startDate, int endDate);

// All bars of the job's instrument for its period (from the run's cache when it has one),
// trimmed to its range with the extra bars before it, then the last ctx.barLimit when the
// setting is capped. Empty when the host has none.
JobBarView jobBarView(const JobContext& ctx, const EvalJob& job, const JobSetting& setting);

// The bars of a request as the run gives them (runBars), through the worker's memo where it has
// one.
SharedBars contextBars(const JobContext& ctx, const char* code, std::uint16_t market,
                       std::uint16_t period, const DateStamp& from, const DateStamp& to);
// The same bars as a copy.
JobBars jobBars(const JobContext& ctx, const EvalJob& job, const JobSetting& setting);

// The bars a job of the run ran on, for its series and charts; nullopt when the job cannot be
// placed (as its evaluation could not).
std::optional<JobBars> barsOfJob(const JobContext& ctx, const EvalJob& job);

}  // namespace kvt
