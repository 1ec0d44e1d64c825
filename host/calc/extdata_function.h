#pragma once
// EXTDATA_USER(N): the value (or rank) that extended data N holds for the instrument being
// computed at each bar, matched by the bar's date and time; no value where it holds none. The
// points come from the host's extended data service, which the calculation object hands to the
// function for the duration of a calculation.

#include <string>

#include "core/contract/bar_record.h"
#include "core/contract/ext_data_service.h"
#include "host/calc/functions.h"
#include "host/calc/program.h"

namespace kvt::calc {

// The function of the table (one argument, not pointwise: its value depends on the bar).
void fnExtDataUser(const Operand* args, int from, int to, double* out, FunctionState& state,
                   const StopCheck& stop);

// Makes the service, the instrument and its bars what EXTDATA_USER reads on this thread while
// the scope lives. A null service gives no values.
class ExtDataScope {
public:
    ExtDataScope(const ExtDataService* service, int market, const std::string& code,
                 const BarRecord* bars, int count);
    ~ExtDataScope();
    ExtDataScope(const ExtDataScope&) = delete;
    ExtDataScope& operator=(const ExtDataScope&) = delete;

    // What the function reads while the scope is the innermost one of its thread.
    const ExtDataService* service;
    int market;
    const std::string& code;
    const BarRecord* bars;
    int count;

private:
    const ExtDataScope* m_previous;
};

// True when the program calls EXTDATA_USER (its values then follow the files, not the bars).
bool usesExtData(const Program& program);

}  // namespace kvt::calc
