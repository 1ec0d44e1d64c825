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

// Scratch room a function may use; owned by the calculation object and reused.
struct Scratch {
    std::vector<double> a, b;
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
