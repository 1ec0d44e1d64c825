#pragma once
// The formula language's functions over whole bar arrays.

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

// Scratch room a function may use, and the stop test of the calculation it serves; owned by the
// calculation object and reused. Functions whose work grows with the window length poll stop
// every few ten thousand steps and, told to stop, return at once with their output unspecified
// (the caller then throws the whole calculation away).
struct Scratch {
    std::vector<double> a, b;
    std::vector<int> indices;
    StopCheck stop;
};

using FunctionImpl = void (*)(const Operand* args, int n, double* out, Scratch& scratch);

struct FunctionInfo {
    const char* name;
    int minArgs;
    int maxArgs;
    FunctionImpl impl;
    bool pointwise;  // the value at a bar depends only on the arguments at that bar
};

// The function named (upper case), or null.
const FunctionInfo* findFunction(std::string_view upperName);
const FunctionInfo& functionAt(int id);
int functionId(const FunctionInfo& f);
const std::vector<FunctionInfo>& allFunctions();

}  // namespace kvt::calc
