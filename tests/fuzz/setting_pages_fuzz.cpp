// What the setting pages make of a scheme file of any content, a formula entry of any bytes and
// any typed texts: the dates the pickers show are calendar days in their range, the report is
// built or refused without running past a field, the optimisation rows the dialog accepts make
// an enumeration that ends within the bound, and the numbers read from texts are as the fields
// hold them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/optimisation.h"
#include "core/platform/fixed_text.h"
#include "core/scheme/scheme_record.h"
#include "core/scheme/scheme_rules.h"
#include "core/setup/formula_choice.h"
#include "core/setup/instrument_list.h"
#include "core/setup/opening_rules.h"
#include "core/setup/optimise_ranges.h"
#include "core/setup/setting_numbers.h"
#include "core/setup/settings_report.h"
#include "core/setup/time_dimension_rule.h"
#include "fuzz/fuzz_support.h"
#include "host/calc/catalogue.h"
#include "host/calc/formula_library.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"
#include "host/data/market_data.h"

namespace {

using namespace kvt;

// A terminal with one instrument and a library of an indicator with three lines, a tradable
// indicator and a condition formula, served to the core once for the process.
struct Terminal {
    hostdata::MarketData data;
    calc::FormulaLibrary library;
    std::unique_ptr<hostdata::HostServer> server;
    PeriodTable periods = zeroed<PeriodTable>();
    Terminal() {
        hostdata::Instrument reference;
        reference.code = "399300";
        reference.name = "reference";
        data.add(reference);
        std::vector<calc::FormulaDef> defs;
        for (const char* text :
             {"type = \"indicator\"\nname = \"THREE\"\ndescription = \"\"\nsource = "
              "\"\"\"\nL1:CLOSE;\nL2:MA(CLOSE,N);\nL3:L1-L2;\n\"\"\"\n[[param]]\nname = \"N\"\n"
              "min = 1\nmax = 50\nstep = 1\ndefault = 5\n",
              "type = \"indicator\"\nname = \"TRADE\"\ndescription = \"\"\ntradable = true\n"
              "source = \"\"\"\nBUY:CROSS(CLOSE,MA(CLOSE,5)),OPENLONG;\n\"\"\"\n",
              "type = \"condition\"\nname = \"UP\"\ndescription = \"\"\nsource = "
              "\"\"\"\nXG:CLOSE>OPEN;\n\"\"\"\n"}) {
            calc::CatalogueLoad load = calc::loadFormulaText(text, "fuzz.toml");
            if (load.formulas.size() != 1) {
                for (const std::string& e : load.errors) std::fprintf(stderr, "%s\n", e.c_str());
                std::abort();
            }
            defs.push_back(std::move(load.formulas.front()));
        }
        library.load(std::move(defs));
        server = std::make_unique<hostdata::HostServer>(data);
        hostdata::installHost(*server, &library);
        host::fetchPeriodTable(periods);
    }
};

void requireCalendarDayInRange(std::int32_t date) {
    if (!isCalendarDate(date) || date < pickerFirstDate || date > pickerLastDate) std::abort();
}

// Cell texts: the input cut at '|'.
std::vector<std::string> cells(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '|') {
            out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Terminal terminal;
    const std::vector<std::string_view> in = fuzz::parts(data, size, 4);

    // The scheme as a file would give it: at least 239 bytes, texts ended inside their fields.
    SchemeRecord scheme =
        SchemeRecord::fromBytes(std::vector<std::uint8_t>(in[0].begin(), in[0].end()));
    scheme.editHead([](SchemeHead& h) { boundTexts(h); });
    const SchemeHead head = scheme.head();

    FormulaEntry entry = zeroed<FormulaEntry>();
    std::memcpy(&entry, in[1].data(), std::min(in[1].size(), sizeof entry));
    boundTexts(entry);
    const std::uint8_t flags = in[2].empty() ? 0 : static_cast<std::uint8_t>(in[2][0]);

    // The opening page's pickers.
    const std::int32_t today = 20240229;
    requireCalendarDayInRange(shownDate(head.startDate, today));
    requireCalendarDayInRange(shownDate(head.endDate, today));
    (void)sizingLabels(head.sizingMode);

    // The formula chosen, described and reported.
    FormulaChoice choice;
    choice.selected = flags & 1;
    choice.tradable = flags & 2;
    choice.composite = flags & 4;
    choice.formula = entry;
    choice.compositePeriod = entry.period;
    choice.compositeName = std::string(fieldText(entry.description));
    const std::string description = formulaDescription(choice, terminal.periods);
    if (description.empty()) std::abort();
    const SettingsReport report =
        buildSettingsReport(choice, scheme, terminal.periods, &terminal.library);
    if (report.built() != !report.text.empty()) std::abort();
    if (report.built()) {
        if (report.text.find('\0') != std::string::npos) std::abort();
        if (report.text.size() < 2 || report.text.compare(report.text.size() - 2, 2, "\r\n") != 0)
            std::abort();
    }
    (void)timeDimensionHolds(entry, head, &terminal.library);
    CompositeState composites;
    composites.compositeFormulas.push_back(zeroed<CompositeDef>());
    composites.compositeMembers[""] = {entry, entry};
    (void)timeDimensionHolds(flags >> 4 & 1, entry.period, composites, head, &terminal.library);

    // The instrument list keeps each instrument once.
    std::vector<InstrumentRef> list;
    appendNewInstruments(list, scheme.instruments());
    appendNewInstruments(list, scheme.instruments());
    if (list.size() > scheme.instruments().size()) std::abort();

    // The optimisation rows typed over the entry's parameters.
    const std::vector<std::string> typed = cells(in[3]);
    for (const std::string& t : typed) {
        const float f = typedFloat(t);
        const double d = typedNumber(t);
        if (std::isfinite(f) != (std::isfinite(d) && std::fabs(d) <= 3.4028234663852886e38))
            std::abort();
        (void)typedWhole(t);
    }
    std::vector<RangeRow> rows = rangeRowsOf(entry);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].ticked = (entry.params[i].optimise & 1) != 0;
        if (3 * i + 2 < typed.size()) {
            rows[i].minimum = typed[3 * i];
            rows[i].maximum = typed[3 * i + 1];
            rows[i].step = typed[3 * i + 2];
        }
    }
    const RangeCheck check = checkRanges(entry, rows);
    (void)rangeRefusalText(check, entry);
    if (check.ok()) {
        FormulaEntry applied = entry;
        applyRanges(applied, rows);
        for (int i = 0; i < boundedParamCount(applied); ++i)
            if (applied.params[i].optimise == 1 && !(applied.params[i].step > 0)) std::abort();
        // What the dialog accepts, the run can enumerate.
        if (combinationCount(applied) > maxParameterSets) std::abort();
    } else if (check.fault == RangeFault::TooManySets &&
               check.sets <= static_cast<double>(maxParameterSets)) {
        std::abort();
    }
    return 0;
}
