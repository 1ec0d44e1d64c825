#include "core/scheme/formula_entry.h"

#include <algorithm>

#include "core/platform/fixed_text.h"

namespace kvt {

FormulaEntry formulaEntryOf(const tag_INDEXINFO& info, std::uint32_t id, std::uint16_t period) {
    FormulaEntry e = zeroed<FormulaEntry>();
    e.id = id;
    e.number = info.number;
    e.type = info.type;
    setFieldText(e.shortName, fieldText(info.shortName));
    setFieldText(e.description, fieldText(info.description));
    e.period = period;
    e.paramCount = std::min<std::uint8_t>(info.paramCount, maxIndexParams);
    const int slot = paramSlotOf(period);
    for (int k = 0; k < e.paramCount; ++k) {
        ParamRange& p = e.params[k];
        setFieldText(p.name, fieldText(info.params[k].name));
        p.minimum = info.params[k].minimum;
        p.maximum = info.params[k].maximum;
        p.step = info.params[k].step;
        p.value = paramSlot(info, k, slot);
    }
    return e;
}

}  // namespace kvt
