/*
 * Holds the loaded formulas in three lists by type, each with a parallel list of descriptor
 * records, so that type and number find both. Loading places the definitions first and then fills
 * the records, which point into them. A calculation object takes bars through SetData; its Calc
 * then reads the parameters from the record, runs the definition's program and writes the results
 * as floats. Stopping goes through a shared counter that each running Calc compares with the value
 * it saw at its start.
 */
#include "host/calc/formula_library.h"

#include <cmath>
#include <cstring>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "host/calc/evaluator.h"

namespace kvt::calc {
namespace {

// One worker's calculation object: its bars and its evaluator's buffers.
class FormulaCalc final : public CCalcBase {
public:
    explicit FormulaCalc(FormulaLibrary& library) : m_library(library) {}

    // The bars are not copied and must stay valid for the Calc calls that follow. Null or empty
    // input returns 0 and drops the earlier bars, after which Calc returns -1.
    std::int32_t SetData(const char*, std::uint16_t, std::uint16_t period, BarRecord* bars,
                         std::int32_t count, std::uint8_t, std::int32_t) override {
        if (!bars || count < 1) {
            m_evaluator.setBars(nullptr, 0);
            return 0;
        }
        m_period = period;
        m_evaluator.setBars(bars, count);
        return count;
    }

    // Returns 1 when the lines are written and -1 otherwise. A stopped run returns before the
    // first write, so the caller's lines keep their contents.
    std::int32_t Calc(std::uint8_t type, std::int16_t number, float** lines, std::uint32_t, void*,
                      std::int32_t) override {
        const FormulaDef* def = m_library.definition(type, number);
        tag_INDEXINFO* info = m_library.GetIndexInfo(type, number);
        int n = m_evaluator.barCount();
        if (!def || !info || !lines || n < 1) return -1;
        // Periods past the last slot share the last slot's parameters.
        int period = m_period < periodSlots ? m_period : periodSlots - 1;
        m_params.resize(def->params.size());
        // Values come from the record, not the definition's defaults, so a value changed in the
        // record counts from the next Calc.
        for (std::size_t k = 0; k < def->params.size(); ++k)
            m_params[k] = paramSlot(*info, static_cast<int>(k), period);
        // Taken before the run, so only stops requested from here on end it. Testing for a
        // difference needs no reset and lets one increment reach several workers.
        unsigned generation = m_library.stopGeneration();
        if (!m_evaluator.run(def->program, m_params,
                             [&] { return m_library.stopGeneration() != generation; }))
            return -1;
        const auto& outputs = def->program.lines;
        for (std::size_t k = 0; k < outputs.size() && k < static_cast<std::size_t>(maxIndexLines);
             ++k) {
            float* out = lines[k];
            // A null entry skips that line; the others are still written.
            if (!out) continue;
            int node = outputs[k].node;
            // A scalar result is repeated for every bar, as valueAt ignores i when there is no
            // series.
            for (int i = 0; i < n; ++i) {
                auto v = static_cast<float>(m_evaluator.valueAt(node, i));
                out[i] = std::isfinite(v) ? v : invalidValue;  // NaN, or beyond a float
            }
            // The order code sits behind 6 · n floats, in the extra element NewLineBuffer adds:
            // for 100 bars it is index 600 of 601. A tradable formula's buffer must therefore be
            // at least that long.
            if (def->tradable)
                out[6 * static_cast<std::size_t>(n)] = static_cast<float>(outputs[k].orderCode);
        }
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
    FormulaLibrary& m_library;
    Evaluator m_evaluator;
    std::vector<double> m_params;
    std::uint16_t m_period = 4;
};

}  // namespace

// The record borrows the texts of form and notes from def, so def must outlive it and stay unmoved
// and unchanged.
void fillIndexInfo(tag_INDEXINFO& info, const FormulaDef& def, int number) {
    std::memset(&info, 0, sizeof info);
    info.number = static_cast<std::uint16_t>(number);
    info.type = static_cast<std::uint8_t>(def.type);
    setFieldText(info.shortName, def.shortName);
    setFieldText(info.description, def.description);
    // Clamped before narrowing to a byte; parameters past maxIndexParams are left out of the
    // record.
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
        // Every period slot gets a value: with a default of 5 and perPeriod holding 10 for period
        // 4, slot 4 gets 10 and the others 5.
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
    info.flags = (def.icon ? indexFlagIcon : 0) | (def.tradable ? indexFlagTradable : 0) |
                 (def.barwise ? indexFlagBarwise : 0);
}

void FormulaLibrary::load(const std::string& directory) {
    CatalogueLoad loaded = loadCatalogue(directory);
    load(std::move(loaded.formulas), std::move(loaded.errors));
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

// The caller gives the object back through DelOneCalc. It refers to this library and must not
// outlive it.
CCalcBase* FormulaLibrary::NewOneCalc(std::int32_t, std::int32_t) {
    return new FormulaCalc(*this);
}

// calc must come from NewOneCalc, as the cast is unchecked. Null is accepted, and the caller's
// pointer is cleared.
void FormulaLibrary::DelOneCalc(CCalcBase*& calc) {
    delete static_cast<FormulaCalc*>(calc);
    calc = nullptr;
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
