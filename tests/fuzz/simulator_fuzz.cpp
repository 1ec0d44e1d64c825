// The engine's arithmetic over whatever a scheme file, a formula's output lines and the bars can
// carry: a scheme head taken byte for byte, bars and signals of any values, line values for the
// condition operators and the tradable codes, parameter ranges for the optimisation walk. Runs
// the simulator, the statistics, the series and the condition builder; nothing may read out of
// bounds, overflow a signed integer or convert a float out of an integer's range.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/charts/series.h"
#include "core/engine/day_count.h"
#include "core/engine/optimisation.h"
#include "core/engine/signal_builder.h"
#include "core/engine/signal_kind.h"
#include "core/engine/simulator.h"
#include "core/engine/statistics.h"
#include "core/scheme/scheme_types.h"
#include "core/state/global_state.h"

namespace {

// Reads the input front to back; past its end every read gives zero bytes.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    void bytes(void* out, std::size_t n) {
        auto* o = static_cast<std::uint8_t*>(out);
        for (std::size_t i = 0; i < n; ++i) o[i] = m_at < m_size ? m_data[m_at++] : 0;
    }
    template <typename T>
    T take() {
        T v;
        bytes(&v, sizeof v);
        return v;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

kvt::DateStamp dayAfter(int i) {
    // Consecutive days of 2024 and 2025, with a time when the input asks for minute bars.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = 2024 + i / 366, d = i % 366, m = 0;
    while (m < 11 && d >= days[m]) d -= days[m++];
    kvt::DateStamp s{};
    s.year = static_cast<std::uint16_t>(y);
    s.month = static_cast<std::uint8_t>(m + 1);
    s.day = static_cast<std::uint8_t>(d + 1);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kvt;
    Input in(data, size);
    SchemeHead scheme;
    in.bytes(&scheme, sizeof scheme);
    scheme.referenceCode[sizeof scheme.referenceCode - 1] = 0;

    InstrumentTerms terms;
    terms.futuresLike = in.take<std::uint8_t>() & 1;
    terms.multiplier = in.take<std::int16_t>();
    terms.tick = in.take<float>();
    const std::uint8_t market = in.take<std::uint8_t>();
    const bool timeDimension = in.take<std::uint8_t>() & 1;

    const int n = in.take<std::uint8_t>() % 65;
    std::vector<BarRecord> bars(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        BarRecord& b = bars[static_cast<std::size_t>(i)];
        b = BarRecord{};
        b.stamp = dayAfter(i);
        b.open = in.take<float>(), b.high = in.take<float>(), b.low = in.take<float>(),
        b.close = in.take<float>();
    }
    const int signalCount = in.take<std::uint8_t>() % 65;
    std::vector<TradeSignal> signals;
    for (int k = 0; k < signalCount; ++k) {
        TradeSignal s{};
        s.formulaId = 1;
        s.market = market;
        std::int32_t bar = in.take<std::uint8_t>();
        if (in.take<std::uint8_t>() == 0xFF)
            bar = in.take<std::int32_t>();  // now and then any index
        s.barIndex = bar;
        s.kind = in.take<std::uint8_t>() % 14;
        s.stamp =
            bar >= 0 && bar < n ? bars[static_cast<std::size_t>(bar)].stamp : dayAfter(bar & 0x3FF);
        s.price = in.take<float>();
        signals.push_back(s);
    }

    EvalResult result{};
    result.initialCapital = scheme.initialCapital;
    result.barCount = n;
    result.calendarDays = dayCount(scheme.startDate, scheme.endDate);
    SimulationInput sim;
    sim.scheme = &scheme;
    sim.bars = bars.data();
    sim.barCount = n;
    sim.market = market;
    sim.terms = terms;
    std::vector<BarRecord> reference(bars.begin(), bars.begin() + n / 2);
    sim.referenceBars = &reference;
    sim.timeDimension = timeDimension;
    TradeSimulator(sim, result).run(signals);
    StatisticsInput stats{&scheme, &bars, &reference};
    computeStatistics(result, signals, stats);
    buildSeries(signals, bars, scheme, static_cast<float>(terms.multiplier));

    // The condition operators and the tradable codes over lines of any values.
    std::vector<float> a(static_cast<std::size_t>(n) * 6 + 1), b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = in.take<float>(), b[i] = in.take<float>();
    float* lines[] = {a.data(), b.data()};
    LineOutput out{lines, 2, n};
    int op = in.take<std::int8_t>();
    int lineB = in.take<std::int8_t>() % 3;
    conditionArray(out, 0, op, lineB, in.take<float>());
    kindOfSignalCode(a.back());

    // The optimisation walk over parameter ranges of any values, bounded.
    FormulaEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.paramCount = in.take<std::uint8_t>();
    for (int k = 0; k < 3; ++k) {
        ParamRange& p = entry.params[k];
        p.optimise = in.take<std::uint8_t>() & 1;
        p.minimum = in.take<float>(), p.maximum = in.take<float>(), p.step = in.take<float>();
    }
    combinationCount(entry, 2000);
    return 0;
}
