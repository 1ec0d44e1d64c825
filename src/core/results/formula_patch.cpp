/*
 * Writes a row's parameters straight into the library's formula record and keeps what stood there.
 * At most one formula and period is patched at a time: apply undoes a different patch before it
 * saves and writes, and restore puts the kept values back.
 */
#include "core/results/formula_patch.h"

#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"

namespace kvt {

std::optional<std::string> indicatorCommand(const tag_INDEXINFO& info) {
    const char* prefix = info.type == formulaIndicator ? "zb_"
                         : info.type == formulaExpert  ? "exp_"
                                                       : nullptr;
    if (!prefix) return std::nullopt;
    return std::string(host::formulaCommandLocator) + prefix +
           std::string(fieldText(info.shortName));
}

std::optional<std::string> FormulaPatch::apply(CMainCalcInterface* library, const EvalJob& key,
                                               int p) {
    if (!library) return std::nullopt;
    tag_INDEXINFO* info = library->GetIndexInfo(key.type, key.number);
    if (!info) return std::nullopt;
    // Every refusal comes before the first write, so a refused call leaves an earlier patch in
    // place.
    std::optional<std::string> command = indicatorCommand(*info);
    // A period outside the record's slots would write beyond them.
    if (!command || p < 0 || p >= periodSlots) return std::nullopt;
    if (m_patched && (m_type != key.type || m_number != key.number || m_period != p))
        restore(library);
    // Another row of the same formula and period skips the save; otherwise m_saved would take the
    // previous row's parameters for the original ones.
    if (!m_patched) {
        for (int k = 0; k < maxIndexParams; ++k)
            m_saved[static_cast<std::size_t>(k)] = paramSlot(*info, k, p);
        m_patched = true;
        m_type = key.type;
        m_number = key.number;
        m_period = p;
    }
    for (int k = 0; k < maxIndexParams; ++k) setParamSlot(*info, k, p, key.params[k]);
    return command;
}

void FormulaPatch::restore(CMainCalcInterface* library) {
    if (!m_patched) return;
    // Cleared before the lookup, so the kept values are given up if the library no longer returns
    // the record.
    m_patched = false;
    tag_INDEXINFO* info = library ? library->GetIndexInfo(m_type, m_number) : nullptr;
    if (!info) return;
    for (int k = 0; k < maxIndexParams; ++k)
        setParamSlot(*info, k, m_period, m_saved[static_cast<std::size_t>(k)]);
}

}  // namespace kvt
