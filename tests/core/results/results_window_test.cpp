// What the results window decides without drawing anything: its condition combo and titles,
// what a double-click or the chart button does with a row, the tabs and buttons it offers, the
// width of its columns on the host's screen, the indicator switch's patch of the library's
// parameter values, and the export through the save dialog.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/results/export_dialog.h"
#include "core/results/formula_patch.h"
#include "core/results/result_list.h"
#include "core/results/results_layout.h"
#include "core/results/results_title.h"
#include "core/results/row_activation.h"
#include "core/state/global_state.h"
#include "support/packed.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

// Builds a zeroed formula record, so each field not set below reads as zero. The name goes in
// unchanged and must be ASCII, while the UTF-8 description is converted to GBK. Type defaults to
// expert and the period to 4; tests that depend on either overwrite it afterwards.
FormulaEntry entry(std::uint32_t id, std::int32_t number, const char* name, const char* text,
                   std::uint8_t type = formulaExpert) {
    FormulaEntry e = zeroed<FormulaEntry>();
    e.id = id;
    e.number = number;
    e.type = type;
    e.period = 4;
    setFieldText(e.shortName, name);
    setFieldText(e.description, gbk(text));
    return e;
}

// The code is stored as given and the UTF-8 name is converted to GBK, the encoding in which the
// titles are later compared.
InstrumentRef instrument(std::uint8_t market, const char* code, const char* name) {
    InstrumentRef r = zeroed<InstrumentRef>();
    r.market = market;
    setFieldText(r.code, code);
    setFieldText(r.name, gbk(name));
    return r;
}

// An empty list is allowed and gives a scheme without instruments, which the activation cases use
// to leave a set row with nothing to open.
SchemeRecord schemeOf(std::vector<InstrumentRef> instruments) {
    SchemeRecord s;
    s.editHead([](SchemeHead& h) {
        h.startDate = 20230101;
        h.endDate = 20231231;
        h.initialCapital = 500000;
    });
    s.setInstruments(instruments);
    return s;
}

// Makes an expert job with a single parameter. Number and keyMask are not assigned, so the masks
// checked in the tests come from the code under test and not from here.
EvalJob job(std::uint32_t id, std::uint16_t market, const char* code, float param) {
    EvalJob k{};
    k.formulaId = id;
    k.type = formulaExpert;
    k.market = market;
    setFieldText(k.code, code);
    k.paramCount = 1;
    k.params[0] = param;
    return k;
}

// Market and code are copied from the key so that the result names the same instrument as the job
// it is stored under.
EvalResult resultOf(const EvalJob& key) {
    EvalResult r{};
    r.market = key.market;
    std::memcpy(r.code, key.code, sizeof r.code);
    r.initialCapital = 500000;
    r.trades[sideTotal] = 2;
    return r;
}

// A run of entry 7 (MAEXP) over two instruments with one parameter set each, or two parameter
// sets on one instrument.
struct Fixture {
    // ResultsInputs made by inputs() refers to these members and does not copy the scheme, so the
    // fixture must outlive it, and replacing the scheme later changes what existing inputs see.
    std::vector<FormulaEntry> formulas{entry(7, 0, "MAEXP", "均线专家")};
    SchemeRecord scheme =
        schemeOf({instrument(0, "000001", "甲股"), instrument(1, "600001", "乙股")});
    ResultStore store;

    // Each job is stored under its own key, so two identical jobs would collapse into one result.
    // An empty list gives a run without results, enough for tests of titles and buttons.
    explicit Fixture(std::vector<EvalJob> jobs) {
        for (const EvalJob& k : jobs) store.resultMap[k] = resultOf(k);
    }
    // The marker on entry 0 decides whether rows stand for jobs or for parameter sets. It is
    // written into the shared entry on each call, so set it through the argument; a value assigned
    // to formulas[0] beforehand is overwritten.
    ResultsInputs inputs(bool optimised = false) {
        formulas[0].optimiseMarker = optimised ? 1 : 0;
        return singleRunInputs(store, formulas, scheme);
    }
};

}  // namespace

// Entry 8 drops out for its negative number and entry 0 for its zero id, which leaves two of the
// four entries in the combo.
TEST(ResultsCondition, ListsEntriesWithNumberAndIdByDisplayText) {
    std::vector<FormulaEntry> formulas{entry(7, 0, "MAEXP", "均线专家"),
                                       entry(8, -1, "BAD", "无号"), entry(0, 2, "NOID", "无标识"),
                                       entry(9, 3, "KDJEXP", "")};
    std::vector<ConditionComboEntry> choices = conditionChoices(formulas);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].text, gbk("均线专家"));
    EXPECT_EQ(choices[0].entryIndex, 0);
    // Without a display text the name stands in.
    EXPECT_EQ(choices[1].text, "KDJEXP");
    // The index counts positions in the full formula list, not in the combo: KDJEXP is the second
    // choice but the fourth formula, hence 3.
    EXPECT_EQ(choices[1].entryIndex, 3);
    EXPECT_EQ(conditionChangeTitle(formulas[3]), "KDJEXP");
}

// Entry 0 is not optimised and entry 1 is, so the switch has to change the row view as well as the
// template's formula fields.
TEST(ResultsCondition, ChoosingAnEntryMovesTheTemplateAndTheView) {
    Fixture f({});
    // Both the new entry and its marker are in place before the inputs are built. inputs() resets
    // the marker of entry 0 only, so entry 1 stays optimised.
    f.formulas.push_back(entry(9, 3, "KDJEXP", "随机专家"));
    f.formulas[1].optimiseMarker = 1;
    ResultsInputs in = f.inputs();
    EXPECT_EQ(test::val(in.rowTemplate.keyMask), runTemplateMask);
    ASSERT_TRUE(showEntry(in, 1));
    EXPECT_EQ(in.entryIndex, 1);
    EXPECT_EQ(test::val(in.rowTemplate.formulaId), 9u);
    EXPECT_EQ(test::val(in.rowTemplate.number), 3);
    EXPECT_EQ(test::val(in.rowTemplate.type), formulaExpert);
    EXPECT_EQ(test::val(in.rowTemplate.keyMask), runTemplateMask);
    EXPECT_EQ(in.rowView(), RowView::ParameterSets);
    // With two entries, index 2 is the first one out of range. The call reports false and leaves
    // the entry chosen before in effect.
    EXPECT_FALSE(showEntry(in, 2));
    EXPECT_EQ(in.entryIndex, 1);
}

// A single run's title starts with the display text. Rows per job add the formula name, a child's
// template adds its parameters, and a scheme with exactly one instrument adds that instrument's
// name.
TEST(ResultsTitle, FollowsTheViewTheTemplateAndTheInstruments) {
    CombinationState combos;
    combos.combinationNames = {gbk("组合一"), gbk("组合二")};
    std::vector<CompositeDef> composites(1);
    setFieldText(composites[0].name, gbk("双均线"));

    struct Case {
        const char* what;
        ResultsKind kind;
        bool optimised;
        int templateParams;  // parameters the template carries (a child window's)
        int instruments;
        int currentCombination;
        int compositeIndex;
        const char* title;  // UTF-8; null: the title stays
    };
    // Two combinations and one composite exist, so index 2 and index 1 are the first invalid ones.
    // An invalid combination index falls back to the bare title, while an invalid composite index
    // yields no title at all.
    const Case cases[] = {
        {"per job", ResultsKind::Single, false, 0, 2, -1, -1, "均线专家-MAEXP"},
        {"child of a set", ResultsKind::Single, false, 2, 2, -1, -1, "均线专家-MAEXP(5,30)"},
        {"one instrument", ResultsKind::Single, false, 0, 1, -1, -1, "均线专家-MAEXP-甲股"},
        {"parameter sets", ResultsKind::Single, true, 0, 2, -1, -1, "均线专家"},
        {"sets, one instrument", ResultsKind::Single, true, 0, 1, -1, -1, "均线专家-甲股"},
        {"combination", ResultsKind::Combination, false, 0, 2, 1, -1, "组合评测结果 - 组合二"},
        {"no combination", ResultsKind::Combination, false, 0, 2, -1, -1, "组合评测结果"},
        {"combination index past names", ResultsKind::Combination, false, 0, 2, 2, -1,
         "组合评测结果"},
        {"composite", ResultsKind::Composite, false, 0, 2, -1, 0, "复合公式评测结果 - 双均线"},
        {"composite index invalid", ResultsKind::Composite, false, 0, 2, -1, 1, nullptr},
    };
    for (const Case& c : cases) {
        Fixture f({});
        // The scheme is replaced before the inputs are built, so the title sees one instrument
        // instead of the fixture's two.
        if (c.instruments == 1) f.scheme = schemeOf({instrument(0, "000001", "甲股")});
        ResultsInputs in = f.inputs(c.optimised);
        in.rowTemplate.paramCount = static_cast<std::int16_t>(c.templateParams);
        // Both values are filled in for every case and only paramCount decides whether they show:
        // with 0 the title ends in MAEXP, with 2 it ends in MAEXP(5,30).
        in.rowTemplate.params[0] = 5;
        in.rowTemplate.params[1] = 30;
        in.combinationView = c.kind == ResultsKind::Combination;
        in.compositeView = c.kind == ResultsKind::Composite;
        in.compositeIndex = c.compositeIndex;
        combos.currentCombination = c.currentCombination;
        std::optional<std::string> title = resultsTitle(in, combos, composites);
        // An empty optional means the window keeps its current title, which differs from a title
        // that is an empty string.
        if (!c.title) {
            EXPECT_FALSE(title) << c.what;
        } else {
            ASSERT_TRUE(title) << c.what;
            // The title is GBK and the table is UTF-8, so it is converted before comparing, which
            // also keeps failure messages readable.
            EXPECT_EQ(gbkToUtf8Lossy(*title), c.title) << c.what;
        }
    }
}

// Follows the path from a set row to its child window: the parent groups three jobs into sets 5
// and 6, and the child lists the jobs of the set that was opened.
TEST(ResultsRows, ChildTemplateListsOneParameterSetPerInstrument) {
    Fixture f({job(7, 0, "000001", 5), job(7, 1, "600001", 5), job(7, 0, "000001", 6)});
    ResultsInputs parent = f.inputs(true);
    RowMap sets = resultsRows(parent);
    ASSERT_EQ(sets.size(), 3u);  // summary, set 5, set 6
    // The summary key sorts first in the map, so the element after begin() is the set with
    // parameter 5.
    const EvalJob& set5 = std::next(sets.begin())->first;
    // A set row spans instruments, so its key carries 0xFFFF in place of a real market.
    EXPECT_EQ(test::val(set5.market), 0xFFFF);

    RowActivation open = rowActivation(parent, sets, set5);
    ASSERT_EQ(open.action, RowAction::ChildWindow);
    EXPECT_EQ(test::val(open.key.keyMask), childTemplateMask);
    // The activation key becomes the child's row template. Its mask includes the parameter, which
    // is why the job with parameter 6 does not appear below although the child reads the same
    // results.
    ResultsInputs child = childInputs(parent, open.key);
    EXPECT_FALSE(child.optimisationView);
    EXPECT_FALSE(child.conditionEnabled);
    // The child evaluates nothing itself and shares the parent's scheme.
    EXPECT_EQ(child.scheme, parent.scheme);
    RowMap rows = resultsRows(child);
    ASSERT_EQ(rows.size(), 3u);  // summary, 000001 and 600001 with FAST 5
    std::vector<std::string> codes;
    for (const auto& [key, result] : rows) codes.emplace_back(fieldText(key.code));
    EXPECT_EQ(codes, (std::vector<std::string>{"------", "000001", "600001"}));
}

// Each case builds the rows of one view, activates the row at a given position, and checks the
// action together with the key, entry, key list and scheme handed over.
TEST(ResultsActivation, EachViewAndRowOpensWhatItShould) {
    // A combination of two items: MAEXP on 000001 (id 20) and a composite on 600001 (id 21).
    std::vector<CombinationItem> items(2);
    std::memset(items.data(), 0, sizeof(CombinationItem) * items.size());
    items[0].formula = entry(20, 0, "MAEXP", "均线专家");
    items[0].instrument = instrument(0, "000001", "甲股");
    // The settings hold 1, 2, 3 and so on, so a copy taken from the wrong offset shows up: scheme
    // byte 4 must be 1 and byte 47 must be 44.
    for (int i = 0; i < 161; ++i) items[0].settings[i] = static_cast<std::uint8_t>(i + 1);
    items[1].formula = entry(21, 0, "", "", formulaComposite);
    items[1].formula.period = 5;
    items[1].instrument = instrument(1, "600001", "乙股");

    // Both jobs carry parameter 5, so they form two rows in a view per job but a single set row
    // when optimised.
    EvalJob a = job(7, 0, "000001", 5), b = job(7, 1, "600001", 5);
    EvalJob itemA = job(20, 0, "000001", 5), itemB = job(21, 1, "600001", 0);
    // The key has to describe the second item, a composite without parameters, so the type and
    // count that job() assigned are replaced.
    itemB.type = formulaComposite;
    itemB.paramCount = 0;

    struct Case {
        const char* what;
        ResultsKind kind;
        bool optimised;
        int instruments;
        std::vector<EvalJob> jobs;
        int row;  // index in rowMap order; 0 is the summary row
        RowAction action;
        std::uint32_t entryId;  // of the entry handed over
        std::uint8_t entryType;
        std::size_t keys;
    };
    // Rows are counted in map order after the summary: with jobs a and b, row 1 is 000001 and row
    // 2 is 600001. The expected key count is 2 for summaries that open signals and 0 for single
    // rows, which hand over one key instead.
    const Case cases[] = {
        {"job row", ResultsKind::Single, false, 2, {a, b}, 1, RowAction::SignalSingle, 7, 2, 0},
        {"summary row", ResultsKind::Single, false, 2, {a, b}, 0, RowAction::SignalMulti, 7, 2, 2},
        {"set row", ResultsKind::Single, true, 2, {a, b}, 1, RowAction::ChildWindow, 0, 0, 0},
        {"set row, no instrument",
         ResultsKind::Single,
         true,
         0,
         {a, b},
         1,
         RowAction::None,
         0,
         0,
         0},
        {"sets' summary row", ResultsKind::Single, true, 2, {a, b}, 0, RowAction::None, 0, 0, 0},
        {"composite row",
         ResultsKind::Composite,
         false,
         2,
         {a, b},
         2,
         RowAction::SignalSingle,
         0,
         formulaComposite,
         0},
        {"composite summary",
         ResultsKind::Composite,
         false,
         2,
         {a, b},
         0,
         RowAction::SignalMulti,
         0,
         formulaComposite,
         2},
        {"item row",
         ResultsKind::Combination,
         false,
         2,
         {itemA, itemB},
         1,
         RowAction::SignalSingle,
         20,
         2,
         0},
        {"composite item row",
         ResultsKind::Combination,
         false,
         2,
         {itemA, itemB},
         2,
         RowAction::SignalSingle,
         21,
         formulaComposite,
         0},
        {"row of no item", ResultsKind::Combination, false, 2, {a}, 1, RowAction::None, 0, 0, 0},
        {"combination summary",
         ResultsKind::Combination,
         false,
         2,
         {itemA, itemB},
         0,
         RowAction::SignalCombination,
         0,
         0,
         2},
    };
    for (const Case& c : cases) {
        Fixture f(c.jobs);
        if (c.instruments == 0) f.scheme = schemeOf({});
        ResultsInputs in = f.inputs(c.optimised);
        // At most one of the two flags is set; a single run is the case where both stay false.
        in.combinationView = c.kind == ResultsKind::Combination;
        in.compositeView = c.kind == ResultsKind::Composite;
        // Index, period and items are set for every case, so the cases of other views also show
        // that they ignore them. Only a composite's entry must come out with number 3 and period
        // 6.
        in.compositeIndex = 3;
        in.compositePeriod = 6;
        in.items = items;
        RowMap rows = resultsRows(in);
        // Guards the std::next below, which must not step past the end of the map when a view
        // yields fewer rows than the case expects.
        ASSERT_GT(rows.size(), static_cast<std::size_t>(c.row)) << c.what;
        const EvalJob& row = std::next(rows.begin(), c.row)->first;
        RowActivation act = rowActivation(in, rows, row);
        EXPECT_EQ(act.action, c.action) << c.what;
        if (act.action == RowAction::SignalSingle) {
            EXPECT_EQ(test::val(act.key.keyMask), signalKeyMask) << c.what;
            EXPECT_EQ(std::memcmp(act.key.code, row.code, sizeof row.code), 0) << c.what;
        }
        // The entry is compared only for these two actions; the others do not have theirs checked
        // here.
        if (act.action == RowAction::SignalSingle || act.action == RowAction::SignalMulti) {
            EXPECT_EQ(test::val(act.entry.id), c.entryId) << c.what;
            EXPECT_EQ(test::val(act.entry.type), c.entryType) << c.what;
        }
        EXPECT_EQ(act.keys.size(), c.keys) << c.what;
        // A summary row hands over the keys of the rows it sums up. Its own key must not be among
        // them, since it names no instrument.
        for (const EvalJob& k : act.keys) {
            EXPECT_EQ(test::val(k.keyMask), signalKeyMask) << c.what;
            EXPECT_FALSE(isSummaryRow(k)) << c.what;
        }
        if (c.kind == ResultsKind::Composite && act.action != RowAction::None) {
            EXPECT_EQ(test::val(act.entry.number), 3) << c.what;
            EXPECT_EQ(test::val(act.entry.period), 6) << c.what;
        }
        // A combination item is evaluated with settings of its own, so the scheme handed over is
        // built from the item and not from the run.
        if (c.kind == ResultsKind::Combination && act.action == RowAction::SignalSingle) {
            // Bytes 4 to 47 from the item's settings, the rest zero.
            const CombinationItem* item = combinationItemOf(items, row);
            ASSERT_NE(item, nullptr) << c.what;
            const std::uint8_t* bytes = act.scheme.data();
            EXPECT_EQ(std::memcmp(bytes + 4, item->settings, 44), 0) << c.what;
            for (std::size_t i = 0; i < act.scheme.size(); ++i)
                if (i < 4 || i >= 48) {
                    ASSERT_EQ(bytes[i], 0) << c.what << " byte " << i;
                }
        } else if (act.action == RowAction::SignalSingle || act.action == RowAction::SignalMulti) {
            // Outside the combination view the run's scheme is passed on byte for byte.
            EXPECT_EQ(act.scheme.bytes(), f.scheme.bytes()) << c.what;
        }
    }
}

// Covers where a row's instrument comes from in each view: the row's key, the scheme when rows are
// parameter sets, or the matching combination item.
TEST(ResultsActivation, ChartInstrumentAndIndicatorPeriodOfARow) {
    std::vector<CombinationItem> items(1);
    std::memset(items.data(), 0, sizeof(CombinationItem));
    items[0].formula = entry(20, 0, "MAEXP", "均线专家");
    items[0].formula.period = 6;
    items[0].instrument = instrument(1, "600001", "乙股");
    EvalJob a = job(7, 0, "000001", 5), itemA = job(20, 1, "600001", 5);

    Fixture f({a});
    // The run's entry gets period 5 and the item period 6, both different from the fallback of 4,
    // so each expected period below has just one possible source.
    f.formulas[0].period = 5;
    ResultsInputs single = f.inputs();
    std::optional<ChartInstrument> own = chartInstrument(single, a);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->market, 0);
    EXPECT_EQ(own->code, "000001");
    // The summary row stands for several instruments, so there is none to chart.
    EXPECT_FALSE(chartInstrument(single, summaryKey()));
    EXPECT_EQ(indicatorPeriod(single, a), 5);

    // One row per parameter set: the scheme's only instrument, and none with two.
    ResultsInputs sets = f.inputs(true);
    EXPECT_FALSE(chartInstrument(sets, a));
    // The inputs in sets were built earlier and still see the new scheme, because they refer to
    // the fixture's. With one instrument left, the choice is unambiguous even though the row's own
    // key says 000001.
    f.scheme = schemeOf({instrument(2, "430001", "丙股")});
    std::optional<ChartInstrument> only = chartInstrument(sets, a);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->market, 2);
    EXPECT_EQ(only->code, "430001");

    // Calling inputs() without an argument also clears the optimise marker set for the previous
    // part.
    ResultsInputs combo = f.inputs();
    combo.combinationView = true;
    combo.items = items;
    std::optional<ChartInstrument> item = chartInstrument(combo, itemA);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->code, "600001");
    EXPECT_EQ(indicatorPeriod(combo, itemA), 6);
    // Job a has formula id 7 while the only item has id 20, so no item matches and the row has no
    // instrument.
    EXPECT_FALSE(chartInstrument(combo, a));
    EXPECT_EQ(indicatorPeriod(combo, a), 4);  // no item: the day
}

// The report tab is present in each combination of flags; the first flag adds the time details and
// the second the explanation, in that fixed order.
TEST(ResultsLayout, TabsPanesButtonsAndTheExportedList) {
    EXPECT_EQ(lowerTabs(false, false), std::vector<LowerTab>{LowerTab::Report});
    EXPECT_EQ(lowerTabs(false, true),
              (std::vector<LowerTab>{LowerTab::Report, LowerTab::Explanation}));
    EXPECT_EQ(lowerTabs(true, true), (std::vector<LowerTab>{LowerTab::Report, LowerTab::TimeDetails,
                                                            LowerTab::Explanation}));

    struct Pane {
        LowerTab tab;
        bool report, trades, web, tradeExport;
    };
    for (const Pane& p : {Pane{LowerTab::Report, true, false, false, false},
                          Pane{LowerTab::TimeDetails, false, true, false, true},
                          Pane{LowerTab::Explanation, false, false, true, false}}) {
        LowerPane l = lowerPaneOf(p.tab);
        EXPECT_EQ(l.report, p.report);
        EXPECT_EQ(l.tradeList, p.trades);
        EXPECT_EQ(l.webView, p.web);
        EXPECT_EQ(l.tradeExport, p.tradeExport);
    }
    // Choosing an upper tab also selects the lower one that goes with it: the report for
    // instruments, the time details for dates. The chart button goes away with the main list.
    UpperPane byInstrument = upperPaneOf(UpperTab::Instruments);
    EXPECT_TRUE(byInstrument.mainList && !byInstrument.dateList && byInstrument.chartButton);
    EXPECT_EQ(byInstrument.lower, LowerTab::Report);
    UpperPane byDate = upperPaneOf(UpperTab::Dates);
    EXPECT_TRUE(!byDate.mainList && byDate.dateList && !byDate.chartButton);
    EXPECT_EQ(byDate.lower, LowerTab::TimeDetails);

    EXPECT_EQ(exportedList(true, UpperTab::Dates), ResultListKind::Dates);
    EXPECT_EQ(exportedList(true, UpperTab::Instruments), ResultListKind::Main);
    // When the first argument is false the selected tab is ignored and the main list is exported.
    EXPECT_EQ(exportedList(false, UpperTab::Dates), ResultListKind::Main);

    struct Buttons {
        const char* what;
        ResultsKind kind;
        bool optimised;
        int instruments;
        std::uint8_t type;
        bool chart, indicator;
    };
    // In a single run the chart needs rows that lead to one instrument, and the indicator button
    // additionally needs a formula that is not a condition. Combination and composite views offer
    // both regardless, which the combination case shows by being optimised, with two instruments
    // and a condition type.
    const Buttons cases[] = {
        {"per job", ResultsKind::Single, false, 2, formulaExpert, true, true},
        {"condition", ResultsKind::Single, false, 2, formulaCondition, true, false},
        {"sets, two instruments", ResultsKind::Single, true, 2, formulaExpert, false, false},
        {"sets, one instrument", ResultsKind::Single, true, 1, formulaIndicator, true, true},
        {"sets, one, condition", ResultsKind::Single, true, 1, formulaCondition, true, false},
        {"combination", ResultsKind::Combination, true, 2, formulaCondition, true, true},
        {"composite", ResultsKind::Composite, false, 2, formulaExpert, true, true},
    };
    for (const Buttons& c : cases) {
        Fixture f({});
        if (c.instruments == 1) f.scheme = schemeOf({instrument(0, "000001", "甲股")});
        // Type and scheme are set on the fixture before the inputs are built from it.
        f.formulas[0].type = c.type;
        ResultsInputs in = f.inputs(c.optimised);
        in.combinationView = c.kind == ResultsKind::Combination;
        in.compositeView = c.kind == ResultsKind::Composite;
        ChartButtons b = chartButtons(in);
        EXPECT_EQ(b.chart, c.chart) << c.what;
        EXPECT_EQ(b.indicator, c.indicator) << c.what;
    }
}

namespace {

// The host's display scaling as a test sets it, and what it was asked.
struct ScalingHost {
    // The host callback is a plain function pointer without a context argument, so the setting and
    // the record of questions have to be static. Each case resets them.
    static inline int dpi = 96;
    static inline std::vector<int> subs;
    static std::int32_t service(const char*, std::int32_t, const void*, std::int64_t value,
                                std::uint16_t svc, std::uint16_t sub, std::int32_t) {
        // Other services are answered with 0 and not recorded, so the list holds display questions
        // only.
        if (svc != 119) return 0;
        subs.push_back(sub);
        if (sub == 4) return 0;  // scaling switched off: the results lists do not ask for it
        if (sub == 2) return dpi;
        // Integer division drops the fraction: 70 at 144 dpi gives 105, and 70 at 97 dpi gives
        // 70.7, cut to 70.
        return static_cast<std::int32_t>(value * dpi / 96);
    }
};

}  // namespace

// The order of questions is checked along with the width, because at 97 dpi the scaled result is
// again 70 and only the second question shows that the host was asked to scale.
TEST(ResultsLayout, ColumnWidthsAskTheScreenDpiThenTheScaledWidth) {
    struct Case {
        bool callback;
        int dpi;
        int width;
        std::vector<int> subs;
    };
    const Case cases[] = {
        {false, 144, 70, {}},      // no host service: unscaled
        {true, 96, 70, {2}},       // 96 dpi: the width as designed
        {true, 72, 70, {2}},       // below 96 counts as 96
        {true, 97, 70, {2, 3}},    // from 97 the host scales: 70 × 97 / 96
        {true, 144, 105, {2, 3}},  // 150 %
        {true, 192, 140, {2, 3}},  // 200 %
    };
    for (const Case& c : cases) {
        // Clears the callback left by the case before, so a case without a host service really
        // runs without one.
        resetGlobalState();
        if (c.callback) HostServiceCallback = &ScalingHost::service;
        ScalingHost::dpi = c.dpi;
        ScalingHost::subs.clear();
        EXPECT_EQ(resultsColumnWidth(nullptr, 70), c.width) << c.dpi;
        EXPECT_EQ(ScalingHost::subs, c.subs) << c.dpi;
    }
    // Keeps later tests from calling into this host.
    resetGlobalState();
}

namespace {

// A formula library of four records (indicator MA, condition CROSS, expert MAEXP as number 0 of
// their types, expert KDJEXP as number 1) whose slots the patch writes.
class PatchLibrary final : public CMainCalcInterface {
public:
    // Each slot holds 100 times the record index plus the parameter index, so a value tells where
    // it came from: 201 is MAEXP's second parameter and 300 is KDJEXP's first. Periods share the
    // same values.
    PatchLibrary() {
        std::memset(m_records, 0, sizeof m_records);
        const std::pair<std::uint8_t, const char*> made[] = {{formulaIndicator, "MA"},
                                                             {formulaCondition, "CROSS"},
                                                             {formulaExpert, "MAEXP"},
                                                             {formulaExpert, "KDJEXP"}};
        for (int i = 0; i < 4; ++i) {
            m_records[i].type = made[i].first;
            m_records[i].number = i == 3 ? 1 : 0;
            setFieldText(m_records[i].shortName, made[i].second);
            for (int k = 0; k < maxIndexParams; ++k)
                for (int p = 0; p < periodSlots; ++p)
                    setParamSlot(m_records[i], k, p, static_cast<float>(100 * i + k));
        }
    }
    tag_INDEXINFO& record(int i) { return m_records[i]; }

    int GetIndexNum(std::uint8_t) override { return 0; }
    tag_INDEXINFO* operator[](std::uint8_t) override { return nullptr; }
    // The one lookup the patch tests depend on. It returns a pointer into m_records, so what the
    // patch writes is visible through record(), and null for a pair of type and number that no
    // record has.
    tag_INDEXINFO* GetIndexInfo(std::uint8_t type, std::int32_t number) override {
        for (tag_INDEXINFO& r : m_records)
            if (r.type == type && r.number == number) return &r;
        return nullptr;
    }
    tag_INDEXINFO* GetIndexInfo(std::uint8_t, char*) override { return nullptr; }
    CCalcBase* NewOneCalc(std::int32_t, std::int32_t) override { return nullptr; }
    void DelOneCalc(CCalcBase*&) override {}
    void PopupDlg(void*, std::uint8_t, std::int32_t) override {}
    void StopAllCalc() override {}

private:
    tag_INDEXINFO m_records[4];
};

// Carries no formula id, because the library is searched by type and number. Only the first two
// parameters are given.
EvalJob formulaKey(std::uint8_t type, std::int32_t number, float first, float second) {
    EvalJob k{};
    k.type = type;
    k.number = number;
    k.paramCount = 2;
    k.params[0] = first;
    k.params[1] = second;
    return k;
}

}  // namespace

// Walks one patch object through the same formula again, another formula, another period and a
// final restore. At each step at most one formula and period may be changed, and its replaced
// values must be the library's originals.
TEST(FormulaPatch, WritesTheRowsParametersAndRestoresWhatItReplaced) {
    auto library = std::make_unique<PatchLibrary>();
    // These refer to the records inside the library, so the checks below read what the patch has
    // just written.
    tag_INDEXINFO& maexp = library->record(2);
    tag_INDEXINFO& kdj = library->record(3);
    FormulaPatch patch;

    std::optional<std::string> command =
        patch.apply(library.get(), formulaKey(formulaExpert, 0, 8, 40), 4);
    ASSERT_TRUE(command);
    // The command is the locator, a prefix for the formula's type and the short name; for an
    // expert the prefix is exp_.
    EXPECT_EQ(*command, std::string(host::formulaCommandLocator) + "exp_MAEXP");
    EXPECT_TRUE(patch.patched());
    EXPECT_EQ(paramSlot(maexp, 0, 4), 8);
    EXPECT_EQ(paramSlot(maexp, 1, 4), 40);
    EXPECT_EQ(paramSlot(maexp, 2, 4), 0);    // all 16 slots take the key's values
    EXPECT_EQ(paramSlot(maexp, 0, 5), 200);  // other periods keep theirs

    // The same formula again: the values kept are still the library's own.
    patch.apply(library.get(), formulaKey(formulaExpert, 0, 9, 45), 4);
    EXPECT_EQ(paramSlot(maexp, 0, 4), 9);
    // Had the second apply saved what it found, this would be 8, the first patch's value, and a
    // later restore could not bring back 200.
    EXPECT_EQ(patch.saved()[0], 200);
    EXPECT_EQ(patch.saved()[1], 201);

    // Another formula: the first is written back before the second is patched and kept.
    patch.apply(library.get(), formulaKey(formulaExpert, 1, 3, 6), 4);
    EXPECT_EQ(paramSlot(maexp, 0, 4), 200);
    EXPECT_EQ(paramSlot(maexp, 2, 4), 202);
    EXPECT_EQ(paramSlot(kdj, 0, 4), 3);
    EXPECT_EQ(patch.number(), 1);
    // Another period of it: written back too.
    patch.apply(library.get(), formulaKey(formulaExpert, 1, 4, 7), 6);
    EXPECT_EQ(paramSlot(kdj, 0, 4), 300);
    EXPECT_EQ(paramSlot(kdj, 0, 6), 4);
    EXPECT_EQ(patch.period(), 6);

    patch.restore(library.get());
    EXPECT_FALSE(patch.patched());
    // Each parameter slot is compared, not just the two given in the key, because applying
    // overwrote the rest with zeros.
    for (int k = 0; k < maxIndexParams; ++k) {
        EXPECT_EQ(paramSlot(kdj, k, 6), 300 + k);
        EXPECT_EQ(paramSlot(maexp, k, 4), 200 + k);
    }
    patch.restore(library.get());  // nothing patched: nothing written
    EXPECT_EQ(paramSlot(kdj, 0, 6), 300);
}

// A refusal must return no command, keep no patch state and leave the library unchanged. The
// indicator case is the exception that succeeds, with the zb_ prefix.
TEST(FormulaPatch, RefusesWhatItCannotShow) {
    auto library = std::make_unique<PatchLibrary>();
    struct Case {
        const char* what;
        std::uint8_t type;
        std::int32_t number;
        int period;
        const char* command;  // null: nothing
    };
    // The library does contain condition number 0, so that case is refused for its type and not
    // for a failed lookup. Valid periods run from 0 to periodSlots - 1, and the two period cases
    // lie just outside on either side.
    const Case cases[] = {
        {"indicator", formulaIndicator, 0, 4, "zb_MA"},
        {"condition", formulaCondition, 0, 4, nullptr},
        {"unknown formula", formulaExpert, 7, 4, nullptr},
        {"composite", formulaComposite, 0, 4, nullptr},
        {"period past the slots", formulaExpert, 0, periodSlots, nullptr},
        {"negative period", formulaExpert, 0, -1, nullptr},
    };
    for (const Case& c : cases) {
        FormulaPatch patch;
        std::optional<std::string> command =
            patch.apply(library.get(), formulaKey(c.type, c.number, 1, 2), c.period);
        if (c.command) {
            ASSERT_TRUE(command) << c.what;
            EXPECT_EQ(*command, std::string(host::formulaCommandLocator) + c.command) << c.what;
            // The library is shared by the cases, so the successful one has to undo its change
            // before the final check of the records.
            patch.restore(library.get());
        } else {
            EXPECT_FALSE(command) << c.what;
            EXPECT_FALSE(patch.patched()) << c.what;
        }
    }
    // The first parameter of record i must still be 100 times i after the whole table has run.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(paramSlot(library->record(i), 0, 4), 100 * i) << i;
    FormulaPatch none;
    EXPECT_FALSE(none.apply(nullptr, formulaKey(formulaExpert, 0, 1, 2), 4));
}

// Runs the export three times through a scripted dialog: cancelled, written, and failing to create
// the file.
TEST(ExportDialog, AsksWithTheSaveDialogAndWritesTheChosenFile) {
    // The file name is made from the current time, so the clock is pinned to make it predictable.
    // The parts are not zero-padded: the 5th of March at 9:07:02 gives 3, 5, 9, 7 and 2.
    setClockForTesting(LocalTime{2024, 3, 5, 9, 7, 2, 0});
    FileRequest r = exportFileRequest(localNow());
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.title, gbk("保存文件"));
    EXPECT_EQ(r.filter, "(*.xls)|*.xls||");
    EXPECT_EQ(r.defaultSuffix, "xls");
    EXPECT_EQ(r.defaultName, gbk("2024年3月5日9点7分2秒.xls"));
    // A given prefix goes before the time, joined with a dash.
    EXPECT_EQ(exportFileRequest(localNow(), gbk("交易信号")).defaultName,
              gbk("交易信号-2024年3月5日9点7分2秒.xls"));

    test::TempDir dir;
    std::string path = dir.file("out.xls");
    ListTexts list{{"a", "b"}, {{"1", "2"}}};
    // Shared between the scope that installs it and this test, which reads the recorded requests
    // afterwards.
    auto prompts = std::make_shared<ScriptedPrompter>();
    ScopedPrompter scope(prompts);
    prompts->answerFile(std::nullopt);  // cancelled: nothing written
    EXPECT_FALSE(exportWithDialog(nullptr, list));
    EXPECT_FALSE(dir.exists("out.xls"));
    prompts->answerFile(path);
    EXPECT_TRUE(exportWithDialog(nullptr, list));
    // Despite the xls suffix the file is plain text: the headings first, cells separated by tabs,
    // one line per row.
    EXPECT_EQ(dir.read("out.xls"), "a\tb\n1\t2\n");
    // The directory named here does not exist, so opening the file for writing fails.
    prompts->answerFile(dir.file("missing/out.xls"));  // cannot be created: no message
    EXPECT_FALSE(exportWithDialog(nullptr, list));
    // Holds for all three exports: neither cancelling, success nor failure shows a message.
    EXPECT_TRUE(prompts->shown.empty());
    // One request per export, and the check keeps the index below within range.
    ASSERT_EQ(prompts->fileRequests.size(), 3u);
    // Equal only because the clock is still pinned, so the dialog's own request carries the same
    // time as the one built at the top.
    EXPECT_EQ(prompts->fileRequests[0].defaultName, r.defaultName);
    // Removes the pinned time so that it does not carry over into other tests.
    setClockForTesting(std::nullopt);
}

}  // namespace kvt
