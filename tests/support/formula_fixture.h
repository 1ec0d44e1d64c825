#pragma once
// Formula libraries for tests of what the formula page shows: the terminal's own catalogue, or a
// small one made of formula texts written in the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/calc/catalogue.h"
#include "host/calc/formula_library.h"

namespace kvt::test {

// A library of formula files given as their TOML texts, in library order.
inline std::unique_ptr<calc::FormulaLibrary> libraryOf(const std::vector<std::string>& texts) {
    std::vector<calc::FormulaDef> defs;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        calc::CatalogueLoad load = calc::loadFormulaText(texts[i], "f" + std::to_string(i));
        EXPECT_TRUE(load.errors.empty()) << (load.errors.empty() ? "" : load.errors[0]);
        for (calc::FormulaDef& d : load.formulas) defs.push_back(std::move(d));
    }
    auto library = std::make_unique<calc::FormulaLibrary>();
    library->load(std::move(defs));
    return library;
}

#ifdef KVT_FORMULAS_DIR
// The terminal's catalogue, as kvt-host loads it.
inline std::unique_ptr<calc::FormulaLibrary> terminalLibrary() {
    auto library = std::make_unique<calc::FormulaLibrary>();
    library->load(KVT_FORMULAS_DIR);
    EXPECT_TRUE(library->loadErrors().empty());
    return library;
}
#endif

}  // namespace kvt::test
