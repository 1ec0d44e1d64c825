#pragma once
// Runs a compiled program over a bar array. One evaluator per calculation object: it owns the
// node buffers and reuses them from one call to the next. A run either takes function results
// from a memo shared by the calculations over the same bars, or keeps every node's own state, so
// that when bars are appended a step computes only the new bars from it.

#include <vector>

#include "core/contract/bar_record.h"
#include "host/calc/function_memo.h"
#include "host/calc/functions.h"
#include "host/calc/program.h"

namespace kvt::calc {

class Evaluator {
public:
    // The bars to compute over; they must stay valid until the next setBars or extendBars.
    // Everything computed before is forgotten.
    void setBars(const BarRecord* bars, int count);
    // The same bars with more appended (count is the new total; bars may have moved): the bars
    // known so far must be unchanged. The data series go on; a step can follow.
    void extendBars(const BarRecord* bars, int count);
    int barCount() const { return m_count; }

    // The account functions' values (accountFieldCount of them, in DataField order) at a bar;
    // the bars without values given hold 0. Forgotten with the bars and by clearAccount().
    void setAccountAt(int bar, const double* values);
    void clearAccount();

    // Evaluates every node over all bars. False when stopped: stop() returned true between two
    // nodes, inside a long function or after the last node (the values are then unspecified).
    // stop is called on this thread, between nodes and every few ten thousand steps of the long
    // loops. With a memo (which must hold results over these same bars: cleared whenever they
    // change), the results of functions of at most one parameter are taken from it and given to
    // it, and no state is kept for a step; without, every node keeps its state.
    template <typename Stop>
    bool run(const Program& program, const std::vector<double>& params, Stop stop,
             FunctionMemo* memo = nullptr) {
        StopCheck check(stop);
        prepare(program, memo);
        for (std::size_t k = 0; k < program.nodes.size(); ++k) {
            if (stop()) return failed();
            evaluateNode(program, static_cast<int>(k), params, 0, check, memo);
        }
        if (stop()) return failed();
        keepState(program, params, memo == nullptr);
        return true;
    }

    // True when step() can compute program with params: the last evaluation was a run without
    // memo or a step of the same program and parameters, and bars were appended since.
    bool canStep(const Program& program, const std::vector<double>& params) const;
    // The first bar the next step computes (the bars of the last evaluation).
    int stepFrom() const { return m_stateCount; }
    // Evaluates the bars appended since the last evaluation only, from the state it left; the
    // values of every bar are then those a run over all bars gives. Only after canStep().
    template <typename Stop>
    bool step(const Program& program, const std::vector<double>& params, Stop stop) {
        StopCheck check(stop);
        for (std::size_t k = 0; k < program.nodes.size(); ++k) {
            if (stop()) return failed();
            const Node& node = program.nodes[k];
            evaluateNode(program, static_cast<int>(k), params,
                         node.wholeEachStep ? 0 : m_stateCount, check, nullptr);
        }
        if (stop()) return failed();
        m_stateCount = m_count;
        return true;
    }

    // The value of a node at bar i after run or step (NaN: no value).
    double valueAt(int node, int i) const {
        const Slot& s = m_slots[static_cast<std::size_t>(node)];
        return s.series ? s.series[i] : s.scalar;
    }
    // All values of a node after run or step, valid until the next evaluation or new bars.
    Operand values(int node) const { return operand(node); }

private:
    struct Slot {
        const double* series = nullptr;  // null: scalar
        double scalar = 0;
    };

    void prepare(const Program& program, FunctionMemo* memo);
    bool failed() {
        m_hasState = false;
        return false;
    }
    void keepState(const Program& program, const std::vector<double>& params, bool kept);
    // Computes node k over bars [from, barCount()).
    void evaluateNode(const Program& program, int k, const std::vector<double>& params, int from,
                      const StopCheck& stop, FunctionMemo* memo);
    // Computes a function or operator node over bars [from, n) into out (out[0] alone for a
    // scalar node).
    void compute(const Node& node, int from, int n, double* out, const StopCheck& stop,
                 FunctionState& state);
    FunctionMemo::Key keyOf(const Program& program, const Node& node) const;
    static bool memoised(const Node& node);
    const double* dataSeries(DataField field);
    Operand operand(int node) const {
        const Slot& s = m_slots[static_cast<std::size_t>(node)];
        return Operand{s.series, s.scalar};
    }

    const BarRecord* m_bars = nullptr;
    int m_count = 0;
    std::vector<double> m_data[dataFieldCount];  // the account fields: as given, else 0
    bool m_dataReady[dataFieldCount] = {};
    std::vector<std::vector<double>> m_buffers;  // per node
    std::vector<FunctionState> m_states;         // per node, for a step
    FunctionState m_runState;                    // the one state of a run with a memo
    std::vector<Slot> m_slots;
    std::vector<int> m_valueIds;         // per node in a run with a memo; −1 for a scalar
    std::vector<unsigned> m_paramMasks;  // per node: the parameters its value depends on
    // What the last evaluation left for a step.
    bool m_hasState = false;
    const Program* m_stateProgram = nullptr;
    std::vector<double> m_stateParams;
    int m_stateCount = 0;
};

}  // namespace kvt::calc
