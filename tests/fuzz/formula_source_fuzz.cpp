// Formula source of any bytes: compiling must end, with a program or with errors that each
// name a place inside the source (and so does every notice of a drawing statement); a program that
// compiles is computed over a few bars, whose values reach the edges of a float, with parameters N
// and M.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/platform/gbk.h"
#include "host/calc/formula_library.h"

using namespace kvt;

namespace {

std::vector<BarRecord> edgeBars() {
    const float values[] = {1.0f, 0.0f, -3.5f, 1e38f, 3.4e38f, 1e-38f, 12.0f, 12.0f, 7.25f, 2e9f};
    std::vector<BarRecord> bars;
    for (int i = 0; i < 40; ++i) {
        BarRecord b{};
        b.stamp = DateStamp::fromDate(20000101 + (i % 28));
        b.stamp.hour = static_cast<std::uint8_t>(i % 24);
        float v = values[i % 10];
        b.open = v;
        b.high = v * 2;
        b.low = -v;
        b.close = values[(i * 7) % 10];
        b.volume = static_cast<float>(i) - 5;
        b.amount = v;
        bars.push_back(b);
    }
    return bars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace calc;
    const std::string source(reinterpret_cast<const char*>(data), size);
    CompileResult compiled = compileFormula(source, {"N", "M"});
    if (!compiled.ok()) {
        for (const CompileError& e : compiled.errors) {
            if (e.line < 1 || e.column < 1 || e.message.empty()) std::abort();
            (void)describe(e);
        }
        return 0;
    }
    for (const OutputLine& line : compiled.program.lines)
        if (line.node < 0 || static_cast<std::size_t>(line.node) >= compiled.program.nodes.size())
            std::abort();
    // A drawing statement's notice names a place inside the source too.
    for (const CompileNotice& n : compiled.notices)
        if (n.line < 1 || n.column < 1 || n.message.empty()) std::abort();

    FormulaDef def;
    def.shortName = "F";
    def.description = "fuzz";
    def.source = source;
    for (const char* name : {"N", "M"}) {
        ParamDef p;
        p.name = name;
        p.minimum = -1e30;
        p.maximum = 1e30;
        def.params.push_back(p);
    }
    def.params[0].defaultValue = 5;
    def.params[1].defaultValue = -1e30;
    def.program = std::move(compiled.program);
    // Names the catalogue would refuse are not given to the library.
    for (const OutputLine& line : def.program.lines)
        if (!utf8ToGbk(line.name).ok) return 0;
    std::vector<FormulaDef> defs;
    defs.push_back(std::move(def));
    FormulaLibrary library;
    library.load(std::move(defs));

    std::vector<BarRecord> bars = edgeBars();
    const int n = static_cast<int>(bars.size());
    CCalcBase* calc = library.NewOneCalc(1, 0);
    calc->SetData("", 0, 4, bars.data(), n, 0, 0);
    tag_INDEXINFO* info = library.GetIndexInfo(0, 0);
    std::vector<float*> lines(maxIndexLines, nullptr);
    for (int k = 0; k < info->lineCount; ++k)
        lines[static_cast<std::size_t>(k)] = calc->NewLineBuffer(n);
    if (calc->Calc(0, 0, lines.data(), 0, nullptr, 0) != 1) std::abort();
    for (float* line : lines) {
        if (!line) continue;
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(line[i]) && !isInvalidValue(line[i]))
                std::abort();  // NaN or ∞ escaped
        calc->DeleteLineBuffer(line);
    }
    library.DelOneCalc(calc);
    return 0;
}
