/*
 * Follows finished evaluations on their way to the screen and to files. Jobs and their signals are
 * filtered and merged into an ordered row map, whose rows feed the list texts; the report, the
 * export and the notices are checked on hand-made input. The time-dimension test takes another
 * path: it pairs entry and exit signals and needs no results. Small builders fill few fields, so
 * the expected figures can be worked out by hand. Chinese text is compared as GBK, two bytes for
 * each of these characters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/engine/signal_kind.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/results/export_file.h"
#include "core/results/notice_text.h"
#include "core/results/report.h"
#include "core/results/result_list.h"
#include "core/results/result_rows.h"
#include "core/results/time_dimension.h"
#include "support/packed.h"
#include "support/temp_dir.h"

namespace kvt {

using test::val;

namespace {

EvalJob key(std::uint32_t id, const char* code, float param = 5) {
    EvalJob k{};
    k.formulaId = id;
    k.type = 2;
    setFieldText(k.code, code);
    k.paramCount = 1;
    k.params[0] = param;
    return k;
}

// Fills the total side only; a test that needs the long side sets it itself. Losses are the trades
// that did not win, so result("000001", 2, 3, 300) has 1 loss and a final capital of 1000300.
EvalResult result(const char* code, int wins, int trades, double net) {
    EvalResult r{};
    setFieldText(r.code, code);
    setFieldText(r.name, code);
    r.initialCapital = 1000000;
    r.finalCapital = 1000000 + net;
    r.wins[sideTotal] = wins;
    r.trades[sideTotal] = trades;
    r.losses[sideTotal] = trades - wins;
    r.netProfit[sideTotal] = net;
    r.calendarDays = 365;
    return r;
}

// The kind may also be an entry or an ignored signal, which the summary test uses to show that
// such returns stay out of the dispersion. The ratio is a fraction: 0.1 is 10 %.
TradeSignal exitWith(float ratio, SignalKind kind = SignalKind::ExitLong) {
    TradeSignal s{};
    s.kind = kindValue(kind);
    s.returnRatio = ratio;
    return s;
}

// Code and parameters stay zero, yet buildRows takes jobs of this id whatever their code or
// parameter: below, template 1 gathers codes 000001 and 000002 and the parameters 5, 5.000001 and
// 6.
EvalJob runTemplate(std::uint32_t id) {
    EvalJob t{};
    t.formulaId = id;
    t.type = 2;
    t.keyMask = runTemplateMask;
    return t;
}

}  // namespace

TEST(ResultRows, SummaryRowSumsAveragesAndRecomputes) {
    ResultMap map;
    SignalMap signals;
    EvalResult a = result("000001", 2, 3, 300), b = result("000002", 1, 4, -100);
    a.firstDate = 20200105, a.lastDate = 20201231;
    b.firstDate = 20200101, b.lastDate = 20201230;
    a.alphaSum[sideTotal] = 10, b.alphaSum[sideTotal] = 20;
    a.heldBarsPct[sideLong] = 30, b.heldBarsPct[sideLong] = 50;
    a.maxDrawdownPct = 5, b.maxDrawdownPct = 5;  // a tie keeps the first row's
    a.maxDrawdown = 111, b.maxDrawdown = 222;
    a.maxWinStreak[sideTotal] = 2, b.maxWinStreak[sideTotal] = 4;
    a.losses[sideLong] = 1, a.trades[sideLong] = 3;
    map[key(1, "000001")] = a;
    map[key(1, "000002")] = b;
    map[key(2, "000001")] = result("000001", 9, 9, 9);  // another entry: not selected
    signals[key(1, "000001")] = {exitWith(0.1f), exitWith(0.3f, SignalKind::EnterLong)};
    signals[key(1, "000002")] = {exitWith(-0.1f), exitWith(0.2f, SignalKind::Ignored)};

    RowMap rows = buildRows(runTemplate(1), RowView::Instruments, map, signals);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_TRUE(isSummaryRow(rows.begin()->first));  // formula id 0 sorts first
    const EvalResult& s = rows.begin()->second;
    EXPECT_EQ(std::string(s.name), gbk("综合统计"));
    EXPECT_EQ(val(s.market), 0xFFFF);
    EXPECT_EQ(val(s.wins[sideTotal]), 3);
    EXPECT_EQ(val(s.trades[sideTotal]), 7);
    EXPECT_FLOAT_EQ(val(s.winRatePct), 300.0f / 7);  // from the sums, not averaged
    EXPECT_EQ(val(s.netProfit[sideTotal]), 200.0);
    EXPECT_EQ(val(s.initialCapital), 2000000.0);
    // The summed profit over the summed capital, as a percentage: 200 / 2000000 × 100 = 0.01.
    EXPECT_FLOAT_EQ(val(s.returnPct[sideTotal]), 0.01f);
    EXPECT_FLOAT_EQ(val(s.alphaSum[sideTotal]), 15.0f);  // the mean of the rows
    EXPECT_FLOAT_EQ(val(s.heldBarsPct[sideLong]), 40.0f);
    // The amount comes with the row of the largest percentage and is not maximised by itself: with
    // 5 and 5 tied, the first row's 111 stands although 222 is larger.
    EXPECT_EQ(val(s.maxDrawdown), 111.0);
    EXPECT_EQ(val(s.maxWinStreak[sideTotal]), 4);
    // The earliest start comes from the second row and the latest end from the first, while the
    // calendar days of 365 each are not added up to 730.
    EXPECT_EQ(val(s.firstDate), 20200101);
    EXPECT_EQ(val(s.lastDate), 20201231);
    EXPECT_EQ(val(s.calendarDays), 365);
    // These three divide as integers, so the fraction is lost. The losses are 1 + 3 = 4, and −1
    // div 7 truncates towards zero, giving 0 and not −1.
    EXPECT_EQ(val(s.lossRatePct[sideLong]), 33.0f);        // 100 div 3
    EXPECT_EQ(val(s.winLossCountRatio[sideTotal]), 0.0f);  // 3 div 4
    EXPECT_EQ(val(s.winMinusLossPerTrade), 0.0f);          // (3 − 4) div 7
    // Returns of the kept kinds only: 0.1 and −0.1.
    EXPECT_NEAR(val(s.tradeReturnStdDevPop), 0.1, 1e-6);
    // The sample form divides by n − 1: the squares add up to 0.01 + 0.01 = 0.02, and the root of
    // 0.02 / 1 is about 0.141. The population form above divides by 2 and gives 0.1.
    EXPECT_NEAR(val(s.tradeReturnStdDev), std::sqrt(0.02), 1e-6);
}

TEST(ResultRows, LossRateOfManyTradesStaysInRange) {
    // Two rows with 15 million losses each: 100 × 30 million passes the i32 limit.
    ResultMap map;
    SignalMap signals;
    for (const char* code : {"000001", "000002"}) {
        EvalResult r = result(code, 5000000, 20000000, 1);
        r.losses[sideLong] = 15000000;
        r.trades[sideLong] = 20000000;
        map[key(1, code)] = r;
    }
    RowMap rows = buildRows(runTemplate(1), RowView::Instruments, map, signals);
    // The product needs more than 32 bits. Wrapped to an i32 it would be −1294967296, and the rate
    // would come out as −32.
    EXPECT_EQ(val(rows.begin()->second.lossRatePct[sideLong]), 75.0f);  // 3e9 div 4e7
}

TEST(ResultRows, EmptySelectionHasNoSummaryRow) {
    ResultMap map;
    map[key(2, "000001")] = result("000001", 1, 1, 1);
    // Without a matching job the map stays empty, so a caller must not take rows.begin() for a
    // summary row before checking the size.
    EXPECT_TRUE(buildRows(runTemplate(1), RowView::Instruments, map, {}).empty());
    EXPECT_TRUE(buildAllRows({}, {}).empty());
    EXPECT_EQ(buildAllRows(map, {}).size(), 2u);
}

TEST(ResultRows, ParameterSetsMergeInstruments) {
    ResultMap map;
    EvalResult a = result("000001", 1, 2, 100), b = result("000002", 2, 2, 50),
               c = result("000001", 0, 1, -10);
    a.alphaSum[sideTotal] = 4, b.alphaSum[sideTotal] = 8;
    a.maxDrawdownPct = 1, b.maxDrawdownPct = 3, b.maxDrawdown = 33;
    map[key(1, "000001", 5)] = a;
    map[key(1, "000002", 5.000001f)] = b;  // the same set within 0.00001
    map[key(1, "000001", 6)] = c;
    RowMap rows = buildRows(runTemplate(1), RowView::ParameterSets, map, {});
    ASSERT_EQ(rows.size(), 3u);  // summary, set 5, set 6
    auto it = std::next(rows.begin());
    const EvalResult& five = it->second;
    // A merged row stands for several instruments, so its key names none of them: 0xFFFF and
    // 000000 take the place of market and code.
    EXPECT_EQ(val(it->first.market), 0xFFFF);
    EXPECT_STREQ(it->first.code, "000000");
    EXPECT_EQ(val(five.trades[sideTotal]), 4);
    EXPECT_EQ(val(five.wins[sideTotal]), 3);
    EXPECT_FLOAT_EQ(val(five.winRatePct), 75.0f);
    EXPECT_EQ(val(five.netProfit[sideTotal]), 150.0);
    EXPECT_EQ(val(five.initialCapital), 2000000.0);
    // 150 / 2000000 × 100, with the capital of both instruments in the divisor.
    EXPECT_FLOAT_EQ(val(five.returnPct[sideTotal]), 0.0075f);
    EXPECT_FLOAT_EQ(val(five.alphaSum[sideTotal]), 6.0f);
    EXPECT_EQ(val(five.maxDrawdown), 33.0);
    ListTexts list = mainList(RowView::ParameterSets, rows, "MAEXP");
    EXPECT_EQ(list.rows[0][0], "MAEXP" + gbk("综合统计"));
    EXPECT_EQ(list.rows[1][0], "MAEXP(5)");
    EXPECT_EQ(list.rows[1][3], "75.00");
}

TEST(ResultRows, DispersionTakesTheFirst100000Returns) {
    ResultMap map;
    SignalMap signals;
    map[key(1, "A")] = result("A", 0, 0, 0);
    // The result reports no trades, so the deviation can come only from the signals. If the last
    // return of 1000 were counted among the equal 0.5 values, the deviation would be about 3.16
    // and not 0.
    std::vector<TradeSignal> list(100000, exitWith(0.5f));
    list.push_back(exitWith(1000.0f));  // beyond the cap
    signals[key(1, "A")] = list;
    RowMap rows = buildRows(runTemplate(1), RowView::Instruments, map, signals);
    EXPECT_NEAR(val(rows.begin()->second.tradeReturnStdDevPop), 0.0, 1e-4);
}

TEST(ResultRows, IndexedViewReadsTheRowsInMapOrder) {
    ResultMap map;
    map[key(1, "600000")] = result("600000", 1, 1, 10);
    map[key(1, "000001")] = result("000001", 0, 1, -5);
    map[key(1, "000002", 6)] = result("000002", 1, 2, 0);
    RowMap rows = buildRows(runTemplate(1), RowView::Instruments, map, {});
    ASSERT_EQ(rows.size(), 4u);  // the summary row first, then the three jobs
    // The index hands out the addresses of the map's own entries, as the comparison with &*it
    // shows, so the map must outlive it and its entries must not be erased meanwhile.
    RowIndex index(rows);
    ASSERT_EQ(index.size(), 4);
    auto it = rows.begin();
    for (int i = 0; i < index.size(); ++i, ++it) EXPECT_EQ(index.at(i), &*it) << i;
    EXPECT_TRUE(isSummaryRow(index.at(0)->first));
    // The list texts are in the same order: a model reads row i's cells and key together.
    ListTexts list = mainList(RowView::Instruments, rows, "MAEXP");
    EXPECT_EQ(list.rows[2][0], index.at(2)->first.code);
    // An index out of range gives null instead of an error, and so does a default-constructed
    // index.
    EXPECT_EQ(index.at(-1), nullptr);
    EXPECT_EQ(index.at(4), nullptr);
    EXPECT_EQ(RowIndex().size(), 0);
    EXPECT_EQ(RowIndex().at(0), nullptr);
}

TEST(ResultList, CombinationRowsNameTheirOwnItem) {
    // Items of schemes added within seconds of each other share ids: the rows of an expert,
    // an indicator and a composite item, all id 700 on one stock, each name their own formula.
    struct Item {
        std::uint8_t type;
        const char* name;
        int number;
        const char* text;
    };
    const Item items[] = {
        {2, "MAEXP", 3, "MAEXP-"}, {0, "TRMA", 5, "TRMA-"}, {10, "", 0, "复合公式:PAIR"}};
    std::vector<CombinationItem> list;
    RowMap rows;
    // The items are listed as types 2, 0, 10 but the rows sort as 0, 2, 10, so a row cannot be
    // matched with its item by position.
    for (const Item& it : items) {
        CombinationItem item = zeroed<CombinationItem>();
        item.formula.id = 700;
        item.formula.type = it.type;
        item.formula.number = it.number;
        setFieldText(item.formula.shortName, it.name);
        setFieldText(item.instrument.code, "000001");
        list.push_back(item);
        EvalJob k{};
        k.formulaId = 700;
        k.type = it.type;
        // The key's number becomes 43 or 45 against the item's 3 or 5. With id and code equal on
        // all three, the type is what tells them apart.
        k.number = it.number + (it.type == 10 ? 0 : 40);  // renumbered by the library since
        setFieldText(k.code, "000001");
        rows.emplace(k, result("000001", 1, 2, 10));
    }
    std::vector<CompositeDef> composites(1, zeroed<CompositeDef>());
    setFieldText(composites[0].name, "PAIR");
    ListTexts texts = combinationList(rows, {&list, &composites, nullptr});
    std::vector<std::string> shown;
    for (const auto& row : texts.rows) shown.push_back(row[1]);
    // Rows in key order: type 0, 2, 10.
    EXPECT_EQ(shown, (std::vector<std::string>{"TRMA-", "MAEXP-", gbk("复合公式:PAIR")}));
}

TEST(NoticeText, SaysHowManyBarsWereEvaluated) {
    RunNotice capped;
    capped.job = key(1, "900001");
    setFieldText(capped.job.name, gbk("样本股"));
    capped.evaluated = 10000;
    capped.available = 10300;
    RunNotice skipped;
    skipped.kind = NoticeKind::ItemSkipped;
    skipped.job = key(2, "600001");
    // Counted from 0; the text shows it from 1, as 第3项.
    skipped.item = 2;
    RunNotice missing;
    missing.kind = NoticeKind::ItemNotFound;
    missing.job = key(3, "000002");
    const std::pair<RunNotice, const char*> cases[] = {
        {capped, "900001 样本股：逐K线计算只评测了最后10000根K线（区间内共10300根）"},
        {skipped, "组合第3项（600001）的公式已不存在，未评测"},
        {missing, "000002：找不到对应的组合项，未评测"},
    };
    for (const auto& [notice, text] : cases) EXPECT_EQ(noticeText(notice), gbk(text));
}

TEST(Report, ExactBytesOfTheSummaryRow) {
    EvalResult r = result("x", 0, 0, 0);
    setFieldText(r.code, "------");
    setFieldText(r.name, gbk("综合统计"));
    r.firstDate = 20200102, r.lastDate = 20251231;
    std::string text = reportText(r);
    std::string header = gbk("指标名称");  // 8 bytes, padded to 25
    // Padding counts GBK bytes, not characters: the label column is 25 wide and the three value
    // columns 20 each, so 全部交易 takes 8 bytes and 12 spaces. The rule of 73 dashes is shorter than
    // the 85 bytes above it.
    std::string expectedHead = header + std::string(17, ' ') + gbk("全部交易") +
                               std::string(12, ' ') + gbk("多头") + std::string(16, ' ') +
                               gbk("空头") + std::string(16, ' ') + "\r\n" + std::string(73, '-') +
                               "\r\n";
    ASSERT_EQ(text.substr(0, expectedHead.size()), expectedHead);
    std::string instrument =
        gbk("评测品种") + std::string(17, ' ') + "------" + "-" + gbk("综合统计");
    // The code, the dash and the name take 6 + 1 + 8 = 15 of the 20 bytes; the 40 spaces are the
    // two columns left empty in this row.
    instrument += std::string(20 - 15, ' ') + std::string(40, ' ') + "\r\n";
    EXPECT_NE(text.find(instrument), std::string::npos);
    EXPECT_NE(text.find(gbk("评测日期") + std::string(17, ' ') + "2020/01/02-2025/12/31"),
              std::string::npos);
    // 55 rows, the header, the separator and 3 empty lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 55 + 2 + 3);
    EXPECT_NE(text.find("\r\n\r\n" + gbk("区间涨幅")), std::string::npos);
    EXPECT_NE(text.find(gbk("交易次数") + std::string(17, ' ') + "0" + std::string(19, ' ') + "0"),
              std::string::npos);
}

TEST(ExportFile, HeaderTabsAndLineFeeds) {
    ListTexts list{{"a", "b"}, {{"1", "x\ty"}, {"2", ""}}};
    EXPECT_EQ(exportText(list), "a\tb\n1\tx\ty\n2\t\n");
    EXPECT_EQ(exportText(ListTexts{{"only"}, {}}), "only\n");
    test::TempDir dir;
    ASSERT_TRUE(writeExport(dir.file("out.xls"), list));
    EXPECT_EQ(dir.read("out.xls"), "a\tb\n1\tx\ty\n2\t\n");
    EXPECT_FALSE(writeExport(dir.file("no/such/dir/out.xls"), list));
    LocalTime t;
    t.year = 2026, t.month = 12, t.day = 22, t.hour = 9, t.minute = 5, t.second = 7;
    // Hour, minute and second are not padded: 5分7秒, not 05分07秒.
    EXPECT_EQ(defaultExportName(t), gbk("2026年12月22日9点5分7秒.xls"));
    EXPECT_EQ(defaultExportName(t, "T"), "T-" + gbk("2026年12月22日9点5分7秒.xls"));
}

TEST(TimeDimension, PairsEntriesWithExitsByEntryDate) {
    auto rec = [](int date, SignalKind kind, float price, float profit, float fee, float ratio,
                  float alpha) {
        TradeSignal s{};
        s.stamp = DateStamp::fromDate(date);
        s.kind = kindValue(kind);
        s.price = price, s.profit = profit, s.fee = fee, s.returnRatio = ratio, s.alphaPct = alpha;
        s.quantity = 100;
        return s;
    };
    using K = SignalKind;
    SignalMap map;
    // One entry is pending at a time: that of 0102 is still open, so the one of 0103 is dropped
    // with its fee, and the target exit of 0110 closes the trade.
    map[key(1, "A")] = {
        rec(20240102, K::EnterLong, 10, 0, 1, 0, 0), rec(20240103, K::EnterLong, 11, 0, 1, 0, 0),
        rec(20240110, K::TargetPeriod, 12, 200, 2, 0.2f, 5),
        rec(20240111, K::ExitLong, 1, 1, 1, 1, 1),       // not an exit of this view
        rec(20240115, K::TargetPeriod, 1, 1, 1, 1, 1)};  // no pending entry: skipped
    // The exit of 0120 is listed before the entry of 0105, so pairing follows the list and not the
    // dates. This gives two trades, the second booked under 0105.
    map[key(1, "B")] = {rec(20240102, K::EnterShort, 20, 0, 1, 0, 0),
                        rec(20240120, K::FinalClose, 21, -100, 2, -0.05f, -1),
                        rec(20240105, K::EnterLong, 5, 0, 0, 0, 0),
                        rec(20240106, K::TargetPeriod, 6, 100, 0, 0.2f, 2)};
    TimeDimension td = buildTimeDimension(map);
    ASSERT_EQ(td.tradesByDate.size(), 3u);  // −1, 0102, 0105
    ASSERT_EQ(td.tradesByDate[20240102].size(), 2u);
    EXPECT_EQ(td.tradesByDate[20240102][0].entryPrice, 10.0f);  // the first entry is kept
    const TimeSummary& d = td.timeSummaryMap[20240102];
    EXPECT_EQ(d.trades, 2);
    EXPECT_EQ(d.wins, 1);
    EXPECT_EQ(d.losses, 1);
    EXPECT_FLOAT_EQ(d.fees, 6.0f);
    // Each trade pays its entry and exit fee: 200 − (1 + 2) = 197 and −100 − (1 + 2) = −103,
    // together 94.
    EXPECT_FLOAT_EQ(d.netProfit, 200 - 3 + (-100 - 3));
    EXPECT_FLOAT_EQ(d.avgReturnPct, 7.5f);  // (20 − 5) / 2
    const TimeSummary& all = td.timeSummaryMap[overallDate];
    EXPECT_EQ(all.trades, 3);
    // Averaging the three trades directly would give about 11.67; the two days weigh the same here
    // and give 13.75.
    EXPECT_FLOAT_EQ(all.avgReturnPct, (7.5f + 20.0f) / 2);  // the mean of the daily means
    EXPECT_EQ(td.showDate(20240105).size(), 1u);
    EXPECT_TRUE(td.showDate(20990101).empty());
    auto row = dateListRow(all);
    EXPECT_EQ(row[0], gbk("综合统计"));
    auto trade = tradeListRow(td.tradesByDate[20240102][1], gbk("乙"));
    EXPECT_EQ(trade[4], gbk("卖开"));
    EXPECT_EQ(trade[7], gbk("平盘"));
    EXPECT_EQ(trade[3], "2024-01-02");

    // The overall entry exists even without a trade, and its win rate is 0 and not the result of
    // dividing by zero.
    TimeDimension empty = buildTimeDimension({});
    ASSERT_EQ(empty.timeSummaryMap.size(), 1u);
    EXPECT_EQ(empty.timeSummaryMap[overallDate].trades, 0);
    EXPECT_EQ(empty.timeSummaryMap[overallDate].winRatePct, 0.0f);
}

}  // namespace kvt
