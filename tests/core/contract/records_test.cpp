/*
 * Pins down values that depend on exact bytes: the bit pattern of the invalid marker, the sign
 * extension of a negative handle, offsets inside index records, and table texts in GBK. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/contract/calc_interface.h"
#include "core/platform/gbk.h"
#include "core/scheme/value_tables.h"

namespace kvt {

// Four equal bytes read the same in either byte order. The decimal form is rounded, so it is
// compared with a tolerance.
TEST(InvalidValue, IsFourBytesF8) {
    unsigned char bytes[4];
    std::memcpy(bytes, &invalidValue, 4);
    for (unsigned char b : bytes) EXPECT_EQ(b, 0xF8);
    EXPECT_NEAR(invalidValue, -4.0398e34f, 1e30f);
    EXPECT_TRUE(isInvalidValue(invalidValue));
    EXPECT_FALSE(isInvalidValue(0.0f));
}

TEST(CalcHandle, KeepsItsSignWhenWidened) {
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(calcInterfaceFromHandle(-8)), -8);
    // Widening -8 without its sign would give 0x00000000FFFFFFF8 instead.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(calcInterfaceFromHandle(-8)),
              static_cast<std::uintptr_t>(0xFFFFFFFFFFFFFFF8ull));
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(calcInterfaceFromHandle(0x12345678)), 0x12345678);
}

TEST(IndexInfo, RecordsLie5088BytesApartWithPerPeriodSlots) {
    static tag_INDEXINFO records[3];
    std::memset(records, 0, sizeof records);
    auto* base = reinterpret_cast<unsigned char*>(records);
    // Parameter 1 of record 2, period 4: 2·5088 + 73 + 132 + 32 + 4·4.
    setParamSlot(records[2], 1, 4, 7.5f);
    float at;
    // The offset is 10176 + 253 = 10429, which is odd, so the float is copied out rather than read
    // through a misaligned pointer.
    std::memcpy(&at, base + 2 * 5088 + 73 + 132 + 32 + 16, 4);
    EXPECT_EQ(at, 7.5f);
    EXPECT_EQ(paramSlot(records[2], 1, 4), 7.5f);
}

TEST(ValueTables, HoldTheirTextsAsGbk) {
    struct Row {
        const ValueTable& table;
        int size;
        int code;
        const char* utf8;
    };
    const Row rows[] = {
        {formulaTypeTable(), 3, 2, "专家系统公式"},   {sizingModeTable(), 3, 1, "部分资金开仓"},
        {pricePointTable(), 10, 9, "次周期收盘价"},   {pricePointTable(), 10, 0, "本周期中价"},
        {stopPriceTable(), 5, 4, "次周期开盘价"},     {stopPriceTable(), 5, 3, "本周期中价"},
        {conditionOperatorTable(), 7, 4, "下破"},     {priceAdjustTable(), 3, 2, "后复权"},
        {endOfRunTable(), 2, 1, "不计入收益"},        {continuousSignalTable(), 2, 0, "不再买卖"},
        {objectiveTable(), 6, 5, "平均净利润最大化"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.table.size(), r.size) << r.utf8;
        EXPECT_EQ(r.table.text(r.code), gbk(r.utf8));
    }
    // Codes run from 0 to size - 1, so 10 is the first one past the end; codes outside the range
    // give an empty text.
    EXPECT_EQ(pricePointTable().text(10), "");
    EXPECT_EQ(pricePointTable().text(-1), "");
    EXPECT_EQ(tradableFormulaText(), gbk("可交易指标公式"));
    EXPECT_EQ(endOfRunRuleText(), gbk("评测结束时: 强制平仓并且计入收益"));
    EXPECT_FALSE(takesSecondOperand(5));
    EXPECT_TRUE(takesSecondOperand(3));
}

}  // namespace kvt
