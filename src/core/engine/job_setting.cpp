/*
 * Settles what a job is evaluated with, in steps that build on each other: jobPath picks the path,
 * jobSetting gathers settings, period and entry for it, and jobBarView cuts the instrument's
 * shared bars to the range these give. In a combination run the settings come from the item
 * matched to the job, otherwise from the run's scheme. barsOfJob goes through the same steps
 * again, so it gives the evaluation's bars only with a context that holds the same settings and
 * limit.
 */
#include "core/engine/job_setting.h"

#include <algorithm>
#include <cstring>

#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/ini_file.h"

namespace kvt {

namespace {

int dateOf(const BarRecord& b) {
    return b.stamp.yyyymmdd();
}

// The first bar from `from` on dated after (strictly: after, else on or after) date; n when none.
int firstDated(const BarRecord* bars, int from, int n, int date, bool strictly, bool ordered) {
    // The binary searches are valid only on bars in date order; the walk below takes bars in any
    // order. Both give an index counted from bars, not from `from`.
    if (ordered) {
        const BarRecord* found =
            strictly ? std::upper_bound(bars + from, bars + n, date,
                                        [](int d, const BarRecord& b) { return d < dateOf(b); })
                     : std::lower_bound(bars + from, bars + n, date,
                                        [](const BarRecord& b, int d) { return dateOf(b) < d; });
        return static_cast<int>(found - bars);
    }
    for (int i = from; i < n; ++i)
        if (strictly ? dateOf(bars[i]) > date : dateOf(bars[i]) >= date) return i;
    return n;
}

}  // namespace

std::pair<int, int> trimRange(const BarRecord* bars, int n, int startDate, int endDate,
                              int extraBars, bool dateOrdered) {
    if (n < 1) return {0, 0};
    int first = firstDated(bars, 0, n, startDate, false, dateOrdered);
    // When every bar is dated before the start date, the last bar stands in as the first one of
    // the range.
    if (first == n) first = n - 1;
    // The end is looked for from bar 1 on: a first bar after the end date still stays.
    int last = firstDated(bars, std::min(1, n), n, endDate, true, dateOrdered) - 1;
    last = std::max(last, 0);
    int begin = first - std::min(std::max(extraBars, 0), first);
    // With bars of the 2nd, 3rd, 4th and 5th, start and end on the 4th and one extra bar, first is
    // 2, last is 2 and begin is 1, which gives [1, 3). The maximum turns a range that ends before
    // it begins into an empty one.
    return {begin, std::max(begin, last + 1)};
}

std::pair<int, int> trimRange(const std::vector<BarRecord>& bars, int startDate, int endDate,
                              int extraBars) {
    return trimRange(bars.data(), static_cast<int>(bars.size()), startDate, endDate, extraBars,
                     false);
}

std::pair<int, int> datedRange(const BarRecord* bars, int n, int startDate, int endDate) {
    int begin = firstDated(bars, 0, n, startDate, false, true);
    // The end is searched from begin on, so an end date before the start date gives an empty
    // range.
    int end = std::max(begin, firstDated(bars, begin, n, endDate, true, true));
    return {begin, end};
}

std::pair<int, int> evaluatedDates(const BarRecord* bars, int n, int startDate, int endDate,
                                   bool dateOrdered) {
    // Needs at least one bar. These two dates stand where no bar lies in the range or none is
    // dated on the end date, and the clamps below then bring them inside it.
    int first = bars[0].stamp.yyyymmdd();
    int last = bars[n - 1].stamp.yyyymmdd();
    if (dateOrdered) {
        auto [begin, end] = datedRange(bars, n, startDate, endDate);
        if (begin < end) first = dateOf(bars[begin]);
        if (begin < end && dateOf(bars[end - 1]) == endDate) last = endDate;
    } else {
        // Takes the first bar by position that lies in the range, which in unordered bars need not
        // have the earliest date.
        for (int i = 0; i < n; ++i) {
            int d = bars[i].stamp.yyyymmdd();
            if (d >= startDate && d <= endDate) {
                first = d;
                break;
            }
        }
        for (int i = 0; i < n; ++i)
            if (bars[i].stamp.yyyymmdd() == endDate) last = endDate;
    }
    // The upper bound is never below the lower one, as std::clamp requires; with an end date
    // before the start date both results become the start date.
    first = std::clamp(first, startDate, std::max(startDate, endDate));
    last = std::clamp(last, startDate, std::max(startDate, endDate));
    return {first, last};
}

bool capsBars(JobPath path, std::uint32_t recordFlags) {
    switch (path) {
        case JobPath::Tradable:
            return true;
        case JobPath::Ordinary:
            return (recordFlags & indexFlagBarwise) != 0;
        case JobPath::Composite:
            return false;
    }
    return false;
}

int userBarLimit(const std::string& userDirectory) {
    // Without a user directory there is no file to read: a relative "user.ini" would be one of
    // whatever directory the process happens to run in.
    if (userDirectory.empty()) return barCap;
    int limit = IniFile::fromFile(userDirectory + "user.ini").readInt("Other", barLimitKey, barCap);
    return limit < 1 ? barCap : limit;
}

int itemFormulaNumber(const FormulaEntry& entry, CMainCalcInterface* library) {
    if (!entry.shortName[0]) return entry.number;
    // Without a library a named entry gives −1, while an unnamed one has already given its stored
    // number.
    int count = library ? library->GetIndexNum(entry.type) : 0;
    tag_INDEXINFO* first = library ? (*library)[entry.type] : nullptr;
    int number = -1;
    for (int i = 0; first && i < count; ++i)
        if (fieldEquals(first[i].shortName, fieldText(entry.shortName))) number = i;
    return number;
}

const CombinationItem* itemOfJob(const JobContext& ctx, const EvalJob& job) {
    if (!ctx.items) return nullptr;
    // The first matching item wins. The plain fields are compared first, so the library is
    // searched by name only for items that pass them. The pointer returned leads into ctx.items
    // and is valid only as long as that vector is unchanged.
    for (const CombinationItem& it : *ctx.items) {
        const FormulaEntry& f = it.formula;
        if (f.id != job.formulaId || f.type != job.type || it.instrument.market != job.market ||
            std::strncmp(it.instrument.code, job.code, 22) != 0)
            continue;
        // A composite job carries the composite's index; a formula job the number found by name.
        if (f.type == formulaComposite ? f.number == job.number
                                       : itemFormulaNumber(f, ctx.library) == job.number)
            return &it;
    }
    return nullptr;
}

std::optional<JobPath> jobPath(const JobContext& ctx, const EvalJob& job) {
    if (ctx.mode != RunMode::Combination) {
        if (ctx.mode == RunMode::Composite) return JobPath::Composite;
        return ctx.tradableBarwise ? JobPath::Tradable : JobPath::Ordinary;
    }
    // Must come before the record lookup: a composite job's number is an index of composites, not
    // a number of the library.
    if (job.type == formulaComposite) return JobPath::Composite;
    tag_INDEXINFO* record = ctx.library ? ctx.library->GetIndexInfo(job.type, job.number) : nullptr;
    if (!record) return std::nullopt;
    return (record->flags & indexFlagTradable) != 0 ? JobPath::Tradable : JobPath::Ordinary;
}

std::optional<SchemeHead> jobScheme(const JobContext& ctx, const EvalJob& job) {
    if (ctx.mode != RunMode::Combination)
        return ctx.scheme ? std::optional<SchemeHead>(*ctx.scheme) : std::nullopt;
    const CombinationItem* item = itemOfJob(ctx, job);
    if (!item) return std::nullopt;
    SchemeHead h = zeroed<SchemeHead>();
    loadItemSettings(h, *item);
    return h;
}

std::optional<JobSetting> jobSetting(const JobContext& ctx, const EvalJob& job, JobPath path) {
    JobSetting s;
    s.path = path;
    const bool combination = ctx.mode == RunMode::Combination;
    const CombinationItem* item = combination ? itemOfJob(ctx, job) : nullptr;
    if (combination ? !item : !ctx.scheme) return std::nullopt;
    if (item) {
        s.scheme = zeroed<SchemeHead>();
        loadItemSettings(s.scheme, *item);
    } else {
        s.scheme = *ctx.scheme;
    }
    // A composite job is complete here: it has no entry to look for, and capped stays false.
    if (path == JobPath::Composite) {
        s.compositeIndex = item ? job.number : ctx.compositeIndex;
        s.period = item ? item->formula.period : ctx.compositePeriod;
        return s;
    }
    if (item) {
        // The entry is pointed to, not copied, here and in the loop below, so the context's items
        // or formulas must outlive the setting.
        s.entry = &item->formula;
    } else if (ctx.formulas) {
        for (const FormulaEntry& e : *ctx.formulas)
            if (e.id == job.formulaId && e.type == job.type && e.number == job.number) {
                s.entry = &e;
                break;
            }
    }
    if (!s.entry) return std::nullopt;
    s.period = s.entry->period;
    if (path == JobPath::Ordinary) {
        // Only the flags are read: the workers rewrite a record's parameter slots, never these.
        tag_INDEXINFO* record =
            ctx.library ? ctx.library->GetIndexInfo(job.type, job.number) : nullptr;
        if (!record) return std::nullopt;
        s.capped = capsBars(path, record->flags);
    } else {
        // Only the tradable path gets here, and capsBars doesn't look at the flags for it, so no
        // record is needed.
        s.capped = capsBars(path, 0);
    }
    return s;
}

SharedBars contextBars(const JobContext& ctx, const char* code, std::uint16_t market,
                       std::uint16_t period, const DateStamp& from, const DateStamp& to) {
    const auto adjust = static_cast<std::uint8_t>(ctx.priceAdjust);
    if (ctx.barMemo) return ctx.barMemo->bars(code, market, period, from, to, adjust);
    return runBars(ctx.barCache, code, market, period, from, to, adjust);
}

JobBarView jobBarView(const JobContext& ctx, const EvalJob& job, const JobSetting& setting) {
    JobBarView out;
    // The whole series is requested and cut afterwards, because the extra bars are a count of bars
    // before the start date, not a date.
    out.source = contextBars(ctx, job.code, job.market, setting.period, DateStamp{}, DateStamp{});
    const std::vector<BarRecord>& all = out.source->bars;
    if (all.empty()) return out;
    const SchemeHead& h = setting.scheme;
    auto [begin, end] = trimRange(all.data(), static_cast<int>(all.size()), h.startDate, h.endDate,
                                  h.extraBars, out.source->dateOrdered);
    // Taken before the cap, so that capped() can tell whether bars were dropped.
    out.available = end - begin;
    const int limit = std::max(ctx.barLimit, 1);
    // The cap drops the oldest bars, the extra ones first. For a range [500, 12500) and a limit of
    // 10000, begin moves to 2500: size is 10000 and available stays 12000.
    if (setting.capped && end - begin > limit) begin = end - limit;
    out.begin = begin;
    out.end = end;
    return out;
}

JobBars jobBars(const JobContext& ctx, const EvalJob& job, const JobSetting& setting) {
    JobBarView view = jobBarView(ctx, job, setting);
    JobBars out;
    // The records are copied, so the result doesn't depend on the shared bars staying alive.
    out.bars.assign(view.data(), view.data() + view.size());
    out.available = view.available;
    return out;
}

std::optional<JobBars> barsOfJob(const JobContext& ctx, const EvalJob& job) {
    std::optional<JobPath> path = jobPath(ctx, job);
    if (!path) return std::nullopt;
    std::optional<JobSetting> setting = jobSetting(ctx, job, *path);
    if (!setting) return std::nullopt;
    return jobBars(ctx, job, *setting);
}

}  // namespace kvt
