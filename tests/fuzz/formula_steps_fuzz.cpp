// Formula source of any bytes, computed three ways over bars whose values reach the edges of a
// float: by a new calculation object over each prefix of the bars (the reference), bar by bar
// by one object that goes on from the state of its last step, and by one object that computes
// several parameter sets over the same bars with its memo of function results. Every line of
// the last two must equal the reference bit for bit. The account functions are 0 in all three
// (no account is published); lines on the number of bars (ISLASTBAR) are written whole at each
// step and compared as such.

#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    for (int i = 0; i < 36; ++i) {
        BarRecord b{};
        b.stamp = DateStamp::fromDate(20000101 + (i % 28));
        b.stamp.hour = static_cast<std::uint8_t>(i % 24);
        float v = values[(i * 3) % 10];
        b.open = v;
        b.high = v * 2;
        b.low = -v;
        b.close = i % 4 == 0 ? values[(i * 7) % 10] : static_cast<float>(10 + i % 5);
        b.volume = static_cast<float>(i % 9) - 2;
        b.amount = v;
        b.extra = values[(i * 5) % 10];  // OPI
        bars.push_back(b);
    }
    return bars;
}

struct Lines {
    std::vector<float> values;  // every line's bars, then its code element
    bool operator==(const Lines& other) const {
        return values.size() == other.values.size() &&
               std::memcmp(values.data(), other.values.data(), values.size() * sizeof(float)) == 0;
    }
};

class Calculation {
public:
    Calculation(calc::FormulaLibrary& lib, int lines, int bars)
        : m_lib(lib), m_calc(lib.NewOneCalc(1, 0)), m_count(lines) {
        for (int k = 0; k < lines; ++k) m_lines[k] = m_calc->NewLineBuffer(bars);
    }
    ~Calculation() {
        for (float* b : m_lines) m_calc->DeleteLineBuffer(b);
        m_lib.DelOneCalc(m_calc);
    }
    Calculation(const Calculation&) = delete;
    Calculation& operator=(const Calculation&) = delete;

    // Computes over bars [0, n) with the parameters given with the call.
    bool compute(std::vector<BarRecord>& bars, int n, const float* params, int accountId) {
        m_n = n;
        if (m_calc->SetData("F", 0, 4, bars.data(), n, 0, 0) != n) std::abort();
        CalcJobParams given;
        given.count = 2;
        given.values[0] = params[0];
        given.values[1] = params[1];
        return m_calc->Calc(0, 0, m_lines, 0, &given, accountId) == 1;
    }
    Lines lines() const {
        Lines out;
        for (int k = 0; k < m_count; ++k) {
            out.values.insert(out.values.end(), m_lines[k], m_lines[k] + m_n);
            out.values.push_back(m_lines[k][6 * m_n]);
        }
        return out;
    }

private:
    calc::FormulaLibrary& m_lib;
    CCalcBase* m_calc;
    float* m_lines[maxIndexLines] = {};
    int m_count;
    int m_n = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace calc;
    const std::string source(reinterpret_cast<const char*>(data), size);
    CompileResult compiled = compileFormula(source, {"N", "M"});
    if (!compiled.ok()) return 0;
    FormulaDef def;
    def.shortName = "F";
    def.description = "fuzz";
    def.tradable = true;  // the code element is written, and compared, too
    def.source = source;
    for (const char* name : {"N", "M"}) {
        ParamDef p;
        p.name = name;
        p.minimum = -1e30;
        p.maximum = 1e30;
        def.params.push_back(p);
    }
    def.program = std::move(compiled.program);
    for (const OutputLine& line : def.program.lines)
        if (!utf8ToGbk(line.name).ok) return 0;
    std::vector<FormulaDef> defs;
    defs.push_back(std::move(def));
    FormulaLibrary library;
    library.load(std::move(defs));
    const int lines = library.GetIndexInfo(0, 0)->lineCount;

    std::vector<BarRecord> bars = edgeBars();
    const int n = static_cast<int>(bars.size());
    const float sets[3][2] = {{5, -1e30f}, {3, 2}, {0, 1e30f}};
    auto reference = [&](int count, const float* params) {
        std::vector<BarRecord> own(bars.begin(), bars.begin() + count);
        Calculation fresh(library, lines, count);
        if (!fresh.compute(own, count, params, 0)) std::abort();
        return fresh.lines();
    };

    // Bar by bar from bar 3 on, with the buffers left as the last step left them.
    Calculation steps(library, lines, n);
    for (int i = 3; i < n; ++i) {
        if (!steps.compute(bars, i + 1, sets[0], 20001)) std::abort();
        if (!(steps.lines() == reference(i + 1, sets[0]))) std::abort();
    }
    // Parameter sets one after another over the same bars, and back to the first.
    Calculation memo(library, lines, n);
    for (int s : {0, 1, 2, 0, 1}) {
        if (!memo.compute(bars, n, sets[s], 0)) std::abort();
        if (!(memo.lines() == reference(n, sets[s]))) std::abort();
    }
    return 0;
}
