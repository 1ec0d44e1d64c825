/*
 * Builds the tables that turn numeric codes into GBK texts, a code being the position of its text
 * in the list. Each accessor converts its literals on the first call and keeps the result in a
 * local static, so later calls only hand out a reference. Reordering or inserting entries changes
 * what existing codes mean.
 */
#include "core/scheme/value_tables.h"

#include "core/platform/gbk.h"

namespace kvt {
namespace {

ValueTable table(std::initializer_list<const char*> utf8) {
    std::vector<std::string> texts;
    for (const char* t : utf8) texts.push_back(gbk(t));
    return ValueTable(std::move(texts));
}

}  // namespace

// A negative i fails the first test before the cast could make it a huge index. The fallback is
// static so that the returned reference outlives the call.
const std::string& ValueTable::text(int i) const {
    static const std::string empty;
    return i >= 0 && i < size() ? m_texts[static_cast<std::size_t>(i)] : empty;
}

const ValueTable& formulaTypeTable() {
    static const ValueTable t = table({"技术指标公式", "条件选股公式", "专家系统公式"});
    return t;
}

const std::string& tradableFormulaText() {
    static const std::string t = gbk("可交易指标公式");
    return t;
}

const std::string& compositeFormulaText() {
    static const std::string t = gbk("复合公式");
    return t;
}

const ValueTable& sizingModeTable() {
    static const ValueTable t = table({"全部资金开仓", "部分资金开仓", "固定资金开仓"});
    return t;
}

// Codes 0 to 4 refer to the current period and 5 to 9 to the next one in the same order, so adding
// 5 moves a price point on by one period: 1 is this open, 6 the next open.
const ValueTable& pricePointTable() {
    static const ValueTable t =
        table({"本周期中价", "本周期开盘价", "本周期最高价", "本周期最低价", "本周期收盘价",
               "次周期中价", "次周期开盘价", "次周期最高价", "次周期最低价", "次周期收盘价"});
    return t;
}

// The order differs from pricePointTable: code 0 is the close here but the middle price there, so
// codes cannot be carried from one table to the other.
const ValueTable& stopPriceTable() {
    static const ValueTable t =
        table({"本周期收盘价", "本周期开盘价", "本周期最高价", "本周期中价", "次周期开盘价"});
    return t;
}

// The order has to match ConditionOp; position 3, for example, is CrossAbove.
const ValueTable& conditionOperatorTable() {
    static const ValueTable t = table({"等于", "大于", "小于", "上穿", "下破", "上拐", "下拐"});
    return t;
}

const ValueTable& priceAdjustTable() {
    static const ValueTable t = table({"不复权", "前复权", "后复权"});
    return t;
}

const ValueTable& endOfRunTable() {
    static const ValueTable t = table({"计入收益", "不计入收益"});
    return t;
}

const ValueTable& continuousSignalTable() {
    static const ValueTable t = table({"不再买卖", "同等买卖"});
    return t;
}

const ValueTable& objectiveTable() {
    static const ValueTable t = table({"盈利次数最大化", "总交易次数最大化", "胜率最大化",
                                       "净利润最大化", "年化收益率最大化", "平均净利润最大化"});
    return t;
}

const std::string& endOfRunRuleText() {
    static const std::string t = gbk("评测结束时: 强制平仓并且计入收益");
    return t;
}

const std::string& continuousSignalRuleText() {
    static const std::string t = gbk("出现连续信号时: 不再买卖");
    return t;
}

}  // namespace kvt
