#include "core/platform/gbk.h"

#include <gtest/gtest.h>

#include "core/platform/fixed_text.h"

namespace kvt {

TEST(Gbk, RoundTripsChineseText) {
    TextConversion g = utf8ToGbk("程序交易评测系统");
    ASSERT_TRUE(g.ok) << g.error;
    // 8 characters, two bytes each; 程 is B3 CC in GBK.
    EXPECT_EQ(g.text.size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(g.text[0]), 0xB3);
    EXPECT_EQ(static_cast<unsigned char>(g.text[1]), 0xCC);
    TextConversion back = gbkToUtf8(g.text);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.text, "程序交易评测系统");
}

TEST(Gbk, RefusesBadInputWithItsOffset) {
    struct Case {
        std::string input;
        bool toGbk;
        const char* errorPart;
    };
    const Case cases[] = {
        {"ab\xFF", true, "byte 2"},               // not UTF-8
        {"ok \xF0\x9F\x98\x80", true, "byte 3"},  // an emoji has no GBK form
        {"\xB3", false, "byte 0"},                // a lead byte without its trail
        {"x\x81\x20", false, "byte 1"},           // a lead byte with an impossible trail
    };
    for (const Case& c : cases) {
        TextConversion r = c.toGbk ? utf8ToGbk(c.input) : gbkToUtf8(c.input);
        EXPECT_FALSE(r.ok) << c.input;
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    }
}

TEST(Gbk, LossyDisplayKeepsTheReadablePart) {
    EXPECT_EQ(gbkToUtf8Lossy(gbk("评测") + "\xFF" + "ok"), "评测\xEF\xBF\xBDok");
}

TEST(FixedText, CutsWithoutSplittingACharacter) {
    char field[6];
    // "ab" + 评测 is 6 bytes; 5 fit, but only "ab评" (4) without splitting 测.
    setFieldText(field, "ab" + gbk("评测"));
    EXPECT_EQ(fieldText(field), "ab" + gbk("评"));
    EXPECT_EQ(field[4], 0);
    EXPECT_EQ(field[5], 0);
    char code[23];
    setFieldText(code, "399300");
    EXPECT_TRUE(fieldEquals(code, "399300"));
    EXPECT_EQ(code[22], 0);
}

}  // namespace kvt
