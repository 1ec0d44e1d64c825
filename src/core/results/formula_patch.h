#pragma once
// The results window's indicator switch: the host's chart shows a formula with the parameters
// of a result row. The host computes a formula with the per-period values the library record
// holds, so the switch writes the row's parameters there and keeps the values it replaced, to
// write them back when another formula or period is shown or the window closes.
//
// The records are shared with the engine; the switch writes them without the engine's formula
// lock, which is sound only while no run is active (a results window exists only then).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/contract/calc_interface.h"
#include "core/engine/eval_job.h"

namespace kvt {

// The command (GBK) of service 15 that shows a formula's lines: the host's locator, "zb_" for
// a technical indicator or "exp_" for an expert system, and the short name. Nothing for other
// types.
std::optional<std::string> indicatorCommand(const tag_INDEXINFO& info);

class FormulaPatch {
public:
    // Writes the key's 16 parameter values into the record of its formula (type and number) at
    // period index p, first writing back what another patched formula or period replaced; the
    // values found there are kept when nothing is patched yet. Returns the command that shows
    // the formula, or nothing (and changes nothing) when the library does not know the formula,
    // its type has no command, or p is no period index of the record.
    std::optional<std::string> apply(CMainCalcInterface* library, const EvalJob& key, int p);
    // Writes the kept values back and clears the patch; nothing when nothing is patched.
    void restore(CMainCalcInterface* library);

    bool patched() const { return m_patched; }
    std::uint8_t type() const { return m_type; }
    std::int32_t number() const { return m_number; }
    int period() const { return m_period; }
    const std::array<float, maxIndexParams>& saved() const { return m_saved; }

private:
    bool m_patched = false;
    std::uint8_t m_type = 0;
    std::int32_t m_number = 0;
    int m_period = 0;
    std::array<float, maxIndexParams> m_saved{};
};

}  // namespace kvt
