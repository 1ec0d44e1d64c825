#include "host/calc/formula_library.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "host/calc/evaluator.h"

namespace kvt::calc {
namespace {

// Where the bars of a SetData stand to those of the one before.
enum class BarsChange { Same, Appended, Other };

// The instrument, period and price adjustment that bars belong to.
struct BarsOrigin {
    std::string code;
    std::uint16_t market = 0, period = 0;
    std::uint8_t adjust = 0;
    bool operator==(const BarsOrigin&) const = default;
};

bool sameBytes(const BarRecord* a, const BarRecord* b, std::size_t count) {
    return count == 0 || std::memcmp(a, b, count * sizeof(BarRecord)) == 0;
}

// One worker's calculation object: a copy of its bars, its evaluator's buffers and the memo of
// function results over those bars. It keeps the bars between calls: a SetData with the same
// bars keeps the converted series and the memo, one with bars appended lets a bar-by-bar job go
// on from the state of its last step.
class FormulaCalc final : public CCalcBase {
public:
    explicit FormulaCalc(FormulaLibrary& library) : m_library(library) {}

    std::int32_t SetData(const char* code, std::uint16_t market, std::uint16_t period,
                         BarRecord* bars, std::int32_t count, std::uint8_t adjust,
                         BarToken token) override {
        if (!bars || count < 1) {
            forget();
            return 0;
        }
        BarsOrigin origin{code ? std::string(code, strnlen(code, 64)) : std::string(), market,
                          period, adjust};
        m_period = period;
        auto n = static_cast<std::size_t>(count);
        switch (change(origin, bars, n, token)) {
            case BarsChange::Same:
                break;
            case BarsChange::Appended:
                m_bars.insert(m_bars.end(), bars + m_bars.size(), bars + n);
                m_evaluator.extendBars(m_bars.data(), count);
                m_memo.clear();
                break;
            case BarsChange::Other:
                take(origin, bars, n);
                break;
        }
        m_callerBars = bars;
        m_token = token;
        return count;
    }

    std::int32_t Calc(std::uint8_t type, std::int16_t number, float** lines, std::uint32_t,
                      void* reserved, std::int32_t accountId) override {
        const FormulaDef* def = m_library.definition(type, number);
        const tag_INDEXINFO* info = m_library.GetIndexInfo(type, number);
        int n = m_evaluator.barCount();
        if (!def || !info || !lines || n < 1 || !takeParams(*def, *info, reserved)) return -1;
        if (m_prefixUnchecked) {
            m_prefixUnchecked = false;
            // Trusted without a look only within one bar-by-bar job: its bars do not change.
            if (accountId == 0 || accountId != m_jobAccount) checkPrefix();
        }
        unsigned generation = m_library.stopGeneration();
        auto stop = [&] { return m_library.stopGeneration() != generation; };
        const Program& program = def->program;
        giveAccount(program, accountId, n);
        // A bar-by-bar job (an account id) keeps every node's state and goes on from it when its
        // bars grow; other calculations share function results through the memo.
        bool stepping =
            accountId != 0 && accountId == m_jobAccount && m_evaluator.canStep(program, m_params);
        int from = stepping ? m_evaluator.stepFrom() : 0;
        bool done =
            stepping ? m_evaluator.step(program, m_params, stop)
                     : m_evaluator.run(program, m_params, stop, accountId != 0 ? nullptr : &m_memo);
        m_jobAccount = done ? accountId : 0;
        if (!done) return -1;
        writeLines(*def, lines, from, n);
        return 1;
    }

    // A negative count is treated as 0 and gives one element. Everything starts as invalidValue,
    // so whatever Calc leaves unwritten reads as "no value".
    float* NewLineBuffer(std::int32_t count) override {
        std::size_t size = 6 * static_cast<std::size_t>(count < 0 ? 0 : count) + 1;
        auto* buffer = new float[size];
        std::fill(buffer, buffer + size, invalidValue);
        return buffer;
    }

    // Takes buffers from NewLineBuffer, whose new[] this delete[] matches.
    void DeleteLineBuffer(float* buffer) override { delete[] buffer; }

    ~FormulaCalc() = default;

private:
    // The account functions read the job's account record at the last bar; bars before keep
    // what earlier steps of the same job read (0 in any other calculation).
    void giveAccount(const Program& program, std::int32_t accountId, int n) {
        if (accountId == 0 || accountId != m_jobAccount) m_evaluator.clearAccount();
        if (accountId == 0 || !program.usesAccount) return;
        std::uint8_t record[196] = {};
        double values[accountFieldCount] = {};
        if (m_library.readAccount(accountId, record)) accountValues(record, values);
        m_evaluator.setAccountAt(n - 1, values);
    }

    BarsChange change(const BarsOrigin& origin, const BarRecord* bars, std::size_t n,
                      BarToken token) {
        std::size_t known = m_bars.size();
        if (known == 0 || origin != m_origin || n < known) return BarsChange::Other;
        // The caller's word that these are the bars it handed last, as they were.
        if (token != 0 && token == m_token && bars == m_callerBars)
            return n == known ? BarsChange::Same : BarsChange::Appended;
        if (n == known)
            return sameBytes(bars, m_bars.data(), n) ? BarsChange::Same : BarsChange::Other;
        // One bar more at the same place: the next step of a bar-by-bar job, whose earlier bars
        // Calc takes as they were when the same job goes on (and compares in full otherwise).
        // Its first and last known bars are compared at once.
        if (bars == m_callerBars && n == known + 1 && sameBytes(bars, m_bars.data(), 1) &&
            sameBytes(bars + known - 1, m_bars.data() + known - 1, 1)) {
            m_prefixUnchecked = true;
            return BarsChange::Appended;
        }
        return sameBytes(bars, m_bars.data(), known) ? BarsChange::Appended : BarsChange::Other;
    }

    void take(const BarsOrigin& origin, const BarRecord* bars, std::size_t n) {
        m_origin = origin;
        m_bars.assign(bars, bars + n);
        m_evaluator.setBars(m_bars.data(), static_cast<int>(n));
        m_memo.clear();
        m_prefixUnchecked = false;
        m_jobAccount = 0;
    }

    void forget() {
        m_bars.clear();
        m_evaluator.setBars(nullptr, 0);
        m_memo.clear();
        m_callerBars = nullptr;
        m_token = 0;
        m_prefixUnchecked = false;
        m_jobAccount = 0;
    }

    // The caller's bars (valid until the next SetData) against the copy; other bars are taken
    // afresh.
    void checkPrefix() {
        if (!sameBytes(m_callerBars, m_bars.data(), m_bars.size()))
            take(m_origin, m_callerBars, m_bars.size());
    }

    // The job's parameter values: those given with the call (a CalcJobParams), else the
    // record's slots of the period. False for a reserved argument that is no CalcJobParams.
    bool takeParams(const FormulaDef& def, const tag_INDEXINFO& info, const void* reserved) {
        const CalcJobParams* given = nullptr;
        if (reserved) {
            std::uint32_t size;
            std::memcpy(&size, reserved, sizeof size);
            if (size < sizeof(CalcJobParams)) return false;
            given = static_cast<const CalcJobParams*>(reserved);
            if (given->count < 0 || given->count > maxIndexParams) return false;
        }
        int period = m_period < periodSlots ? m_period : periodSlots - 1;
        int count = std::min<int>(static_cast<int>(def.params.size()), maxIndexParams);
        m_params.resize(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k)
            m_params[static_cast<std::size_t>(k)] =
                given && k < given->count ? given->values[k] : paramSlot(info, k, period);
        return true;
    }

    // Bars [from, n) of a line: each value as a float, the no-value marker for NaN and for
    // what a float cannot hold. Selected by the bits, so that the loop runs on several values
    // at a time.
    static void writeValues(const Operand& values, int from, int n, float* out) {
        const auto none = std::bit_cast<std::uint32_t>(invalidValue);
        auto put = [none](double v) {
            auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
            bool finite = (bits & 0x7F800000u) != 0x7F800000u;  // not NaN and not infinite
            return std::bit_cast<float>(finite ? bits : none);
        };
        if (values.isScalar()) {
            std::fill(out + from, out + n, put(values.scalar));
            return;
        }
        for (int i = from; i < n; ++i) out[i] = put(values.series[i]);
    }

    // Line k of the formula at bars [from, n), and a tradable line's signal code after them. A
    // line of the same node as an earlier one (CROSS(A,B) as an entry and an exit) is a copy.
    void writeLines(const FormulaDef& def, float** lines, int from, int n) const {
        const auto& outputs = def.program.lines;
        std::size_t count = std::min<std::size_t>(outputs.size(), maxIndexLines);
        for (std::size_t k = 0; k < count; ++k) {
            float* out = lines[k];
            if (!out) continue;
            // A line that depends on the number of bars is written whole at every step.
            int lineFrom =
                def.program.nodes[static_cast<std::size_t>(outputs[k].node)].wholeEachStep ? 0
                                                                                           : from;
            std::size_t same = 0;
            while (same < k && (outputs[same].node != outputs[k].node || !lines[same])) ++same;
            if (same < k)
                std::copy(lines[same] + lineFrom, lines[same] + n, out + lineFrom);
            else
                writeValues(m_evaluator.values(outputs[k].node), lineFrom, n, out);
            if (def.tradable)
                out[6 * static_cast<std::size_t>(n)] = static_cast<float>(outputs[k].orderCode);
        }
    }

    FormulaLibrary& m_library;
    Evaluator m_evaluator;
    FunctionMemo m_memo;
    std::vector<double> m_params;
    std::uint16_t m_period = 4;
    BarsOrigin m_origin;
    std::vector<BarRecord> m_bars;            // the bars computed over, copied
    const BarRecord* m_callerBars = nullptr;  // where the last SetData found them
    BarToken m_token = 0;                     // the token they came with
    bool m_prefixUnchecked = false;  // bars appended in place, the earlier ones not compared
    std::int32_t m_jobAccount = 0;   // the bar-by-bar job whose state the evaluator holds
};

}  // namespace

void accountValues(const std::uint8_t* record, double* values) {
    auto i32 = [record](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, record + at, sizeof v);
        return static_cast<double>(v);
    };
    auto f32 = [record](std::size_t at) {
        float v;
        std::memcpy(&v, record + at, sizeof v);
        return static_cast<double>(v);
    };
    auto f64 = [record](std::size_t at) {
        double v;
        std::memcpy(&v, record + at, sizeof v);
        return v;
    };
    // In DataField order: long and short quantity, long and short entry, long and short
    // floating profit, total floating profit, capital, margin, average entry, total quantity.
    const double ordered[accountFieldCount] = {i32(0),  i32(16), f32(4),  f32(20), f64(8), f64(24),
                                               f64(76), f64(52), f64(84), f32(40), i32(44)};
    for (int k = 0; k < accountFieldCount; ++k)
        values[k] = std::isfinite(ordered[k]) ? ordered[k] : 0;
}

void fillIndexInfo(tag_INDEXINFO& info, const FormulaDef& def, int number) {
    std::memset(&info, 0, sizeof info);
    info.number = static_cast<std::uint16_t>(number);
    info.type = static_cast<std::uint8_t>(def.type);
    setFieldText(info.shortName, def.shortName);
    setFieldText(info.description, def.description);
    info.paramCount =
        static_cast<std::uint8_t>(std::min<std::size_t>(def.params.size(), maxIndexParams));
    for (int k = 0; k < info.paramCount; ++k) {
        const ParamDef& p = def.params[static_cast<std::size_t>(k)];
        IndexParam& ip = info.params[k];
        setFieldText(ip.name, p.name);
        ip.minimum = static_cast<float>(p.minimum);
        ip.maximum = static_cast<float>(p.maximum);
        ip.step = static_cast<float>(p.step);
        ip.initial = static_cast<float>(p.defaultValue);
        for (int period = 0; period < periodSlots; ++period) {
            auto it = p.perPeriod.find(period);
            setParamSlot(info, k, period,
                         static_cast<float>(it == p.perPeriod.end() ? p.defaultValue : it->second));
        }
    }
    const auto& lines = def.program.lines;
    info.lineCount = static_cast<std::uint8_t>(std::min<std::size_t>(lines.size(), maxIndexLines));
    for (int k = 0; k < info.lineCount; ++k)
        setFieldText(info.lines[k].name, gbk(lines[static_cast<std::size_t>(k)].name));
    info.paramForm = def.hasForm ? def.form.c_str() : nullptr;
    info.usageNotes = def.notes.c_str();
    // Every formula of this library takes a job's parameters with the call.
    info.flags = (def.icon ? indexFlagIcon : 0) | (def.tradable ? indexFlagTradable : 0) |
                 (def.barwise ? indexFlagBarwise : 0) |
                 (def.tradable && def.program.usesAccount ? indexFlagAccountFunctions : 0) |
                 indexFlagParamsByCall;
}

void FormulaLibrary::load(const std::string& directory) {
    CatalogueLoad loaded = loadCatalogue(directory);
    load(std::move(loaded.formulas), std::move(loaded.errors), std::move(loaded.notices));
}

void FormulaLibrary::load(const std::string& directory, const std::string& overlay) {
    CatalogueLoad loaded = loadCatalogue(directory, overlay);
    load(std::move(loaded.formulas), std::move(loaded.errors), std::move(loaded.notices));
}

void FormulaLibrary::load(std::vector<FormulaDef> formulas, std::vector<std::string> errors,
                          std::vector<std::string> notices) {
    for (int t = 0; t < 3; ++t) {
        m_defs[t].clear();
        m_records[t].clear();
    }
    // The order of arrival within a type becomes the formula's number. Definitions with a type
    // outside 0..2 are dropped without an error entry.
    for (FormulaDef& d : formulas)
        if (d.type >= 0 && d.type < 3) m_defs[d.type].push_back(std::move(d));
    // Records point into the definitions' texts, so they are built once the vectors are final.
    for (int t = 0; t < 3; ++t) {
        m_records[t].resize(m_defs[t].size());
        for (std::size_t i = 0; i < m_defs[t].size(); ++i)
            fillIndexInfo(m_records[t][i], m_defs[t][i], static_cast<int>(i));
    }
    m_errors = std::move(errors);
    m_notices = std::move(notices);
}

const FormulaDef* FormulaLibrary::definition(std::uint8_t type, int number) const {
    if (type > 2 || number < 0 || static_cast<std::size_t>(number) >= m_defs[type].size())
        return nullptr;
    return &m_defs[type][static_cast<std::size_t>(number)];
}

int FormulaLibrary::GetIndexNum(std::uint8_t type) {
    return type > 2 ? 0 : static_cast<int>(m_records[type].size());
}

// Start of a contiguous array of GetIndexNum(type) records, or null when the type is unknown or
// has none.
tag_INDEXINFO* FormulaLibrary::operator[](std::uint8_t type) {
    return type > 2 || m_records[type].empty() ? nullptr : m_records[type].data();
}

tag_INDEXINFO* FormulaLibrary::GetIndexInfo(std::uint8_t type, std::int32_t number) {
    if (type > 2 || number < 0 || static_cast<std::size_t>(number) >= m_records[type].size())
        return nullptr;
    return &m_records[type][static_cast<std::size_t>(number)];
}

// Bounding the comparison by the field size also covers a name that fills the field without a
// terminator. The first match wins.
tag_INDEXINFO* FormulaLibrary::GetIndexInfo(std::uint8_t type, char* shortName) {
    if (type > 2 || !shortName) return nullptr;
    for (tag_INDEXINFO& r : m_records[type])
        if (std::strncmp(r.shortName, shortName, sizeof r.shortName) == 0) return &r;
    return nullptr;
}

CCalcBase* FormulaLibrary::NewOneCalc(std::int32_t, std::int32_t) {
    auto* calc = new FormulaCalc(*this);
    m_liveCalcs.fetch_add(1, std::memory_order_acq_rel);
    return calc;
}

void FormulaLibrary::DelOneCalc(CCalcBase*& calc) {
    if (!calc) return;
    delete static_cast<FormulaCalc*>(calc);
    calc = nullptr;
    m_liveCalcs.fetch_sub(1, std::memory_order_acq_rel);
}

// Does nothing for an unknown formula or while no popup is installed.
void FormulaLibrary::PopupDlg(void* window, std::uint8_t type, std::int32_t number) {
    const FormulaDef* def = definition(type, number);
    tag_INDEXINFO* info = GetIndexInfo(type, number);
    if (def && info && m_popup) m_popup(window, *def, *info);
}

// Returns at once without waiting for the workers; each running Calc sees the new count at its
// next stop test.
void FormulaLibrary::StopAllCalc() {
    m_stopGeneration.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace kvt::calc
