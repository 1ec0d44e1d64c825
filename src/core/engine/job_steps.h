#pragma once
// The steps every evaluation path shares: the job's settings and bars, a calculation with the
// job's parameters under the formula lock, the result head, and the statistics and storing.

#include <array>
#include <optional>
#include <vector>

#include "core/engine/eval_job.h"
#include "core/engine/job_context.h"
#include "core/engine/job_setting.h"
#include "core/engine/simulator.h"

namespace kvt {

// Line buffers of one job, released on every path out.
class LineBuffers {
public:
    LineBuffers(CCalcBase& calc, int lines, int n);
    ~LineBuffers();
    LineBuffers(const LineBuffers&) = delete;
    LineBuffers& operator=(const LineBuffers&) = delete;
    float** data() { return m_lines; }
    int count() const { return m_count; }
    // Every buffer back to the no-value marker for n bars.
    void refill(int n);

private:
    CCalcBase& m_calc;
    float* m_lines[maxIndexLines] = {};
    int m_count = 0;
};

// A library record copied under the formula lock, with the shared record it came from.
bool copyRecord(const JobContext& ctx, std::uint8_t type, int number, tag_INDEXINFO& copy, tag_INDEXINFO*& shared);

// Calc of record (type, number) with the 16 parameter values in the shared record's slots of
// the period, restored afterwards, all under the formula lock. The calculation's answer.
using ParamValues = std::array<float, 16>;
// A job's 16 parameter values, copied out of the packed record.
ParamValues paramValues(const EvalJob& job);
int calcWithParams(const JobContext& ctx, CCalcBase& calc, tag_INDEXINFO& shared, const tag_INDEXINFO& info,
                   std::uint16_t period, const ParamValues& params, float** buffers, std::int32_t accountId);

// The result head of a job over its bars.
EvalResult resultHead(const EvalJob& job, const SchemeHead& scheme, const BarRecord* bars, int n,
                      std::size_t signalCount);

// Reference bars of the scheme's range and the instrument's terms, for the simulator.
struct SimulationData {
    std::vector<BarRecord> reference;
    InstrumentTerms terms;
};
SimulationData simulationData(const JobContext& ctx, const EvalJob& job, const SchemeHead& scheme, std::uint16_t period);
SimulationInput simulationInput(const JobContext& ctx, const EvalJob& job, const SchemeHead& scheme,
                                const std::vector<BarRecord>& bars, int n, const SimulationData& data);

// Statistics on a copy of the signals, then the result stored under the job's key, with a
// notice when the cap dropped bars of the job's range.
void completeAndStore(const JobContext& ctx, const EvalJob& job, const JobSetting& setting, EvalResult& result,
                      const std::vector<TradeSignal>& tradeSignals, const SimulationData& data, const JobBars& bars);

// Simulates the signals on the job's first n bars, then completes and stores (ordinary and
// composite).
void simulateAndStore(const JobContext& ctx, const EvalJob& job, const JobSetting& setting, const JobBars& bars, int n,
                      std::vector<TradeSignal>& tradeSignals);

// Reports a combination job that no item is (a job the producer made always has one).
void noteMissingItem(const JobContext& ctx, const EvalJob& job);

}  // namespace kvt
