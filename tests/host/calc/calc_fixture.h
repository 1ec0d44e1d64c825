/*
 * Turns a list of closes and a formula's text into bars and a compiled definition, runs them
 * through a library and returns the results as plain vectors. runCloses builds the bars and calls
 * runFormula, which loads one definition into a library of its own and leaves the calculation to
 * runOn. Tests that need several formulas, periods or runs on one library call makeDef and runOn
 * themselves.
 */
#pragma once
// Runs formula text through the library exactly as the plug-in does: records, SetData, Calc and
// line buffers.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/contract/calc_interface.h"
#include "host/calc/formula_library.h"

namespace kvt::test {

using calc::compileFormula;
using calc::CompileResult;
using calc::describe;
using calc::FormulaDef;
using calc::FormulaLibrary;
using calc::ParamDef;

inline std::vector<BarRecord> barsFromCloses(const std::vector<double>& closes) {
    std::vector<BarRecord> bars;
    for (std::size_t i = 0; i < closes.size(); ++i) {
        BarRecord b{};
        // The day cycles through 1 to 28, so bar 28 has the date of bar 0 again; a formula that
        // depends on rising dates needs other bars.
        b.stamp = DateStamp::fromDate(20240101 + static_cast<int>(i % 28));
        b.open = b.high = b.low = b.close = static_cast<float>(closes[i]);
        b.volume = 100.0f * static_cast<float>(i + 1);
        bars.push_back(b);
    }
    return bars;
}

struct Run {
    int rc = 0;
    std::vector<std::vector<float>> lines;  // each n + the signal code element
    std::vector<std::string> errors;
    // Line k at bar i as a double; NaN where it has no value.
    double at(std::size_t k, std::size_t i) const {
        float v = lines[k][i];
        return isInvalidValue(v) ? std::nan("") : static_cast<double>(v);
    }
};

// Uses EXPECT_TRUE because ASSERT_TRUE cannot stand in a function that returns a value. After a
// failed compile the test is marked as failed, but the definition still comes back.
inline FormulaDef makeDef(const std::string& source,
                          const std::vector<std::pair<std::string, double>>& params, int type = 0,
                          bool tradable = false) {
    FormulaDef def;
    def.type = type;
    def.shortName = "T";
    def.description = "test";
    def.tradable = tradable;
    def.source = source;
    std::vector<std::string> names;
    for (const auto& [n, v] : params) {
        ParamDef p;
        p.name = n;
        p.minimum = -1e9;
        p.maximum = 1e9;
        p.defaultValue = v;
        def.params.push_back(p);
        names.push_back(n);
    }
    CompileResult c = compileFormula(source, names);
    EXPECT_TRUE(c.ok()) << (c.errors.empty() ? "" : describe(c.errors[0]));
    def.program = c.program;
    return def;
}

// The type and number must belong to a loaded formula, since its record is used unchecked to
// decide how many buffers to make. SetData gets a pointer into bars, so the vector must stay in
// place until Calc returns.
inline Run runOn(FormulaLibrary& lib, int type, int number, std::vector<BarRecord>& bars,
                 std::uint16_t period = 4) {
    Run run;
    CCalcBase* calc = lib.NewOneCalc(1, 0);
    int n = static_cast<int>(bars.size());
    calc->SetData("", 0, period, bars.data(), n, 0, 0);
    tag_INDEXINFO* info = lib.GetIndexInfo(static_cast<std::uint8_t>(type), number);
    std::vector<float*> buffers(maxIndexLines, nullptr);
    for (int k = 0; k < info->lineCount; ++k) buffers[k] = calc->NewLineBuffer(n);
    run.rc = calc->Calc(static_cast<std::uint8_t>(type), static_cast<std::int16_t>(number),
                        buffers.data(), 0, nullptr, 0);
    for (int k = 0; k < info->lineCount; ++k) {
        // Copied before the buffer is released. With 3 bars this takes 6 * 3 + 1 = 19 floats, and
        // the signal code is the last, at index 18.
        run.lines.emplace_back(buffers[k], buffers[k] + 6 * n + 1);
        calc->DeleteLineBuffer(buffers[k]);
    }
    lib.DelOneCalc(calc);
    return run;
}

inline Run runFormula(const std::string& source, std::vector<BarRecord> bars,
                      const std::vector<std::pair<std::string, double>>& params = {},
                      bool tradable = false) {
    FormulaLibrary lib;
    std::vector<FormulaDef> defs;
    defs.push_back(makeDef(source, params, 0, tradable));
    lib.load(std::move(defs));
    return runOn(lib, 0, 0, bars);
}

inline Run runCloses(const std::string& source, const std::vector<double>& closes,
                     const std::vector<std::pair<std::string, double>>& params = {}) {
    return runFormula(source, barsFromCloses(closes), params);
}

}  // namespace kvt::test
