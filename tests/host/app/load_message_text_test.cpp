// The loader's messages as the terminal's panel shows them.

#include "host/app/load_message_text.h"

#include <gtest/gtest.h>

namespace kvt::hostapp {
namespace {

// Translates loader messages one by one and compares each result with the expected Chinese text.
// The path, row number and quoted value in front stay in place and only the phrase is replaced; a
// message with no known phrase comes back unchanged.
TEST(LoadMessageText, ShowsTheLoadersPhrasesInChineseKeepingPlacesAndNumbers) {
    struct Case {
        const char* english;
        const char* chinese;
    };
    // A value inside a phrase moves with the wording: 000002 ends up behind the comma.
    const Case cases[] = {
        {"/d/day/0/000001.csv:4: open 'abc' is not a number",
         "/d/day/0/000001.csv:4: open 'abc' 不是数字"},
        {"/d/instruments.csv: the instrument table is missing", "/d/instruments.csv: 缺少品种表"},
        {"/d/day/1/600000.csv:7: the date repeats on line 8; the later row is kept",
         "/d/day/1/600000.csv:7: 日期与第 8 行重复, 保留后一行"},
        {"/d/day/0/1.csv: dates go backwards; the bars were put in date order",
         "/d/day/0/1.csv: 日期倒序, 已按日期排列"},
        {"/d/day/0/000002.csv: no daily bars for 000002",
         "/d/day/0/000002.csv: 没有日线数据, 品种 000002"},
        {"something new", "something new"},
    };
    for (const Case& c : cases) EXPECT_EQ(chineseLoadMessage(c.english), c.chinese);
}

}  // namespace
}  // namespace kvt::hostapp
