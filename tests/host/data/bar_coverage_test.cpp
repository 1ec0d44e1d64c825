/*
 * Checks which instruments of a run lack bars in their date range, and how the list of those
 * instruments is made. One function builds the list, either from a scheme, with one period and one
 * date range for all, or from combination items, each with its own. The other takes such a list
 * with the market data and returns a notice text, empty when every instrument has bars.
 */
#include "host/data/bar_coverage.h"

#include <gtest/gtest.h>

#include "core/platform/fixed_text.h"
#include "core/scheme/scheme_rules.h"

namespace kvt::hostdata {
namespace {

// Fills the day bars only, so a request for minute bars finds nothing. The prices are all 10, as
// only the stamps matter here.
InstrumentBars daysOf(std::vector<int> dates) {
    InstrumentBars bars;
    for (int d : dates) {
        BarRecord b{};
        b.stamp = DateStamp::fromDate(d);
        b.open = b.high = b.low = b.close = 10;
        bars.day.push_back(b);
    }
    return bars;
}

Instrument stock(const char* code) {
    Instrument ins;
    ins.code = code;
    return ins;
}

}  // namespace

TEST(BarCoverage, CountsInstrumentsWithoutBarsInTheirRange) {
    MarketData data;
    // One bar lies inside January 2024 and one before it, so an instrument counts as covered when
    // only part of its bars fall in the range.
    data.add(stock("A"), daysOf({20230601, 20240105}));
    data.add(stock("B"), daysOf({20230601}));  // ends before the range
    data.add(stock("C"), daysOf({20240301}));  // starts after it (a week bar: still after)
    data.add(stock("D"), {});
    struct Case {
        const char* name;
        std::vector<RunInstrument> run;
        const char* notice;
    };
    // Instruments are counted once however often they are named: B appears twice, has bars in one
    // of its ranges and is not reported, giving 1 of 2. The dates are left out of the notice when
    // the entries' ranges differ.
    const Case cases[] = {
        {"all have bars", {{0, "A", period::day, 20240101, 20240131}}, ""},
        {"three of four",
         {{0, "A", period::day, 20240101, 20240131}, {0, "B", period::day, 20240101, 20240131},
          {0, "C", period::week, 20240101, 20240131}, {0, "D", period::day, 20240101, 20240131}},
         "3 of 4 instruments had no bars in the range 2024-01-01 to 2024-01-31: 0:B, 0:C, 0:D"},
        // A combination names B twice, once with a range it has bars in; and an unknown code.
        {"items of their own ranges",
         {{0, "B", period::day, 20240101, 20240131}, {0, "B", period::day, 20230101, 20231231},
          {0, "NOPE", period::day, 20230101, 20231231}},
         "1 of 2 instruments had no bars in the range: 0:NOPE"},
        {"minutes asked, none there", {{0, "A", period::min5, 20240101, 20240131}},
         "1 of 1 instrument had no bars in the range 2024-01-01 to 2024-01-31: 0:A"},
    };
    for (const Case& c : cases) EXPECT_EQ(noBarsNotice(data, c.run, Adjust::None), c.notice) << c.name;
}

TEST(BarCoverage, RunInstrumentsTakeTheSchemesDatesAndTheItemsOwn) {
    SchemeRecord scheme = defaultSchemeRecord();
    scheme.editHead([](SchemeHead& h) { h.startDate = 20240101, h.endDate = 20241231; });
    InstrumentRef r = zeroed<InstrumentRef>();
    r.market = 1;
    setFieldText(r.code, "600000");
    // The same instrument twice: the run list keeps both entries, so repeats are merged only when
    // the notice is counted.
    scheme.setInstruments({r, r});
    std::vector<RunInstrument> run = runInstruments(scheme, period::week);
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[0].market, 1);
    EXPECT_EQ(run[0].code, "600000");
    EXPECT_EQ(run[0].periodId, period::week);
    EXPECT_EQ(run[0].fromDate, 20240101);
    EXPECT_EQ(run[0].toDate, 20241231);

    CombinationItem item = zeroed<CombinationItem>();
    SchemeHead head = scheme.head();
    // Dates outside the scheme's 2024, so the checks below can only pass with the item's own
    // settings.
    head.startDate = 20200102, head.endDate = 20200303;
    storeItemSettings(item, head);
    item.instrument = r;
    // An item's period comes from its formula, whereas for a scheme it is passed in as an
    // argument.
    item.formula.period = period::min15;
    run = runInstruments(std::vector<CombinationItem>{item});
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].periodId, period::min15);
    EXPECT_EQ(run[0].fromDate, 20200102);
    EXPECT_EQ(run[0].toDate, 20200303);
}

}  // namespace kvt::hostdata
