#pragma once
// The composite formulas and combinations of a user directory that kvt-backtest's tests run:
// the formula entries they hold and the files written as the windows write them.

#include <cstdint>
#include <string>
#include <vector>

#include "core/platform/fixed_text.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/scheme_rules.h"

namespace kvt::test {

// A formula of the library by short name and type (0 indicator, 1 condition, 2 expert) with its
// parameter values, on day bars.
inline FormulaEntry formulaEntry(const char* name, std::uint8_t type, std::vector<float> values,
                                 std::uint32_t id = 0) {
    FormulaEntry e = zeroed<FormulaEntry>();
    e.id = id;
    e.type = type;
    setFieldText(e.shortName, name);
    e.paramCount = static_cast<std::uint8_t>(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) e.params[k].value = values[k];
    e.period = 4;
    return e;
}

// The composite formula PAIR of the experts MAEXP(5,30) and MACDEXP(12,26,9), its members
// combined by combineMode (0 all agree, 1 any suffices); false where it was not written.
inline bool writePairComposite(const std::string& userDir, std::uint32_t combineMode) {
    CompositeState composites;
    composites.compositeFormulas.push_back(zeroed<CompositeDef>());
    setFieldText(composites.compositeFormulas[0].name, "PAIR");
    composites.compositeFormulas[0].combineMode = combineMode;
    composites.compositeMembers["PAIR"] = {formulaEntry("MAEXP", 2, {5, 30}),
                                           formulaEntry("MACDEXP", 2, {12, 26, 9})};
    return writeComposites(composites, userDir);
}

// The combination MIX of three items over 2022 and 2023 with the default settings: MAEXP with
// FAST fast[0] on 0:000001 (id 500) and fast[1] on 1:600001 (id 501), and the composite of id
// 502 on 0:000008; false where it was not written.
inline bool writeMixCombination(const std::string& userDir, const float (&fast)[2]) {
    CombinationState combination;
    SchemeRecord scheme = defaultSchemeRecord();
    scheme.editHead([](SchemeHead& h) {
        h.startDate = 20220101;
        h.endDate = 20231231;
    });
    const char* codes[] = {"000001", "600001"};
    for (int i = 0; i < 2; ++i) {
        CombinationItem item = zeroed<CombinationItem>();
        item.formula = formulaEntry("MAEXP", 2, {fast[i], 30}, 500 + static_cast<std::uint32_t>(i));
        storeItemSettings(item, scheme.head());
        item.instrument.market = static_cast<std::uint8_t>(i);
        setFieldText(item.instrument.code, codes[i]);
        combination.combinationItems.push_back(item);
    }
    CombinationItem composite = zeroed<CombinationItem>();
    composite.formula.id = 502;
    composite.formula.type = 10;
    composite.formula.period = 4;
    storeItemSettings(composite, scheme.head());
    setFieldText(composite.instrument.code, "000008");
    combination.combinationItems.push_back(composite);
    return writeCombination(combination, userDir, "MIX");
}

}  // namespace kvt::test
