#include "core/analysis/run_analysis.h"

#include <map>
#include <string>
#include <tuple>

#include "core/engine/bar_cache.h"
#include "core/engine/job_setting.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"

namespace kvt {
namespace {

// What the jobs of a run share: the reference bars and the multipliers, asked once.
class AnalysisSources {
public:
    explicit AnalysisSources(const JobContext& run) : m_run(run) {}

    float multiplier(const EvalJob& job) {
        auto key = std::make_pair(+job.market, std::string(fieldText(job.code)));
        auto found = m_multipliers.find(key);
        if (found != m_multipliers.end()) return found->second;
        host::InstrumentInfo info = host::instrumentInfo(job.code, job.market);
        float m = info.futuresLike ? static_cast<float>(std::max(info.multiplier, 1)) : 1.0f;
        return m_multipliers.emplace(key, m).first->second;
    }

    SharedBars reference(const SchemeHead& h, std::uint16_t period) {
        auto key = std::make_tuple(+h.referenceMarket, std::string(fieldText(h.referenceCode)),
                                   period, +h.startDate, +h.endDate);
        auto found = m_references.find(key);
        if (found != m_references.end()) return found->second;
        SharedBars bars = runBars(m_run.barCache, h.referenceCode, h.referenceMarket, period,
                                  DateStamp::fromDate(h.startDate), DateStamp::fromDate(h.endDate),
                                  static_cast<std::uint8_t>(m_run.priceAdjust));
        return m_references.emplace(key, bars).first->second;
    }

    std::optional<AnalysisCurve> curve(const EvalJob& job,
                                       const std::vector<TradeSignal>& signals) {
        std::optional<JobPath> path = jobPath(m_run, job);
        if (!path) return std::nullopt;
        std::optional<JobSetting> setting = jobSetting(m_run, job, *path);
        if (!setting) return std::nullopt;
        JobBarView bars = jobBarView(m_run, job, *setting);
        if (bars.size() <= 0) return std::nullopt;
        const SchemeHead& h = setting->scheme;
        AnalysisCurve c = markedEquity(signals, bars.data(), bars.size(), h.initialCapital,
                                       h.startDate, h.endDate, multiplier(job));
        SharedBars ref = reference(h, setting->period);
        if (ref && !ref->bars.empty())
            attachReference(c, ref->bars.data(), static_cast<int>(ref->bars.size()));
        return c;
    }

private:
    const JobContext& m_run;
    std::map<std::pair<int, std::string>, float> m_multipliers;
    std::map<std::tuple<int, std::string, std::uint16_t, int, int>, SharedBars> m_references;
};

const std::vector<TradeSignal>& signalsOf(const ResultStore& store, const EvalJob& job) {
    static const std::vector<TradeSignal> none;
    auto found = store.signalMap.find(job);
    return found == store.signalMap.end() ? none : found->second;
}

}  // namespace

std::optional<AnalysisCurve> jobEquityCurve(const JobContext& run, const EvalJob& job,
                                            const std::vector<TradeSignal>& signals) {
    AnalysisSources sources(run);
    return sources.curve(job, signals);
}

std::uint16_t jobPeriod(const JobContext& run, const EvalJob& job) {
    std::optional<JobPath> path = jobPath(run, job);
    std::optional<JobSetting> setting = path ? jobSetting(run, job, *path) : std::nullopt;
    return setting ? setting->period : defaultPeriod;
}

std::vector<AnalysisRow> analyseRows(const JobContext& run, const RowMap& rows, RowView view,
                                     const ResultStore& store, const AnalysisOptions& options) {
    std::vector<AnalysisRow> out;
    out.reserve(rows.size());
    std::map<EvalJob, std::size_t, JobLess> place;  // row key → index in out
    for (const auto& [key, result] : rows) {
        place.emplace(key, out.size());
        AnalysisRow row;
        row.key = key;
        out.push_back(std::move(row));
    }
    AnalysisSources sources(run);
    std::uint16_t period = defaultPeriod;
    bool havePeriod = false;
    std::vector<std::vector<AnalysisCurve>> parts(out.size());
    auto add = [&](std::size_t index, const EvalJob& job) {
        std::optional<AnalysisCurve> c = sources.curve(job, signalsOf(store, job));
        if (!c) return;
        if (!havePeriod) period = jobPeriod(run, job), havePeriod = true;
        parts[index].push_back(std::move(*c));
    };
    if (view == RowView::ParameterSets) {
        for (const auto& [job, result] : store.resultMap) {
            EvalJob probe = job;
            probe.keyMask = keymask::market | keymask::code;
            auto found = rows.find(probe);
            if (found == rows.end() || isSummaryRow(found->first)) continue;
            add(place.at(found->first), job);
        }
    } else {
        for (const auto& [key, result] : rows)
            if (!isSummaryRow(key)) add(place.at(key), key);
    }
    std::vector<const AnalysisCurve*> all;
    std::size_t summary = out.size();
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (isSummaryRow(out[i].key)) {
            summary = i;
            continue;
        }
        if (parts[i].size() == 1) {
            out[i].curve = std::move(parts[i].front());
        } else {
            std::vector<const AnalysisCurve*> p;
            for (const AnalysisCurve& c : parts[i]) p.push_back(&c);
            out[i].curve = combinedCurve(p);
        }
        parts[i].clear();
        parts[i].shrink_to_fit();
        all.push_back(&out[i].curve);
    }
    if (summary < out.size()) out[summary].curve = combinedCurve(all);
    AnalysisSettings settings;
    settings.riskFreePct = options.riskFreePct;
    settings.barsPerYear = 252;
    for (AnalysisRow& row : out) {
        settings.barsPerYear = barsPerYearOf(period, row.curve);
        row.figures = analysisFigures(row.curve, settings);
        row.years = yearMonthTable(row.curve);
    }
    if (!options.keepCurves)
        for (AnalysisRow& row : out) row.curve.points = {};
    return out;
}

std::optional<AnalysisRow> analyseRow(const JobContext& run, const RowMap& rows, RowView view,
                                      const EvalJob& row, const ResultStore& store,
                                      double riskFreePct) {
    auto found = rows.find(row);
    if (found == rows.end()) return std::nullopt;
    RowMap one;
    if (isSummaryRow(found->first))
        one = rows;
    else
        one.emplace(found->first, found->second);
    std::vector<AnalysisRow> done = analyseRows(run, one, view, store, {riskFreePct, true});
    for (AnalysisRow& r : done)
        if (compareJobs(r.key, found->first) == 0 && isSummaryRow(r.key) == isSummaryRow(row))
            return std::move(r);
    return std::nullopt;
}

}  // namespace kvt
