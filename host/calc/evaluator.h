#pragma once
// Runs a compiled program over a bar array. One evaluator per calculation object: it owns the
// node buffers and reuses them from one call to the next.

#include <vector>

#include "core/contract/bar_record.h"
#include "host/calc/functions.h"
#include "host/calc/program.h"

namespace kvt::calc {

class Evaluator {
public:
    // The bars to compute over; they must stay valid until the next setBars.
    void setBars(const BarRecord* bars, int count);
    int barCount() const { return m_count; }

    // Evaluates every node. False when stopped: stop() returned true between two nodes, inside
    // a long function or after the last node (the values are then unspecified). stop is called
    // on this thread, between nodes and every few ten thousand steps of the long loops.
    template <typename Stop>
    bool run(const Program& program, const std::vector<double>& params, Stop stop) {
        prepare(program);
        StopScope scope(m_scratch, StopCheck(stop));
        for (std::size_t k = 0; k < program.nodes.size(); ++k) {
            if (stop()) return false;
            evaluateNode(program, static_cast<int>(k), params);
        }
        return !stop();
    }

    // The value of a node at bar i after run (NaN: no value).
    double valueAt(int node, int i) const {
        const Slot& s = m_slots[static_cast<std::size_t>(node)];
        return s.series ? s.series[i] : s.scalar;
    }

private:
    // Lends a run's stop test to the functions for the run's duration.
    class StopScope {
    public:
        StopScope(Scratch& s, StopCheck stop) : m_scratch(s) { m_scratch.stop = stop; }
        ~StopScope() { m_scratch.stop = StopCheck(); }
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;

    private:
        Scratch& m_scratch;
    };

    struct Slot {
        const double* series = nullptr;  // null: scalar
        double scalar = 0;
    };

    void prepare(const Program& program);
    void evaluateNode(const Program& program, int k, const std::vector<double>& params);
    const double* dataSeries(DataField field);
    Operand operand(int node) const {
        const Slot& s = m_slots[static_cast<std::size_t>(node)];
        return Operand{s.series, s.scalar};
    }

    const BarRecord* m_bars = nullptr;
    int m_count = 0;
    std::vector<double> m_data[15];
    bool m_dataReady[15] = {};
    std::vector<std::vector<double>> m_buffers;  // per node
    std::vector<Slot> m_slots;
    Scratch m_scratch;
};

}  // namespace kvt::calc
