#pragma once
// Helpers for tests that run the engine over the terminal's data and formula library.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/account_maps.h"
#include "core/platform/fixed_text.h"
#include "core/platform/prompter.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/scheme_record.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "host/calc/catalogue.h"
#include "host/calc/formula_library.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"

namespace kvt::test {

// The entry of a library formula with its default (day) parameter values.
inline FormulaEntry libraryEntry(CMainCalcInterface& library, std::uint8_t type, const char* name,
                                 std::uint32_t id) {
    std::string n = name;
    tag_INDEXINFO* info = library.GetIndexInfo(type, n.data());
    EXPECT_NE(info, nullptr) << name;
    return info ? formulaEntryOf(*info, id, 4) : zeroed<FormulaEntry>();
}

// Parameter k of e varied in an optimisation run from minimum to maximum by step.
inline void optimiseRange(FormulaEntry& e, int k, float minimum, float maximum, float step) {
    e.params[k].optimise = 1;
    e.params[k].minimum = minimum;
    e.params[k].maximum = maximum;
    e.params[k].step = step;
}

// The expert formula PLAINEXP, which has no parameters: long from CLOSE crossing above its
// 10-bar average to its crossing back below, never short. For a suite's loadSuite.
inline calc::CatalogueLoad plainExpertFormula() {
    return calc::loadFormulaText(
        "type = \"expert\"\nname = \"PLAINEXP\"\ndescription = \"x\"\n"
        "source = \"\"\"\nENTERLONG:CROSS(CLOSE,MA(CLOSE,10));\n"
        "EXITLONG:CROSS(MA(CLOSE,10),CLOSE);\nENTERSHORT:0;\nEXITSHORT:0;\n\"\"\"\n",
        "plain");
}

// The plug-in's global state answered by a host server and a formula library.
inline void wireHost(hostdata::HostServer& server, CMainCalcInterface* library) {
    resetGlobalState();
    hostdata::installHost(server, library);
}

inline void unwireHost() {
    hostdata::uninstallHost();
    resetGlobalState();
}

// A suite over the terminal's sample data and formula library, loaded once per suite, with the
// core wired to a fresh host server, a scripted prompter and a default scheme for each test. A
// suite that needs more formulas or instruments defines its own SetUpTestSuite around loadSuite.
// Needs KVT_SAMPLE_DIR and KVT_FORMULAS_DIR.
class EngineSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loadSuite({}); }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
        delete data;
        data = nullptr;
    }
    // The sample data, and the library's formulas followed by extra.
    static void loadSuite(std::vector<calc::FormulaDef> extra) {
        data = new hostdata::MarketData;
        ASSERT_TRUE(data->load(KVT_SAMPLE_DIR));
        library = new calc::FormulaLibrary;
        calc::CatalogueLoad loaded = calc::loadCatalogue(KVT_FORMULAS_DIR);
        for (calc::FormulaDef& d : extra) loaded.formulas.push_back(std::move(d));
        library->load(std::move(loaded.formulas), std::move(loaded.errors));
        library->setAccountReader(copyAccountRecord);
    }

    void SetUp() override {
        server = std::make_unique<hostdata::HostServer>(*data);
        wireHost(*server, library);
        prompts = std::make_shared<ScriptedPrompter>();
        scope = std::make_unique<ScopedPrompter>(prompts);
        scheme = std::make_unique<SchemeRecord>(defaultSchemeRecord());
    }
    void TearDown() override {
        scope.reset();
        unwireHost();
    }

    // The entry of a library formula with its default parameters.
    static FormulaEntry entry(std::uint8_t type, const char* name, std::uint32_t id = 1) {
        return libraryEntry(*library, type, name, id);
    }

    // The first n stocks of the sample's instrument table, with their names, as the scheme's
    // instruments.
    void useStocks(int n) {
        std::vector<InstrumentRef> list;
        for (int i = 0; i < data->size() && static_cast<int>(list.size()) < n; ++i) {
            const hostdata::Instrument& ins = data->at(i);
            if (ins.kind != hostdata::InstrumentKind::Stock) continue;
            InstrumentRef r = zeroed<InstrumentRef>();
            r.market = ins.market;
            setFieldText(r.code, ins.code);
            setFieldText(r.name, ins.name);
            list.push_back(r);
        }
        scheme->setInstruments(list);
    }

    inline static hostdata::MarketData* data = nullptr;
    inline static calc::FormulaLibrary* library = nullptr;
    std::unique_ptr<hostdata::HostServer> server;
    std::shared_ptr<ScriptedPrompter> prompts;
    std::unique_ptr<ScopedPrompter> scope;
    std::unique_ptr<SchemeRecord> scheme;
};

}  // namespace kvt::test
