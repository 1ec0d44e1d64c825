/*
 * Checks the wrappers around the three host callbacks for data, services and dialogs. The fixture
 * installs scripted callbacks that reach the current test's FakeHost through a global pointer,
 * note data and service calls, and answer from its fields. Tests change those fields midway and
 * check the wrapper's result, and in places the recorded call too. Global state is reset around
 * each test because it holds the callbacks and cached display values.
 */
#include "core/facade/host_facade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/facade/display.h"
#include "core/state/global_state.h"
#include "support/packed.h"

namespace kvt {
namespace {

// A scripted host: records each call and answers from small tables.
struct FakeHost {
    struct DataCall {
        std::string code;
        int market, request, count, extra, adjust;
        // Only whether the stamps were zero is kept, so no pointer is held after the call.
        bool fromZero, toZero;
    };
    std::vector<DataCall> dataCalls;
    struct ServiceCall {
        std::string code;
        int market, service, sub, arg;
        long long value;
    };
    std::vector<ServiceCall> serviceCalls;
    // The answer to services without a scripted one; 0 makes prepareData() fail.
    int serviceAnswer = 1;
    int pickerResult = 1;
    // The byte count the dialog reports back. A picked record takes 25 bytes, so 50 means two.
    int pickerBytes = 25;
    int scaleSetting = 12;
};
// The callbacks are plain functions without a context argument, so they find their host here. It
// is set only while a test runs.
FakeHost* fake = nullptr;

std::int32_t dataCallback(const char* code, std::uint16_t market, std::uint16_t req, void* buffer,
                          std::int16_t count, const DateStamp* from, const DateStamp* to,
                          std::uint8_t adjust, std::int32_t extra) {
    fake->dataCalls.push_back(
        {code ? code : "<null>", market, req, count, extra, adjust, from->isZero(), to->isZero()});
    auto* b = static_cast<std::uint8_t*>(buffer);
    switch (req) {
        case 4:  // daily bars: five of them
            // A null buffer asks only for the number of bars; the caller then comes back with room
            // for that many.
            if (!buffer) return 5;
            // The room is given in extra, and the fake writes no more bars than that.
            for (int i = 0; i < std::min<int>(extra, 5); ++i) {
                BarRecord bar{};
                bar.stamp = DateStamp::fromDate(20240101 + i);
                bar.close = 10.0f + static_cast<float>(i);
                std::memcpy(b + i * sizeof(BarRecord), &bar, sizeof bar);
            }
            return std::min<int>(extra, 5);
        case 105: {
            // The wrapper reads the futures-like flag at byte 40, a 16-bit multiplier at 42 and a
            // float tick at 44.
            b[40] = 1;
            std::int16_t mult = 0;  // ≤ 0 is taken as 1
            std::memcpy(b + 42, &mult, 2);
            float tick = 0.2f;
            std::memcpy(b + 44, &tick, 4);
            return 1;
        }
        case 125:
            // Turns a code into a record number, which request 126 then expects in extra; −1 means
            // unknown.
            return std::string(code) == "600000" ? 7 : -1;
        case 126: {
            if (extra != 7) return 0;
            std::strcpy(reinterpret_cast<char*>(b + 20), "PUFA");
            std::uint16_t decimals = 3;
            std::memcpy(b + 62, &decimals, 2);
            return 1;
        }
        case 32: {
            std::int32_t n = 99;  // a host claiming too many entries is held to 25
            std::memcpy(b, &n, 4);
            return n;
        }
        default:
            return 0;
    }
}

std::int32_t serviceCallback(const char* code, std::int32_t market, const void*, std::int64_t value,
                             std::uint16_t svc, std::uint16_t sub, std::int32_t arg) {
    fake->serviceCalls.push_back({code, market, svc, sub, arg, value});
    if (svc == 119 && sub == 4) return fake->scaleSetting;
    if (svc == 119 && sub == 2) return 144;
    // Scales by 3/2, in line with 144 against the default of 96: 100 becomes 150.
    if (svc == 119 && sub == 3) return static_cast<int>(value * 3 / 2);
    return fake->serviceAnswer;
}

std::int32_t dialogCallback(std::int32_t dialog, std::int32_t, std::int32_t, void* buffer,
                            std::int32_t* bytes, std::int32_t single) {
    EXPECT_EQ(dialog, 10);
    // On entry *bytes is the room in the buffer: one record of 25 bytes, or 8000 of them.
    EXPECT_EQ(*bytes, single ? 25 : 200000);
    auto* b = static_cast<std::uint8_t*>(buffer);
    // Writes two records, or one where only one fits. The market takes two bytes and the code
    // follows.
    for (int i = 0; i < 2 && (i + 1) * 25 <= *bytes; ++i) {
        std::uint16_t market = 1;
        std::memcpy(b + i * 25, &market, 2);
        std::strcpy(reinterpret_cast<char*>(b + i * 25 + 2), i == 0 ? "600000" : "600001");
    }
    *bytes = fake->pickerBytes;
    return fake->pickerResult;
}

class HostFacade : public ::testing::Test {
protected:
    // The reset comes first because it also clears the callbacks; the other way round the test
    // would run without a host.
    void SetUp() override {
        resetGlobalState();
        fake = &host;
        HostDataCallback = dataCallback;
        HostServiceCallback = serviceCallback;
        HostDialogCallback = dialogCallback;
    }
    // The callbacks go before the pointer does, so none is left installed that would use a null
    // host.
    void TearDown() override {
        resetGlobalState();
        fake = nullptr;
    }
    FakeHost host;
};

}  // namespace

TEST_F(HostFacade, BarsCountThenFetchWithOpenRange) {
    auto bars = host::bars("000001", 0, 4, DateStamp{}, DateStamp{}, 1);
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_EQ(test::val(bars[4].close), 14.0f);
    ASSERT_EQ(host.dataCalls.size(), 2u);
    // Two calls are expected: one to learn the count, one to fetch that many bars.
    EXPECT_EQ(host.dataCalls[0].count, -1);  // the count request
    EXPECT_EQ(host.dataCalls[1].count, 5);
    EXPECT_EQ(host.dataCalls[1].extra, 5);
    EXPECT_TRUE(host.dataCalls[1].fromZero && host.dataCalls[1].toZero);
}

TEST_F(HostFacade, InstrumentInfoAndNames) {
    host::InstrumentInfo info = host::instrumentInfo("IF2406", 47);
    EXPECT_TRUE(info.futuresLike);
    EXPECT_EQ(info.multiplier, 1);
    EXPECT_FLOAT_EQ(info.tick, 0.2f);
    EXPECT_EQ(InstrumentNameOf(1, "600000"), "PUFA");
    // The lookup answers −1, and the name stays empty.
    EXPECT_EQ(InstrumentNameOf(1, "999999"), "");  // unknown: empty name, no record request
    EXPECT_EQ(host::priceDecimalsOf(1, "600000"), 3);
    PeriodTable table;
    EXPECT_TRUE(host::fetchPeriodTable(table));
    EXPECT_EQ(table.count, 25);
}

TEST_F(HostFacade, PrepareDataPadsCodeAndPassesNonStockFlag) {
    EXPECT_TRUE(host::prepareData("IF2406", 47, 4, true));
    const auto& call = host.serviceCalls.back();
    EXPECT_EQ(call.service, 54);
    EXPECT_EQ(call.sub, 4);
    EXPECT_EQ(call.arg, 1);
    host.serviceAnswer = 0;
    EXPECT_FALSE(host::prepareData("000001", 0, 4, false));
    // With no callback there is nobody to ask, and the result is true even though the last answer
    // was 0.
    HostServiceCallback = nullptr;  // skipped: the host cannot refuse
    EXPECT_TRUE(host::prepareData("000001", 0, 4, false));
}

TEST_F(HostFacade, PickerHonoursSingleModeRules) {
    auto one = host::pickInstruments(true);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].market, 1);
    EXPECT_STREQ(one[0].code, "600000");
    // The dialog supplies only market and code; the name comes from requests 125 and 126.
    EXPECT_STREQ(one[0].name, "PUFA");
    host.pickerBytes = 0;  // single mode counts only when *bytes is still 25
    EXPECT_TRUE(host::pickInstruments(true).empty());
    host.pickerBytes = 50;
    EXPECT_EQ(host::pickInstruments(false).size(), 2u);
    // A zero result gives an empty list even though the dialog filled in records and a byte count.
    host.pickerResult = 0;
    EXPECT_TRUE(host::pickInstruments(false).empty());
    host.pickerResult = 1;
    host.pickerBytes = 1 << 30;  // a count beyond the buffer is held to it
    // 200000 bytes / 25 = 8000 records, however large the reported count is.
    EXPECT_EQ(host::pickInstruments(false).size(), 8000u);
}

TEST_F(HostFacade, DisplayScalingAsksOnceAndScales) {
    EXPECT_EQ(displayScaleLevelValue(), 2);  // setting 12 → level 2
    // The host's new setting must not show until a reset drops the cached level.
    host.scaleSetting = 5;
    EXPECT_EQ(displayScaleLevelValue(), 2);  // cached
    EXPECT_EQ(screenDpiOf(nullptr), 144);
    EXPECT_EQ(scalePixels(nullptr, 100), 150);
    // The reset removes the callback as well, so the calls below fall back to −1, 96 and unscaled
    // pixels.
    resetGlobalState();
    EXPECT_EQ(displayScaleLevelValue(), -1);  // no service callback
    EXPECT_EQ(screenDpiOf(nullptr), 96);
    EXPECT_EQ(scalePixels(nullptr, 100), 100);
}

}  // namespace kvt
