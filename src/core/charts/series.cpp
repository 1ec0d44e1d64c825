/*
 * Turns a job's signal records and bars into chart series. The capital curve picks out closing
 * records, the floating series replays positions bar by bar, and the monthly profit sums records
 * by date, without needing bars. The builders poll bgTaskDone as they go; one that sees it set
 * returns false and leaves what it had built so far in its output. seriesOfJob gathers the scheme,
 * bars and multiplier that buildSeries needs.
 */
#include "core/charts/series.h"

#include <algorithm>
#include <cstdio>

#include "core/engine/job_setting.h"
#include "core/engine/signal_kind.h"
#include "core/facade/host_facade.h"
#include "core/platform/gbk.h"
#include "core/state/global_state.h"

namespace kvt {
namespace {

bool inRange(const TradeSignal& s, const SchemeHead& h) {
    int d = s.stamp.yyyymmdd();
    return d >= h.startDate && d <= h.endDate;
}

bool stopped() {
    return bgTaskDone.load() != 0;
}

void progress(const char* utf8Format, int index, int count) {
    char b[128];
    std::snprintf(b, sizeof b, utf8Format, index, count);
    bgProgressText.set(gbk(b));
    bgProgressFraction = count > 0 ? static_cast<float>(index) / static_cast<float>(count) : 0.0f;
}

}  // namespace

// The opening point bears the first bar's time and the initial capital and skips the range check,
// so a true result means at least one point.
bool buildCapitalCurve(const std::vector<TradeSignal>& list, const std::vector<BarRecord>& bars,
                       const SchemeHead& scheme, std::vector<TradeSignal>& out) {
    out.clear();
    if (bars.empty()) return false;
    TradeSignal start{};
    start.stamp = bars.front().stamp;
    start.capitalAfter = static_cast<float>(scheme.initialCapital);
    out.push_back(start);
    const int count = static_cast<int>(list.size());
    for (int i = 0; i < count; ++i) {
        if (stopped()) return false;
        progress("正在计算资金曲线(%d/%d)", i + 1, count);
        const TradeSignal& s = list[static_cast<std::size_t>(i)];
        auto k = static_cast<SignalKind>(s.kind);
        bool closing = k == SignalKind::ExitLong || k == SignalKind::ExitShort ||
                       k == SignalKind::TakeProfit || k == SignalKind::StopLoss ||
                       k == SignalKind::TargetPeriod || k == SignalKind::FinalClose ||
                       k == SignalKind::ExitLongMid || k == SignalKind::ExitShortMid;
        if (closing && inRange(s, scheme)) out.push_back(s);
    }
    return true;
}

bool buildFloatSeries(const std::vector<TradeSignal>& list, const std::vector<BarRecord>& bars,
                      float m, std::vector<FloatRecord>& out) {
    out.clear();
    const int n = static_cast<int>(bars.size());
    float lq = 0, lc = 0, sq = 0, sc = 0;
    // Records by bar: the list is in bar order except for records the simulator moved; a bar
    // applies every record that names it, in list order.
    std::vector<std::vector<std::size_t>> byBar(static_cast<std::size_t>(n));
    for (std::size_t r = 0; r < list.size(); ++r) {
        int b = list[r].barIndex;
        if (b >= 0 && b < n) byBar[static_cast<std::size_t>(b)].push_back(r);
    }
    for (int i = 0; i < n; ++i) {
        if (stopped()) return false;
        // Reporting every 256th bar spares a text conversion per bar, and the last bar is included
        // so that the display ends at n/n. 600 bars report at 1, 257, 513 and 600.
        if (i % 256 == 0 || i == n - 1) progress("正在计算浮动盈亏(%d/%d)", i + 1, n);
        for (std::size_t r : byBar[static_cast<std::size_t>(i)]) {
            const TradeSignal& s = list[r];
            switch (static_cast<SignalKind>(s.kind)) {
                case SignalKind::EnterLong:
                    // An entry replaces the quantity and cost of its side rather than adding to
                    // them.
                    lq = s.quantity, lc = s.price;
                    break;
                case SignalKind::ExitLong:
                    lq = lc = 0;
                    break;
                case SignalKind::EnterShort:
                    sq = s.quantity, sc = s.price;
                    break;
                case SignalKind::ExitShort:
                    sq = sc = 0;
                    break;
                case SignalKind::TakeProfit:
                case SignalKind::StopLoss:
                case SignalKind::FinalClose:
                case SignalKind::TargetPeriod:
                case SignalKind::ExitLongMid:
                case SignalKind::ExitShortMid:
                    lq = lc = sq = sc = 0;
                    break;
                default:
                    break;
            }
        }
        // The bar's records are applied before this test, so a position closed on the bar leaves
        // no record for it. Flat bars are skipped, hence an index into out is not a bar index; the
        // stamp links the two.
        if (lq == 0 && sq == 0) continue;
        float close = bars[static_cast<std::size_t>(i)].close;
        // Long 2 at 100 and short 1 at 110, with close 103 and m = 10, give (110 - 103) * 1 * 10 +
        // (103 - 100) * 2 * 10 = 130.
        out.push_back({bars[static_cast<std::size_t>(i)].stamp, lq, lc, sq, sc, close,
                       (sc - close) * sq * m + (close - lc) * lq * m});
    }
    return true;
}

bool buildMonthlyPnl(const std::vector<TradeSignal>& list, const SchemeHead& scheme,
                     std::map<std::int32_t, double>& out) {
    out.clear();
    const int count = static_cast<int>(list.size());
    for (int i = 0; i < count; ++i) {
        if (stopped()) return false;
        progress("正在计算月度盈亏(%d/%d)", i + 1, count);
        const TradeSignal& s = list[static_cast<std::size_t>(i)];
        auto k = static_cast<SignalKind>(s.kind);
        if (!inRange(s, scheme) || k == SignalKind::Ignored || k == SignalKind::ReverseToLong ||
            k == SignalKind::ReverseToShort)
            continue;
        float net = s.profit - s.fee;  // in single precision, the sum in double
        // The key of March 2024 is 202403, so the map runs in calendar order. A month's first
        // record creates its entry at 0; a month without records has none.
        out[s.stamp.year * 100 + s.stamp.month] += net;
    }
    return true;
}

SeriesResult buildSeries(const std::vector<TradeSignal>& list, const std::vector<BarRecord>& bars,
                         const SchemeHead& scheme, float multiplier) {
    SeriesResult r;
    if (list.empty()) return r;
    if (!bars.empty()) {
        r.capitalDone = buildCapitalCurve(list, bars, scheme, r.capitalCurve);
        // Asking stopped() first keeps a later builder from starting after a stop, and its flag
        // stays false. Without bars both chart flags stay false too, while the monthly sum still
        // runs.
        r.floatDone = !stopped() && buildFloatSeries(list, bars, multiplier, r.floatSeries);
    }
    r.monthlyDone = !stopped() && buildMonthlyPnl(list, scheme, r.monthlyPnl);
    return r;
}

float floatMultiplierOf(const EvalJob& job) {
    host::InstrumentInfo info = host::instrumentInfo(job.code, job.market);
    // The floor of 1 keeps a host multiplier of 0 from turning every floating profit into 0.
    return info.futuresLike ? static_cast<float>(std::max(info.multiplier, 1)) : 1.0f;
}

SeriesResult seriesOfJob(const JobContext& run, const EvalJob& job,
                         const std::vector<TradeSignal>& list) {
    std::optional<SchemeHead> scheme = jobScheme(run, job);
    if (!scheme || list.empty()) return {};
    std::optional<JobBars> bars = barsOfJob(run, job);
    return buildSeries(list, bars ? bars->bars : std::vector<BarRecord>{}, *scheme,
                       floatMultiplierOf(job));
}

}  // namespace kvt
