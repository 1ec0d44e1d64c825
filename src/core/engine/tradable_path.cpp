#include "core/engine/tradable_path.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

#include "core/engine/account_maps.h"
#include "core/engine/job_setting.h"
#include "core/engine/job_steps.h"
#include "core/engine/signal_builder.h"

namespace kvt {
namespace {

// Copies bytes because the offsets need not suit the type's alignment, such as a double at 76. The
// type of v decides how many bytes are written, hence the casts at the calls; the caller must keep
// offset plus size within the record.
template <typename T>
void put(AccountRecord& r, std::size_t offset, T v) {
    std::memcpy(r.data() + offset, &v, sizeof v);
}

// A quantity in the record's 32-bit field, truncated; a larger one (a large capital at a low
// price) is held at the field's limit rather than converted out of range.
std::int32_t quantityField(float q) {
    // Written as a negation so that NaN also gives 0.
    if (!(q > 0)) return 0;
    // As a float this constant is 2147483648, the first value that no longer fits, so the
    // comparison must include equality.
    if (q >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(q);
}

// The account as it stood after the previous bar.
AccountRecord accountRecord(const SimAccount& a, float previousClose, bool hasPrevious,
                            bool futuresLike, float marginRatio) {
    AccountRecord r{};
    // A closed side counts as quantity 0 and entry 0, so its terms drop out of the sums below
    // without further tests.
    float lq = a.longSide.open ? a.longSide.quantity : 0,
          sq = a.shortSide.open ? a.shortSide.quantity : 0;
    float le = a.longSide.open ? a.longSide.entry : 0,
          se = a.shortSide.open ? a.shortSide.entry : 0;
    // For 100 units entered at 10 and a previous close of 11, a long position floats at +100 and a
    // short one at -100.
    double longFloat = hasPrevious ? static_cast<double>((previousClose - le) * lq) : 0.0;
    double shortFloat = hasPrevious ? static_cast<double>((se - previousClose) * sq) : 0.0;
    put(r, 0, quantityField(lq));
    put(r, 4, le);
    put(r, 8, longFloat);
    put(r, 16, quantityField(sq));
    put(r, 20, se);
    put(r, 24, shortFloat);
    // Average entry weighted by quantity: 100 long at 10 and 300 short at 12 give 4600 / 400 =
    // 11.5. The test avoids 0 / 0 on a flat account.
    if (lq + sq > 0) put(r, 40, (sq * se + lq * le) / (lq + sq));
    put(r, 44, quantityField(lq + sq));
    put(r, 52, static_cast<double>(a.capital));
    put(r, 76, longFloat + shortFloat);
    if (futuresLike) put(r, 84, static_cast<double>((sq * se + lq * le) * marginRatio));
    return r;
}

}  // namespace

bool evaluateTradable(const JobContext& ctx, const EvalJob& job, CCalcBase& calc,
                      std::int32_t accountId) {
    // The item must be the job's by id, type and formula; its stored number may have moved.
    std::optional<JobSteps> steps = JobSteps::open(ctx, job, calc, JobPath::Tradable);
    if (!steps) return false;
    const SchemeHead& scheme = steps->scheme();
    FormulaRecord record;
    if (!steps->copyRecord(job.type, job.number, record) || record.copy.type != formulaIndicator ||
        record.copy.lineCount == 0)
        return false;
    SimulationData data = steps->simulationData();
    if (!steps->loadBars()) return false;
    const BarRecord* bars = steps->bars();
    const int n = steps->barCount();
    // The first and the last bar dated in the range.
    int s = -1, e = -1;
    if (steps->barsDateOrdered()) {
        auto [begin, end] = datedRange(bars, n, scheme.startDate, scheme.endDate);
        if (begin < end) s = begin, e = end - 1;
    } else {
        for (int i = 0; i < n; ++i) {
            int d = bars[i].stamp.yyyymmdd();
            if (d < scheme.startDate || d > scheme.endDate) continue;
            if (s < 0) s = i;
            e = i;
        }
    }

    LineBuffers lines = steps->lineBuffers(record.copy);
    EvalResult result = steps->resultHead(0);
    SimulationInput in = steps->simulationInput(data);
    in.timeDimension = false;
    TradeSimulator simulator(in, result);
    simulator.setNoLookAhead(true);
    const bool fut = data.terms.futuresLike;
    const float marginRatio = data.terms.marginRatio(scheme);
    PositionRecord position{};
    float entryFee = FeeRule(scheme, data.terms).buyPercent();
    std::memcpy(position.data(), &entryFee, sizeof entryFee);
    if (fut) {
        auto margin = static_cast<float>(scheme.futuresMargin);
        std::memcpy(position.data() + 4, &margin, sizeof margin);
    }
    accountMaps.publishPosition(accountId, position);

    std::vector<TradeSignal> list;
    TradeSignal base{};
    base.formulaId = job.formulaId;
    base.market = static_cast<std::uint8_t>(job.market);
    std::memcpy(base.code, job.code, 22);
    std::size_t signalCount = 0;
    for (int i = s; s >= 0 && i <= e; ++i) {
        if (ctx.cancel && ctx.cancel->load(std::memory_order_relaxed)) break;
        if (i % 1000 == 0 && i > s) std::this_thread::yield();
        // A stop is tested at the bar before the formula runs, so a new entry on it is possible.
        simulator.stopAt(list, i);
        accountMaps.publishAccount(
            accountId, accountRecord(simulator.account(), i > 0 ? bars[i - 1].close : 0, i > 0, fut,
                                     marginRatio));
        // Only bar i and its code are read of the lines: the rest need no refill, which would
        // make the walk quadratic.
        if (ctx.buffers)
            lines.resetBar(i);
        else
            lines.refill(i + 1);
        if (steps->handBars(i + 1) < 1) continue;
        if (!steps->calculate(record, paramValues(job), lines, accountId)) continue;
        std::size_t from = list.size();
        for (int line = 0; line < lines.count(); ++line) {
            const float* values = lines.data()[line];
            if (!fires(values[i])) continue;
            std::optional<SignalKind> code =
                kindOfSignalCode(values[6 * static_cast<std::size_t>(i + 1)]);
            if (!code) continue;
            const SignalKind kind = *code;
            TradeSignal t = base;
            t.stamp = bars[i].stamp;
            t.price = bars[i].close;
            t.barIndex = i;
            t.setKind(kind);
            t.flag =
                kind == SignalKind::ReverseToLong || kind == SignalKind::ReverseToShort ? 1 : 0;
            list.push_back(t);
            ++signalCount;
        }
        simulator.execute(list, from);
    }
    simulator.finalClose(list);
    simulator.finish();
    result.signalCount = static_cast<std::int32_t>(signalCount);
    steps->completeAndStore(result, list, data);
    return true;
}

}  // namespace kvt
