/*
 * Turns the data loader's English messages into Chinese by replacing known phrases and copying the
 * rest. phrases() builds its table once and orders it by length; chineseLoadMessage walks the text
 * from left to right and takes the first phrase that fits at each place. The match is exact, so a
 * phrase worded differently in the loader passes through in English without any error.
 */
#include "host/app/load_message_text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kvt::hostapp {
namespace {

// Phrases of the loader and their Chinese, longest first where one holds another.
const std::vector<std::pair<std::string, std::string>>& phrases() {
    // Built on the first call and kept for the rest of the run, so the sort below is done once.
    static const std::vector<std::pair<std::string, std::string>> table = [] {
        // The spaces and punctuation at a phrase's ends belong to the match and must equal the
        // loader's text exactly. Many rows are pieces that stand around a value: "expected " and "
        // fields, found " enclose a number, and their Chinese parts are worded to read on around
        // it.
        std::vector<std::pair<std::string, std::string>> t = {
            {"the instrument table is missing", "缺少品种表"},
            {"expected 7 fields (market,code,name,kind,multiplier,tick,decimals), found ",
             "应有 7 个字段 (市场,代码,名称,类别,乘数,最小变动,小数位), 实有 "},
            {"multiplier, tick and decimals must be numbers (1..32767, above 0, 0..6)",
             "乘数、最小变动与小数位须为数字 (1..32767, 大于 0, 0..6)"},
            {" is listed twice; the first entry is kept", " 列出了两次, 保留第一条"},
            {" must be 1 to 22 letters or digits", " 须为 1 到 22 个字母或数字"},
            {" is not a number 0 to 255", " 不是 0 到 255 的数字"},
            {"the name is not UTF-8 text; the table must be saved as UTF-8",
             "名称不是 UTF-8 文本, 品种表须以 UTF-8 保存"},
            {"' must be GBK text of at most 43 bytes", "' 须为至多 43 字节的 GBK 文本"},
            {" is not one of stock, index, fund, bond, sector, futures, option, hkstock, usstock",
             " 不是 stock、index、fund、bond、sector、futures、option、hkstock、usstock 之一"},
            {"expected market,code,date,cash,bonus,transfer,rights,rights_price",
             "应为 市场,代码,日期,派现,送股,转增,配股,配股价"},
            {"adjustment amounts cannot be negative", "除权数值不能为负"},
            {"adjustment amounts are out of range", "除权数值超出范围"},
            {"unknown instrument ", "未知品种 "},
            {": no daily bars for ", ": 没有日线数据, 品种 "},
            {": the name differs in case from ", ": 文件名大小写不同于 "},
            {"; read as the daily bars of ", "; 作为日线读入, 品种 "},
            {"; read as the minute bars of ", "; 作为分钟线读入, 品种 "},
            {": the cash dividend ", ": 派现 "},
            {" is not below the close ", " 不低于收盘价 "},
            {" before it; it is left out of the adjusted prices", ", 复权时不计此派现"},
            {": forward-adjusted prices of ", ": 前复权价格, 品种 "},
            {" fall to zero or below; the later cash dividends exceed them",
             " 及以前降到零或以下; 此后的派现超过了价格"},
            {" up to ", " 截至 "},
            {": cannot open the file", ": 无法打开文件"},
            {": no header row", ": 没有表头行"},
            {"the header row needs at least the columns date and close",
             "表头至少须有 date (日期) 与 close (收盘) 列"},
            {" fields, found ", " 个字段, 实有 "},
            {"expected ", "应有 "},
            {" is not a date", " 不是日期"},
            {" is not a number", " 不是数字"},
            {" is out of range", " 超出范围"},
            {"the close is missing", "缺少收盘价"},
            {"prices must be above zero", "价格须大于零"},
            {"the high or low does not contain the open and close",
             "最高价或最低价未包含开盘价与收盘价"},
            {"volume and amount cannot be negative", "成交量与成交额不能为负"},
            {": the date repeats on line ", ": 日期与第 "},
            {"; the later row is kept", " 行重复, 保留后一行"},
            {": the date is out of order and repeats line ", ": 日期顺序错乱, 与第 "},
            {"; the row is dropped", " 行重复, 此行舍去"},
            {": dates go backwards; the bars were put in date order", ": 日期倒序, 已按日期排列"},
            {": the column '", ": 列 '"},
            {"' repeats one before it; field ", "' 与前面的列重名; 读取第 "},
            {" is read", " 个字段"},
        };
        // The first phrase that fits wins, so the long ones must come first. Otherwise "expected "
        // would take the start of "expected 7 fields (market,..." and leave the rest of it in
        // English. Phrases of equal length keep their order in the table.
        std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) {
            return a.first.size() > b.first.size();
        });
        return t;
    }();
    return table;
}

}  // namespace

std::string chineseLoadMessage(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    // Left to right, the longest phrase at each place; what no phrase covers stays.
    while (i < text.size()) {
        bool matched = false;
        for (const auto& [english, chinese] : phrases()) {
            // compare stops at the end of the text, so a phrase longer than what is left does not
            // match.
            if (text.compare(i, english.size(), english) == 0) {
                out += chinese;
                i += english.size();
                matched = true;
                break;
            }
        }
        // One byte is copied at a time. Characters of several bytes stay whole, because the
        // phrases start with an ASCII byte, which does not occur inside a UTF-8 sequence.
        if (!matched) out += text[i++];
    }
    return out;
}

}  // namespace kvt::hostapp
