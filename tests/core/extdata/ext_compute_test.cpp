// Refreshes of extended data over a small universe built in memory, served by the terminal's host
// and formula library: the files' bytes, ranking, exclusions, blocks, batches and cancelling.

#include "core/extdata/ext_compute.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/extdata/ext_catalogue.h"
#include "core/extdata/ext_helpers.h"
#include "core/extdata/ext_refresh.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/state/global_state.h"
#include "host/data/extdata_files.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"
#include "host/data/user_directory.h"
#include "support/formula_fixture.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using hostdata::Instrument;
using hostdata::InstrumentBars;

BarRecord bar(int date, float close) {
    BarRecord b{};
    b.stamp = DateStamp::fromDate(date);
    b.open = b.high = b.low = b.close = close;
    b.volume = 100;
    return b;
}

InstrumentBars days(int firstDay, std::vector<float> closes) {
    InstrumentBars bars;
    for (std::size_t i = 0; i < closes.size(); ++i)
        bars.day.push_back(bar(firstDay + static_cast<int>(i), closes[i]));
    return bars;
}

Instrument instrument(int market, const std::string& code, const std::string& name) {
    Instrument ins;
    ins.market = static_cast<std::uint8_t>(market);
    ins.code = code;
    ins.name = name;
    return ins;
}

struct Point {
    std::uint32_t date, time;
    float value;
};
struct Entry {
    int market;
    std::string code;
    std::uint32_t count;
};

std::string valueBytes(const std::vector<Point>& points) {
    std::string out;
    for (const Point& p : points) {
        ExtDataPoint r{p.date, p.time, p.value};
        out.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return out;
}

std::string indexBytes(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) {
        char r[29] = {};
        std::uint16_t m = static_cast<std::uint16_t>(e.market);
        std::memcpy(r, &m, 2);
        std::memcpy(r + 2, e.code.data(), e.code.size());
        std::memcpy(r + 25, &e.count, 4);
        out.append(r, sizeof r);
    }
    return out;
}

// T: the close (CL) and its N-bar average (M), no value on the first N − 1 bars.
const char* formulaText = R"(type = "indicator"
name = "T"
description = "test"
source = """
CL:CLOSE;
M:MA(CLOSE,N);
"""

[[param]]
name = "N"
min = 1
max = 100
step = 1
default = 3
)";

// R: extended data 1 as the terminal's formula engine reads it back.
const char* readBackText = R"(type = "indicator"
name = "R"
description = "read back"
source = """
E:EXTDATA_USER(1);
"""
)";

class ExtCompute : public ::testing::Test {
protected:
    void SetUp() override {
        // A: four days from 2 January; B (an "ST" name): three from the 3rd; C: no bars.
        data.add(instrument(0, "000001", gbk("甲")), days(20240102, {1, 2, 3, 4}));
        data.add(instrument(0, "000002", gbk("乙ST")), days(20240103, {10, 20, 30}));
        data.add(instrument(1, "600000", gbk("丙")), {});
        // For blocks, none of them an A share, one bar each: markets 1, 10 and 2 sort as "1#…",
        // "10#…", "2#…".
        data.add(instrument(2, "400001", gbk("丁")), days(20240102, {5}));
        data.add(instrument(10, "X1", gbk("戊")), days(20240102, {6}));
        data.add(instrument(1, "510001", gbk("己")), days(20240102, {7}));
        server = std::make_unique<hostdata::HostServer>(data);
        resetGlobalState();
        userDir = dir.path();
        files = std::make_unique<hostdata::ExtDataFiles>(userDir);
        library = test::libraryOf({formulaText, readBackText});
        library->setExtDataService(files->service());
        hostdata::installHost(*server, library.get());
        LoadUniverses(universes);
        LocalTime now;
        now.year = 2025, now.month = 3, now.day = 7, now.hour = 15, now.minute = 4, now.second = 5;
        setClockForTesting(now);
    }
    void TearDown() override {
        setClockForTesting(std::nullopt);
        hostdata::uninstallHost();
        resetGlobalState();
    }

    ExtDataDef definition(int number, const char* line, float n = 3, int formula = 0) {
        ExtDataDef d = newExtDataDef(number, 20240101);
        tag_INDEXINFO* info = library->GetIndexInfo(0, formula);
        d.formulaNumber = info->number;
        setFieldText(d.shortName, fieldText(info->shortName));
        d.paramCount = info->paramCount;
        d.params[0] = n;
        d.outputLine = std::string(line) == "V" ? 0 : 1;
        d.universe = 0;  // A shares: A, B and C
        d.rangeMode = 2;
        d.exactAdjust = 0;
        return d;
    }

    ExtComputeOutcome compute(ExtDataDef& d, std::function<bool()> stopped = {}) {
        ExtComputeSetup setup;
        setup.userDir = userDir;
        setup.universes = &universes;
        setup.library = library.get();
        setup.formulaLock = &extFormulaLock;
        setup.stopped = std::move(stopped);
        return ComputeDefinition(setup, d);
    }

    std::string idx(int n) { return dir.read("extdata/extdata_" + std::to_string(n) + ".idx"); }
    std::string dat(int n) { return dir.read("extdata/extdata_" + std::to_string(n) + ".dat"); }

    test::TempDir dir;
    std::string userDir;
    hostdata::MarketData data;
    std::unique_ptr<hostdata::HostServer> server;
    std::unique_ptr<hostdata::ExtDataFiles> files;
    std::unique_ptr<calc::FormulaLibrary> library;
    ExtUniverses universes;
};

TEST_F(ExtCompute, ValuesOfASmallUniverseByteForByte) {
    // M = MA(CLOSE, 3): A has 2 and 3 on the 4th and 5th, B 20 on the 5th, C no bars. Entries
    // in the universe's order, instruments without values left out.
    ExtDataDef d = definition(3, "M");
    d.universe = 1;  // the block instruments too, whose one bar has no average
    ASSERT_EQ(compute(d), ExtComputeOutcome::Complete);
    EXPECT_EQ(idx(3), indexBytes({{0, "000001", 2}, {0, "000002", 1}}));
    EXPECT_EQ(dat(3), valueBytes({{20240104, 0, 2}, {20240105, 0, 3}, {20240105, 0, 20}}));
    EXPECT_EQ(+d.lastDate, 20250307);
    EXPECT_EQ(+d.lastTime, 150405);
}

TEST_F(ExtCompute, RanksDateByDateInInstrumentKeyOrder) {
    // Method 1 on the closes: B above A wherever both have a value.
    ExtDataDef d = definition(4, "V");
    d.ranking = 1;
    d.rankMethod = 1;
    ASSERT_EQ(compute(d), ExtComputeOutcome::Complete);
    EXPECT_EQ(idx(4), indexBytes({{0, "000001", 4}, {0, "000002", 3}}));
    EXPECT_EQ(dat(4), valueBytes({{20240102, 0, 1},
                                  {20240103, 0, 2},
                                  {20240104, 0, 2},
                                  {20240105, 0, 2},
                                  {20240103, 0, 1},
                                  {20240104, 0, 1},
                                  {20240105, 0, 1}}));
    // Method 4: the one instrument of the 2nd gets 10000, the two of later dates 5000 and 10000.
    d.rankMethod = 4;
    ASSERT_EQ(compute(d), ExtComputeOutcome::Complete);
    EXPECT_EQ(dat(4), valueBytes({{20240102, 0, 10000},
                                  {20240103, 0, 5000},
                                  {20240104, 0, 5000},
                                  {20240105, 0, 5000},
                                  {20240103, 0, 10000},
                                  {20240104, 0, 10000},
                                  {20240105, 0, 10000}}));
}

TEST_F(ExtCompute, ExclusionsAndAnEmptyResult) {
    ExtDataDef d = definition(5, "V");
    d.excludeSt = 1;
    ASSERT_EQ(compute(d), ExtComputeOutcome::Complete);
    EXPECT_EQ(idx(5), indexBytes({{0, "000001", 4}}));
    // No instrument has 100 bars: two empty files, and a complete computation.
    ExtDataDef none = definition(6, "M", 100);
    ASSERT_EQ(compute(none), ExtComputeOutcome::Complete);
    EXPECT_TRUE(dir.exists("extdata/extdata_6.idx"));
    EXPECT_EQ(idx(6), "");
    EXPECT_EQ(dat(6), "");
    // A date range: only the 3rd and 4th.
    ExtDataDef ranged = definition(7, "V");
    ranged.rangeMode = 1;
    ranged.rangeStart = 20240103;
    ranged.rangeEnd = 20240104;
    ASSERT_EQ(compute(ranged), ExtComputeOutcome::Complete);
    EXPECT_EQ(idx(7), indexBytes({{0, "000001", 2}, {0, "000002", 2}}));
}

TEST_F(ExtCompute, NothingToComputeLeavesTheFilesUntouched) {
    dir.write("extdata/extdata_8.idx", "old index");
    dir.write("extdata/extdata_8.dat", "old values");
    struct Case {
        const char* what;
        void (*change)(ExtDataDef&);
    } cases[] = {
        {"formula gone", [](ExtDataDef& d) { setFieldText(d.shortName, "GONE"); }},
        {"line out of range", [](ExtDataDef& d) { d.outputLine = 2; }},
        {"negative line", [](ExtDataDef& d) { d.outputLine = -1; }},
        {"unknown universe", [](ExtDataDef& d) { d.universe = 10; }},
        {"missing block",
         [](ExtDataDef& d) {
             d.universe = 2;
             setFieldText(d.blockStem, "nosuch");
         }},
    };
    for (const Case& c : cases) {
        ExtDataDef d = definition(8, "V");
        c.change(d);
        EXPECT_EQ(compute(d), ExtComputeOutcome::Skipped) << c.what;
        EXPECT_EQ(+d.lastDate, 0) << c.what;
    }
    EXPECT_EQ(idx(8), "old index");
    EXPECT_EQ(dat(8), "old values");
}

TEST_F(ExtCompute, BlockMembersByDigitOrByMarketAndHash) {
    // "1510001" is market 1; "10#X1" market 10; "2#400001" market 2; blanks around are trimmed.
    dir.write("blocknew/mine.blk", "  2#400001 \r\n\r\n10#X1\n1510001\n");
    ExtDataDef d = definition(9, "V");
    d.universe = 2;
    setFieldText(d.blockStem, "mine");
    ASSERT_EQ(compute(d), ExtComputeOutcome::Complete);
    EXPECT_EQ(idx(9), indexBytes({{2, "400001", 1}, {10, "X1", 1}, {1, "510001", 1}}));
    d.ranking = 1;
    ASSERT_EQ(compute(d), ExtComputeOutcome::Complete);
    EXPECT_EQ(idx(9), indexBytes({{1, "510001", 1}, {10, "X1", 1}, {2, "400001", 1}}));
    // Ascending ranks of 7, 6 and 5 on the one date.
    EXPECT_EQ(dat(9), valueBytes({{20240102, 0, 3}, {20240102, 0, 2}, {20240102, 0, 1}}));
}

TEST_F(ExtCompute, StoppingDuringRankingKeepsThePreviousFilesAndStamp) {
    ExtDataDef d = definition(10, "V");
    d.ranking = 1;
    ASSERT_EQ(compute(d), ExtComputeOutcome::Complete);
    const std::string before = idx(10) + "|" + dat(10);
    d.lastDate = 20200101;
    d.lastTime = 10101;
    d.rankMethod = 3;
    const std::string ranking = gbk("正在排名");
    auto atRanking = [&] { return extProgressText.get().rfind(ranking, 0) == 0; };
    EXPECT_EQ(compute(d, atRanking), ExtComputeOutcome::Stopped);
    EXPECT_EQ(idx(10) + "|" + dat(10), before);
    EXPECT_EQ(+d.lastDate, 20200101);
    EXPECT_EQ(+d.lastTime, 10101);
    // Nothing but the two files is left in the folder (no temporaries).
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.file("extdata")))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST_F(ExtCompute, AReplacedPairLeavesNothingBehind) {
    // The previous pair's content is closed after the computation, its names gone at once.
    for (int ranking : {0, 1, 0}) {
        ExtDataDef d = definition(11, "V");
        d.ranking = static_cast<std::uint8_t>(ranking);
        ASSERT_EQ(compute(d), ExtComputeOutcome::Complete);
        int files = 0;
        for (auto& e : std::filesystem::directory_iterator(dir.file("extdata")))
            files += e.exists();
        EXPECT_EQ(files, 2) << ranking;
    }
    extFinishClosing();
}

// A manager over the fixture's universes that records what each batch was called.
struct Recorder {
    std::vector<std::string> labels;
    bool operator()() {
        labels.push_back(extBatchLabel.get());
        return waitForExtBatch();
    }
};

TEST_F(ExtCompute, SequentialThenParallelBatchesAndTheHostsServices) {
    ExtDataManager m;
    m.userDir = userDir;
    m.universes = universes;
    for (int n : {1, 2, 4, 5}) m.catalogue[static_cast<std::size_t>(n - 1)] = definition(n, "V");
    Recorder rec;
    m.watchBatch = [&] { return rec(); };
    int lists = 0;
    m.refreshList = [&] { ++lists; };
    // StartMultiNo 3: 1 and 2 one at a time, then 4 and 5 together.
    ASSERT_TRUE(refreshAll(m, false, 3));
    EXPECT_EQ(rec.labels,
              (std::vector<std::string>{gbk("顺序执行 1"), gbk("顺序执行 2"), gbk("2路并行 4-5")}));
    int prepares = 0, ends = 0;
    for (const auto& call : server->serviceLog) {
        prepares += call.service == service::prepareExtData;
        ends += call.service == service::extDataBatchEnd;
    }
    EXPECT_EQ(prepares, 1);  // the second range does not start at 0
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(lists, 2);
    for (int n : {1, 2, 4, 5})
        EXPECT_EQ(+m.catalogue[static_cast<std::size_t>(n - 1)].lastDate, 20250307);

    // StartMultiNo 1: no sequential part; one selected slot: a batch of its own.
    rec.labels.clear();
    ASSERT_TRUE(refreshAll(m, false, 1));
    ASSERT_TRUE(refreshOne(m, 3));
    EXPECT_EQ(rec.labels, (std::vector<std::string>{gbk("4路并行 1-5"), "4." + gbk("数据4")}));

    // A host that refuses the preparation: nothing runs.
    server->refusePrepare = true;
    rec.labels.clear();
    EXPECT_FALSE(refreshAll(m, true, 201));
    EXPECT_TRUE(rec.labels.empty());
}

TEST_F(ExtCompute, CancelledBatchEndsTheRefresh) {
    ExtDataManager m;
    m.userDir = userDir;
    m.universes = universes;
    for (int n = 1; n <= 3; ++n) m.catalogue[static_cast<std::size_t>(n - 1)] = definition(n, "V");
    int batches = 0;
    m.watchBatch = [&] {
        ++batches;
        return false;  // the user cancels at once
    };
    EXPECT_FALSE(refreshAll(m, false, 201));
    EXPECT_EQ(batches, 1);
    EXPECT_FALSE(extWorkersBusy());
}

TEST_F(ExtCompute, SharedFormulaInOneBatchEqualsOneAfterAnother) {
    // Two definitions of the formula with N 2 and 3, together and one at a time, with the
    // library taking the parameters with the call and, cleared of that flag, through the shared
    // per-period slots under the lock.
    for (bool byCall : {true, false}) {
        tag_INDEXINFO* info = library->GetIndexInfo(0, 0);
        if (!byCall) info->flags &= ~indexFlagParamsByCall;
        ExtDataManager m;
        m.userDir = userDir;
        m.universes = universes;
        m.catalogue[0] = definition(1, "M", 2);
        m.catalogue[1] = definition(2, "M", 3);
        ASSERT_TRUE(refreshAll(m, false, 201));
        const std::string one = idx(1) + dat(1), two = idx(2) + dat(2);
        ASSERT_TRUE(refreshAll(m, true, 201));
        EXPECT_EQ(idx(1) + dat(1), one) << byCall;
        EXPECT_EQ(idx(2) + dat(2), two) << byCall;
        EXPECT_NE(one, two);
        // The slots hold the library's own values again.
        EXPECT_EQ(paramSlot(*info, 0, 4), 3.0f);
    }
}

TEST_F(ExtCompute, FastMechanicsWriteTheReferenceFilesByteForByte) {
    // 300 instruments (more than the ring of lines the helpers fill) of markets 0 and 1 over up
    // to 90 days, starting on different days, a quarter of them with days missing, one without
    // bars; every fifth day the closes of a
    // third of them lie within the tolerance of each other (12.5, 12.500006, 12.500012), on others
    // they repeat exactly, else they are scattered.
    std::mt19937 random(7);
    std::vector<InstrumentRef> list;
    for (int k = 0; k < 300; ++k) {
        std::vector<float> closes;
        for (int d = 0; d < 90 - k % 7 && k != 17; ++d) {
            float c = 10.0f + static_cast<float>(random() % 1000) / 100.0f;
            if (d % 5 == 0) c = 12.5f + static_cast<float>(k % 3) * 0.000006f;
            if (d % 7 == 3) c = static_cast<float>(k % 4);
            closes.push_back(c);
        }
        char code[8];
        std::snprintf(code, sizeof code, "%06d", 300000 + k * 37 % 300);
        InstrumentBars bars = days(20240102 + k % 3, closes);
        // Some do not trade on some days within their span.
        if (k % 4 == 1)
            for (std::size_t d = bars.day.size(); d-- > 0;)
                if (d % 13 == 6) bars.day.erase(bars.day.begin() + static_cast<std::ptrdiff_t>(d));
        data.add(instrument(k % 2, code, code), bars);
        InstrumentRef r{};
        r.market = static_cast<std::uint8_t>(k % 2);
        setFieldText(r.code, code);
        setFieldText(r.name, code);
        list.push_back(r);
    }
    universes.lists[1] = list;
    auto files = [&](ExtDataDef d, ExtComputeMechanics mechanics, int threads) {
        ExtComputeSetup setup;
        setup.userDir = userDir;
        setup.universes = &universes;
        setup.library = library.get();
        setup.formulaLock = &extFormulaLock;
        setup.mechanics = mechanics;
        setup.threads = threads;
        EXPECT_EQ(ComputeDefinition(setup, d), ExtComputeOutcome::Complete);
        return idx(d.number) + "|" + dat(d.number);
    };
    tag_INDEXINFO* info = library->GetIndexInfo(0, 0);
    for (bool byCall : {true, false}) {
        if (!byCall) info->flags &= ~indexFlagParamsByCall;
        for (const char* line : {"V", "M"})
            for (int method = -1; method < 6; ++method) {
                ExtDataDef d = definition(7, line);
                d.universe = 1;
                d.ranking = method >= 0;
                d.rankMethod = static_cast<std::uint8_t>(std::max(method, 0));
                const std::string reference = files(d, ExtComputeMechanics::Reference, 1);
                EXPECT_GT(reference.size(), 300u * 29);
                for (int threads : {0, 1, 3})
                    EXPECT_EQ(files(d, ExtComputeMechanics::Fast, threads), reference)
                        << byCall << line << method << " on " << threads;
            }
    }
    info->flags |= indexFlagParamsByCall;
}

// Formula R's line over instrument A's four days, as a calculation object gives it.
std::vector<float> readBack(CMainCalcInterface& lib, CCalcBase* calc) {
    static std::vector<BarRecord> bars = days(20240102, {1, 2, 3, 4}).day;
    EXPECT_EQ(calc->SetData("000001", 0, 4, bars.data(), 4, 0, 0), 4);
    float* line = calc->NewLineBuffer(4);
    float* lines[maxIndexLines] = {line};
    EXPECT_EQ(calc->Calc(0, static_cast<std::int16_t>(lib.GetIndexInfo(0, 1)->number), lines, 0,
                         nullptr, 0),
              1);
    std::vector<float> out(line, line + 4);
    calc->DeleteLineBuffer(line);
    return out;
}

TEST_F(ExtCompute, FormulasReadExtendedDataBackByDateAndTime) {
    CCalcBase* calc = library->NewOneCalc(1, 0);
    // No files yet: no values.
    for (float v : readBack(*library, calc)) EXPECT_TRUE(isInvalidValue(v));
    // MA(CLOSE, 3) of A: 2 and 3 on the 4th and 5th only.
    ExtDataDef d = definition(1, "M");
    ASSERT_EQ(compute(d), ExtComputeOutcome::Complete);
    std::vector<float> got = readBack(*library, calc);
    EXPECT_TRUE(isInvalidValue(got[0]));
    EXPECT_TRUE(isInvalidValue(got[1]));
    EXPECT_EQ(got[2], 2.0f);
    EXPECT_EQ(got[3], 3.0f);
    // Refreshed with N 2, the same calculation over the same bars sees the new file.
    d.params[0] = 2;
    ASSERT_EQ(compute(d), ExtComputeOutcome::Complete);
    got = readBack(*library, calc);
    EXPECT_TRUE(isInvalidValue(got[0]));
    EXPECT_EQ(got[1], 1.5f);
    EXPECT_EQ(got[3], 3.5f);
    // A value file that does not agree with its index (cut short) gives nothing.
    std::string values = dat(1);
    dir.write("extdata/extdata_1.dat", values.substr(0, values.size() - 12));
    for (float v : readBack(*library, calc)) EXPECT_TRUE(isInvalidValue(v));
    library->DelOneCalc(calc);
}

TEST_F(ExtCompute, RanksOfRanksEndToEnd) {
    // 1: the closes ranked from the largest (B 1, A 2 where both trade); 2: formula R ranks
    // those ranks from the largest, so A, whose rank number is larger, comes first.
    ExtDataManager m;
    m.userDir = userDir;
    m.universes = universes;
    m.catalogue[0] = definition(1, "V");
    m.catalogue[0].ranking = 1;
    m.catalogue[0].rankMethod = 1;
    m.catalogue[1] = definition(2, "V", 0, 1);
    m.catalogue[1].ranking = 1;
    m.catalogue[1].rankMethod = 1;
    ASSERT_TRUE(refreshAll(m, false, 201));
    EXPECT_EQ(idx(2), indexBytes({{0, "000001", 4}, {0, "000002", 3}}));
    EXPECT_EQ(dat(2), valueBytes({{20240102, 0, 1},
                                  {20240103, 0, 1},
                                  {20240104, 0, 1},
                                  {20240105, 0, 1},
                                  {20240103, 0, 2},
                                  {20240104, 0, 2},
                                  {20240105, 0, 2}}));
}

// The fixture's library, whose calculations wait at a gate until the test opens it.
class GatedLibrary final : public CMainCalcInterface {
    struct GatedCalc final : CCalcBase {
        GatedCalc(GatedLibrary& lib, CCalcBase* in) : owner(lib), inner(in) {}
        std::int32_t SetData(const char* code, std::uint16_t market, std::uint16_t period,
                             BarRecord* bars, std::int32_t count, std::uint8_t adjust,
                             std::int32_t r) override {
            return inner->SetData(code, market, period, bars, count, adjust, r);
        }
        std::int32_t Calc(std::uint8_t type, std::int16_t number, float** lines,
                          std::uint32_t flags, void* reserved, std::int32_t account) override {
            {
                std::unique_lock lock(owner.m_lock);
                owner.m_entered = true;
                owner.m_changed.notify_all();
                owner.m_changed.wait(lock, [&] { return owner.m_open; });
            }
            return inner->Calc(type, number, lines, flags, reserved, account);
        }
        float* NewLineBuffer(std::int32_t n) override { return inner->NewLineBuffer(n); }
        void DeleteLineBuffer(float* b) override { inner->DeleteLineBuffer(b); }
        GatedLibrary& owner;
        CCalcBase* inner;
    };

public:
    explicit GatedLibrary(CMainCalcInterface& inner) : m_inner(inner) {}
    void open() {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits until a calculation waits at the gate.
    bool waitForEntry() {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_entered; });
    }

    int GetIndexNum(std::uint8_t type) override { return m_inner.GetIndexNum(type); }
    tag_INDEXINFO* operator[](std::uint8_t type) override { return m_inner[type]; }
    tag_INDEXINFO* GetIndexInfo(std::uint8_t type, std::int32_t number) override {
        return m_inner.GetIndexInfo(type, number);
    }
    tag_INDEXINFO* GetIndexInfo(std::uint8_t type, char* name) override {
        return m_inner.GetIndexInfo(type, name);
    }
    CCalcBase* NewOneCalc(std::int32_t a, std::int32_t b) override {
        return new GatedCalc(*this, m_inner.NewOneCalc(a, b));
    }
    void DelOneCalc(CCalcBase*& calc) override {
        auto* c = static_cast<GatedCalc*>(calc);
        m_inner.DelOneCalc(c->inner);
        delete c;
        calc = nullptr;
    }
    void PopupDlg(void*, std::uint8_t, std::int32_t) override {}
    void StopAllCalc() override {}

private:
    CMainCalcInterface& m_inner;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false, m_entered = false;
};

TEST_F(ExtCompute, AWorkerStillRunningAfterItsWaitHoldsTheNextRefreshBack) {
    GatedLibrary gated(*library);
    calcInterface = &gated;
    ExtDataManager m;
    m.userDir = userDir;
    m.universes = universes;
    m.catalogue[0] = definition(1, "V");
    // Cancelled while its worker waits inside a calculation, longer than the teardown waits.
    m.watchBatch = [&] {
        EXPECT_TRUE(gated.waitForEntry());
        return false;
    };
    EXPECT_FALSE(refreshAll(m, true, 201));
    EXPECT_TRUE(extWorkersBusy());
    int watched = 0;
    m.watchBatch = [&] {
        ++watched;
        return waitForExtBatch();
    };
    EXPECT_FALSE(refreshAll(m, true, 201));
    EXPECT_EQ(watched, 0);
    // Let go, the worker sees its batch's stop, writes neither files nor stamp, and ends.
    gated.open();
    extJoinWorkers();
    EXPECT_FALSE(extWorkersBusy());
    EXPECT_FALSE(dir.exists("extdata/extdata_1.dat"));
    EXPECT_EQ(+m.catalogue[0].lastDate, 0);
    EXPECT_TRUE(refreshAll(m, true, 201));
    EXPECT_EQ(watched, 1);
    EXPECT_EQ(+m.catalogue[0].lastDate, 20250307);
    calcInterface = library.get();
}

}  // namespace
}  // namespace kvt
