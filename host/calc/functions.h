#pragma once
// The formula language's functions. Each computes a stretch of bars [from, to) from the state
// the bars before it left, so that the same code computes a whole bar array at once (from 0) or
// goes on bar by bar when bars are appended, with the same result to the last bit.

#include <cstddef>
#include <string_view>
#include <vector>

namespace kvt::calc {

// An argument: one value for every bar, or a series.
struct Operand {
    const double* series = nullptr;
    double scalar = 0;
    double at(int i) const { return series ? series[i] : scalar; }
    bool isScalar() const { return series == nullptr; }
};

// A borrowed test "should this calculation end now?" (a function reference: no allocation);
// an empty one never says stop. The callable must outlive the check and be safe to call on the
// calculating thread while another thread asks for the stop.
class StopCheck {
public:
    StopCheck() = default;
    template <typename F>
    explicit StopCheck(const F& f)
        : m_object(&f),
          m_call([](const void* o) { return static_cast<bool>((*static_cast<const F*>(o))()); }) {}
    bool operator()() const { return m_call && m_call(m_object); }

private:
    const void* m_object = nullptr;
    bool (*m_call)(const void*) = nullptr;
};

// What a function keeps from one bar to the next: everything its value at a later bar needs
// besides the arguments' values. Each function uses the members it needs; a call that starts
// at bar 0 sets them afresh (keeping the vectors' room).
struct FunctionState {
    // A running sum over the window [from, to] (sum + compensation), the values missing from
    // it, and where a window given bar by bar last started.
    double sum = 0, compensation = 0;
    int missing = 0;
    int from = 0, to = -1, start = 0;
    // A recursive average, a running total or the first value; started once it has one.
    double value = 0;
    bool started = false;
    // A bar remembered: the last true one, the first with a value, the end of a blocked stretch.
    long long mark = -1;
    // The bars that can still be the extreme of a window, and the first a window can reach.
    std::vector<int> candidates;
    std::size_t first = 0;
    // counts[i]: true bars before bar i.
    std::vector<double> counts;
    // A trend followed from bar to bar (SAR): its extreme point, acceleration and direction.
    double extreme = 0, factor = 0;
    bool rising = false;
};

// Computes out[i] for every bar i in [from, to). The arguments hold values for bars 0 .. to − 1
// (indexed by bar) and, for from > 0, state is what the call that ended at from left, with the
// arguments' earlier values unchanged since. Functions whose work grows with the window length
// poll stop every few ten thousand steps and, told to stop, return at once with their output
// and state unspecified (the caller then throws the whole calculation away).
using FunctionImpl = void (*)(const Operand* args, int from, int to, double* out,
                              FunctionState& state, const StopCheck& stop);

struct FunctionInfo {
    const char* name;
    int minArgs;
    int maxArgs;
    FunctionImpl impl;
    bool pointwise;  // the value at a bar depends only on the arguments at that bar
};

// The most arguments a function takes, the hidden ones the compiler adds included.
inline constexpr int maxFunctionArgs = 5;

// The function named (upper case), or null.
const FunctionInfo* findFunction(std::string_view upperName);
const FunctionInfo& functionAt(int id);
int functionId(const FunctionInfo& f);
const std::vector<FunctionInfo>& allFunctions();

}  // namespace kvt::calc
