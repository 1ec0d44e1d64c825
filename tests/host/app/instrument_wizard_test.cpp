// The keyboard wizard: codes that start with the typed text first, then names by their
// initials, then any part of a code or name.

#include "host/app/instrument_wizard.h"

#include <gtest/gtest.h>

#include "core/platform/gbk.h"

namespace kvt::hostapp {
namespace {

void fill(hostdata::MarketData& d) {
    auto add = [&](int market, const char* code, const char* name) {
        hostdata::Instrument ins;
        ins.market = static_cast<std::uint8_t>(market);
        ins.code = code;
        ins.name = gbk(name);
        d.add(ins);
    };
    add(1, "600001", "模拟股份17");  // 0
    add(0, "000001", "平安样本");    // 1: initials PAYB
    add(0, "300600", "模拟创业");    // 2: code holds 600 inside
    add(1, "600000", "浦发样本");    // 3: initials PFYB
    add(30, "IF00", "股指期货");     // 4
    add(0, "002600", "模拟六百");    // 5: 600 inside as well
}

TEST(InstrumentWizard, NamesInitialsAsTraderTypesThem) {
    struct Case {
        const char* name;
        const char* initials;
    };
    for (const Case& c : {Case{"模拟股份17", "MNGF17"}, Case{"平安样本", "PAYB"},
                          Case{"沪深300ETF", "HS300ETF"}, Case{"中国 A股", "ZGAG"}, Case{"", ""}})
        EXPECT_EQ(nameInitials(gbk(c.name)), c.initials) << c.name;
}

TEST(InstrumentWizard, OrdersCodePrefixFirstThenInitialsThenParts) {
    hostdata::MarketData d;
    fill(d);
    struct Case {
        const char* typed;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // Codes starting 600 by code (600000 before 600001), then codes holding 600 inside.
        {"600", {3, 0, 2, 5}},
        // 000001 starts so; 600001 and 600000 only hold it.
        {"0000", {1, 0, 3}},
        // Initials: PAYB and PFYB start with P; MN.. are the simulated ones.
        {"p", {1, 3}},
        {"pf", {3}},
        {"mn", {0, 2, 5}},
        // A code's letters, either case; a name's characters.
        {"if", {4}},
        {"样本", {1, 3}},
        {"", {}},
        {"zzz", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(wizardMatches(d, c.typed), c.expected) << c.typed;
}

TEST(InstrumentWizard, NamesTheMarkets) {
    EXPECT_EQ(marketNameUtf8(0), "深圳");
    EXPECT_EQ(marketNameUtf8(1), "上海");
    EXPECT_EQ(marketNameUtf8(30), "期货");
    EXPECT_EQ(marketNameUtf8(74), "美国");
    EXPECT_EQ(marketNameUtf8(47), "47");
}

}  // namespace
}  // namespace kvt::hostapp
