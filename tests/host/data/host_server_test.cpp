/*
 * Checks the answers HostServer gives: first through the typed host:: calls on the sample data,
 * then through its raw data() and service() calls on instruments built in the test. The fixture
 * loads one MarketData for the whole suite and gives each test a server of its own. The typed
 * calls name no server, so a test has to install one first and take it out again while it still
 * exists. Counts, buffer layouts and limits are checked on the bytes the server writes.
 */
#include "host/data/host_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/contract/host_records.h"
#include "core/facade/display.h"
#include "core/facade/host_facade.h"
#include "core/platform/gbk.h"
#include "core/state/global_state.h"
#include "host/data/host_install.h"
#include "support/packed.h"

namespace kvt::hostdata {

// The requests through the plug-in's own typed calls, answered by the sample data.
class HostRequests : public ::testing::Test {
protected:
    // Loading happens once for the suite because the sample is large. The tests share the result,
    // so none of them may change it.
    static void SetUpTestSuite() {
        data = new MarketData;
        data->load(KVT_SAMPLE_DIR);
    }
    // Each fixture object, with the server built on *data, is already destroyed when this runs.
    static void TearDownTestSuite() { delete data; }
    void SetUp() override {
        // A new server for each test keeps a refusal, a service log or a command callback from
        // reaching the next one.
        server = std::make_unique<HostServer>(*data);
        installHost(*server, nullptr);
    }
    // The server member goes with the fixture object, after this call, so the host is uninstalled
    // while its server still exists.
    void TearDown() override {
        uninstallHost();
        resetGlobalState();
    }
    // Static because the suite's setup runs before there is a fixture object.
    static MarketData* data;
    std::unique_ptr<HostServer> server;
};
MarketData* HostRequests::data = nullptr;

// A zero DateStamp leaves its end of the range open. Unknown codes and periods without data count
// as 0 bars, not as a negative error.
TEST_F(HostRequests, BarsByPeriodWithOpenRangesAndCounts) {
    DateStamp open{};
    int days = host::barCount("000001", 0, 4, open, open, 1);
    EXPECT_GT(days, 2000);
    // Five daily bars make a full week, so the count is near days / 5; a quarter leaves room for
    // weeks shortened by holidays.
    EXPECT_LT(host::barCount("000001", 0, 5, open, open, 1), days / 4);  // weeks
    std::vector<BarRecord> bars(10);
    EXPECT_EQ(host::fetchBars("000001", 0, 4, bars.data(), 10, open, open, 1), 10);  // at most n
    EXPECT_EQ(host::barCount("NOPE", 0, 4, open, open, 1), 0);
    EXPECT_EQ(host::barCount("000001", 0, 12, open, open, 1), 0);  // second-based: no data
    // The limits need not be trading days themselves, so the first and last bar are checked to lie
    // within them, not to equal them.
    auto year =
        host::bars("000001", 0, 4, DateStamp::fromDate(20240101), DateStamp::fromDate(20241231), 0);
    ASSERT_FALSE(year.empty());
    EXPECT_GE(year.front().stamp.yyyymmdd(), 20240101);
    EXPECT_LE(year.back().stamp.yyyymmdd(), 20241231);
    // A fetch writes the bars it counts and nothing past the n asked for: the most recent n.
    int inYear = host::barCount("000001", 0, 4, DateStamp::fromDate(20240101),
                                DateStamp::fromDate(20241231), 0);
    EXPECT_EQ(inYear, static_cast<int>(year.size()));
    // Six slots for a request of five: the sixth keeps its close of -7 unless the fetch writes one
    // bar too many.
    BarRecord guard{};
    guard.close = -7;
    std::vector<BarRecord> last(6, guard);
    EXPECT_EQ(host::fetchBars("000001", 0, 4, last.data(), 5, DateStamp::fromDate(20240101),
                              DateStamp::fromDate(20241231), 0),
              5);
    // Bars come oldest first, so slot 4 holds the year's last bar and slot 0 the fifth from the
    // end. Comparing bytes covers the whole record.
    EXPECT_EQ(std::memcmp(&last[4], &year.back(), sizeof(BarRecord)), 0);
    EXPECT_EQ(std::memcmp(&last[0], &year[year.size() - 5], sizeof(BarRecord)), 0);
    EXPECT_EQ(test::val(last[5].close), -7.0f);
}

TEST_F(HostRequests, PeriodTableNamesAndSecondBasedKinds) {
    PeriodTable table;
    ASSERT_TRUE(host::fetchPeriodTable(table));
    ASSERT_EQ(table.count, 14);
    bool sawDay = false, sawSeconds = false;
    for (int i = 0; i < table.count; ++i) {
        const PeriodEntry& e = table.entries[i];
        // The table's names are in GBK, so the UTF-8 literal is converted before the comparison. A
        // flag is set only at its own id and stays false if that id is absent.
        if (e.id == 4) sawDay = std::string(e.name) == gbk("日线") && e.unitKind == 1;
        if (e.id == 12) sawSeconds = e.unitKind == 3;
    }
    EXPECT_TRUE(sawDay && sawSeconds);
}

TEST_F(HostRequests, InstrumentInformationAndNames) {
    host::InstrumentInfo fut = host::instrumentInfo("IF00", 30);
    EXPECT_TRUE(fut.futuresLike);
    EXPECT_EQ(fut.multiplier, 300);
    // 0.2 has no exact binary form, so the tick is compared with a tolerance, the multiplier
    // exactly.
    EXPECT_FLOAT_EQ(fut.tick, 0.2f);
    host::InstrumentInfo stock = host::instrumentInfo("600001", 1);
    EXPECT_FALSE(stock.futuresLike);
    EXPECT_EQ(stock.multiplier, 1);
    EXPECT_EQ(InstrumentNameOf(0, "399300"), gbk("模拟沪深300"));
    // An unknown instrument has an empty name but a negative index, since index 0 belongs to a
    // real one.
    EXPECT_EQ(InstrumentNameOf(0, "NOPE"), "");
    EXPECT_LT(host::hostIndexOf("NOPE", 0), 0);
    EXPECT_EQ(host::priceDecimalsOf(1, "510300"), 3);
    EXPECT_TRUE(host::tradesNow("600001", 1));
    EXPECT_FALSE(host::tradesNow("870015", 2));  // suspended at the end of the data
}

TEST_F(HostRequests, InstrumentListsOfRequest106And134) {
    int size = host::instrumentListSize(0);
    // More than the two bytes of the count: with an empty list the checks on the entries below
    // would prove nothing.
    ASSERT_GT(size, 2);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
    int n = host::fetchInstrumentList(0, block.data(), size);
    // The block starts with a 16-bit count, followed by 15 bytes an entry with the market first;
    // three entries would take 2 + 45 = 47 bytes.
    std::uint16_t count;
    std::memcpy(&count, block.data(), 2);
    EXPECT_EQ(n, count);
    EXPECT_EQ(size, 2 + 15 * count);
    for (int i = 0; i < count; ++i)
        EXPECT_LE(block[2 + 15 * static_cast<std::size_t>(i)], 2);  // markets 0 to 2
    EXPECT_LT(host::instrumentListSize(11), size);  // sector indices are not in list 11
    // The category call is given no buffer size, so the buffer must have the full
    // categoryBufferSize.
    std::vector<std::uint8_t> big(categoryBufferSize);
    int futures = host::fetchCategoryList(101, big.data());
    EXPECT_EQ(futures, 3);
    // These records are 80 bytes apart, with the market at the start and the code at byte 2. The
    // second record's code is therefore at 80 + 2.
    EXPECT_EQ(big[0], 30);
    EXPECT_STREQ(reinterpret_cast<char*>(big.data() + 2), "IF00");
    EXPECT_EQ(host::fetchCategoryList(102, big.data()), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(big.data() + 80 + 2)), "00005");
    EXPECT_EQ(host::fetchCategoryList(103, big.data()), 3);
    EXPECT_EQ(host::fetchCategoryList(31, big.data()), 2);
    EXPECT_EQ(host::fetchCategoryList(99, big.data()), 0);
}

TEST_F(HostRequests, ServicesAnswerAndCanRefuse) {
    EXPECT_TRUE(host::prepareData("000001", 0, 4, false));
    // The same request that has just succeeded must now fail, which shows that the switch alone
    // decides.
    server->refusePrepare = true;
    EXPECT_FALSE(host::prepareData("000001", 0, 4, false));
    EXPECT_FALSE(host::prepareExtData(false));
    ASSERT_GE(server->serviceLog.size(), 2u);
    EXPECT_EQ(server->serviceLog[0].service, 54);
    EXPECT_EQ(server->serviceLog[0].code, "000001");
    std::string command;
    // Starts as something the call does not send, so that the empty code checked below proves the
    // callback ran. The market's 0 does the same for -1.
    std::string commandCode = "?";
    int commandMarket = 0;
    // The callback writes to locals of this test, so no command may be sent through this server
    // once the body has returned.
    server->hostCommand = [&](int m, const std::string& code, const std::string& c) {
        commandMarket = m;
        commandCode = code;
        command = c;
    };
    host::hostCommand("", -1, "ID_DOWNLOAD");
    EXPECT_EQ(command, "ID_DOWNLOAD");
    EXPECT_EQ(commandMarket, -1);
    EXPECT_EQ(commandCode, "");
    host::hostCommand("600001", 1, "SHOWFORMULA:zb_MA");
    EXPECT_EQ(commandMarket, 1);
    EXPECT_EQ(commandCode, "600001");
    EXPECT_EQ(displayScaleLevelValue(), 0);
}

namespace {

Instrument market1(const std::string& code) {
    Instrument ins;
    ins.market = 1;
    ins.code = code;
    return ins;
}

// One daily bar and nothing else. The prices are all 10, so the volume is what tells the cases
// apart.
InstrumentBars oneBar(float volume) {
    BarRecord b{};
    b.stamp = DateStamp::fromDate(20240102);
    b.open = b.high = b.low = b.close = 10;
    b.volume = volume;
    return {{b}, {}, {}};
}

}  // namespace

TEST(HostServer, QuoteVolumeClampsToItsField) {
    // The quote's volume is a u32; a bar's float volume beyond it takes the field's largest
    // value instead of wrapping (5e9 once came out as 705032704).
    struct Case {
        const char* code;
        float volume;
        std::uint32_t quoted;
    };
    // Floats just below 2^32 are 256 apart: V3 is the first value too large and V4, 2^32 - 256,
    // the largest that fits. Fractions are cut off, and a negative volume gives 0.
    const Case cases[] = {
        {"V1", 5e9f, 4294967295u},
        {"V2", 3e38f, 4294967295u},
        {"V3", 4294967296.0f, 4294967295u},
        {"V4", 4294967040.0f, 4294967040u},
        {"V5", 12.7f, 12u},
        {"V6", -5.0f, 0u},
    };
    MarketData data;
    for (const Case& c : cases) data.add(market1(c.code), oneBar(c.volume));
    HostServer server(data);
    for (const Case& c : cases) {
        std::uint8_t quote[quoteRecordSize];
        // The result is the number of records written, here one quote.
        ASSERT_EQ(
            server.data(c.code, 1, request::quote, quote, quoteRecordSize, nullptr, nullptr, 0, 0),
            1);
        std::uint32_t volume;
        std::memcpy(&volume, quote + 28, sizeof volume);
        EXPECT_EQ(volume, c.quoted) << c.code;
    }
}

TEST(HostServer, CodesAreReadWithinTheirField) {
    // A code fills its 23-byte field without a NUL: nothing past the field is read (the heap
    // block ends there, so the address sanitizer sees any read beyond it), and the code is the
    // field's 23 bytes, which no instrument has. A 22-character code with its NUL is found.
    const std::string longest = "ABCDEFGHIJKLMNOPQRSTUV";
    MarketData data;
    data.add(market1(longest), oneBar(1));
    HostServer server(data);
    auto full = std::make_unique<char[]>(23);
    std::memset(full.get(), 'A', 23);
    auto fits = std::make_unique<char[]>(23);
    // 22 characters and the NUL fill the 23 bytes exactly.
    std::memcpy(fits.get(), longest.c_str(), 23);
    struct Case {
        std::uint16_t request;
        int found, unknown;
    };
    // The index request answers with a position, so 0 means found and -1 unknown. The others
    // answer with a count, so there 0 means unknown.
    const Case cases[] = {{request::hostIndex, 0, -1},
                          {4, 1, 0},
                          {request::quote, 1, 0},
                          {request::instrumentInfo, 1, 0}};
    for (const Case& c : cases) {
        std::uint8_t buffer[instrumentInfoSize] = {};
        // Bars are requested without a buffer and with count -1, which asks only how many there
        // are.
        void* out = c.request == 4 ? nullptr : buffer;
        std::int16_t count = c.request == 4 ? -1 : instrumentInfoSize;
        EXPECT_EQ(server.data(fits.get(), 1, c.request, out, count, nullptr, nullptr, 0, 0),
                  c.found)
            << c.request;
        EXPECT_EQ(server.data(full.get(), 1, c.request, out, count, nullptr, nullptr, 0, 0),
                  c.unknown)
            << c.request;
    }
    // The reference instrument of a scheme travels in such a field to the bar request.
    installHost(server, nullptr);
    EXPECT_TRUE(host::bars(full.get(), 1, 4, DateStamp{}, DateStamp{}, 0).empty());
    EXPECT_EQ(host::bars(fits.get(), 1, 4, DateStamp{}, DateStamp{}, 0).size(), 1u);
    // Uninstalled before the local server goes out of scope. The service call below is made on the
    // server directly and needs no installed host.
    uninstallHost();
    resetGlobalState();
    // Services log the code they were given: the field, not what lies after it.
    struct {
        // Char arrays have no padding between them, so a read that ran on to a NUL would log 23
        // sixes followed by AFTERLIF, 31 characters.
        char code[23];
        char after[9];
    } record;
    std::memset(record.code, '6', sizeof record.code);
    std::memcpy(record.after, "AFTERLIF", 9);
    server.service(record.code, 1, nullptr, 0, service::prepareData, 4, 0);
    ASSERT_EQ(server.serviceLog.size(), 1u);
    EXPECT_EQ(server.serviceLog[0].code, std::string(23, '6'));
}

TEST(AShareRule, MarketsAndPrefixes) {
    struct Case {
        int market;
        const char* code;
        bool a;
    };
    // Neither part decides alone: markets 0, 1 and 2 each have a code that does not count, and
    // 00700 starts like 000001 but is in market 31.
    const Case cases[] = {{0, "000001", true}, {0, "300750", true}, {0, "159915", false},
                          {1, "600000", true}, {1, "688001", true}, {1, "510300", false},
                          {2, "430001", true}, {2, "920001", true}, {2, "810001", false},
                          {31, "00700", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isAShare(c.market, c.code), c.a) << c.market << ":" << c.code;
}

}  // namespace kvt::hostdata
