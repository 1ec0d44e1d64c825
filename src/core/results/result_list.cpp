#include "core/results/result_list.h"

#include <cstdio>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt {
namespace {

std::string f2(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

}  // namespace

std::vector<ListColumn> mainListColumns(RowView view) {
    struct C {
        const char* text;
        int width;
    };
    std::vector<C> cs = view == RowView::Instruments
                            ? std::vector<C>{{"品种代码", 70}, {"品种名称", 70}, {"盈利数", 60}, {"总次数", 60},
                                             {"胜率(%)", 65}, {"手续费(元)", 75}, {"净利润(元)", 75}, {"收益率(%)", 75},
                                             {"年化收益率(%)", 100}, {"相对收益率α/β(%)", 120}, {"最大回撤(元)", 90},
                                             {"最大回撤比(%)", 100}}
                            : std::vector<C>{{"计算参数", 110}, {"盈利数", 60}, {"总次数", 60}, {"胜率(%)", 65},
                                             {"手续费(元)", 80}, {"净利润(元)", 90}, {"收益率(%)", 80},
                                             {"年化收益率(%)", 95}, {"相对收益率α/β(%)", 120}, {"最大回撤(元)", 90},
                                             {"最大回撤比(%)", 95}};
    std::vector<ListColumn> out;
    int lastCentred = view == RowView::Instruments ? 3 : 2;
    for (std::size_t i = 0; i < cs.size(); ++i)
        out.push_back({gbk(cs[i].text), cs[i].width, i >= 1 && static_cast<int>(i) <= lastCentred});
    return out;
}

std::string parameterList(const EvalJob& key) {
    if (key.paramCount <= 0) return {};
    std::string out = "(";
    for (int i = 0; i < key.paramCount && i < 16; ++i) {
        char b[48];
        std::snprintf(b, sizeof b, "%.f,", static_cast<double>(key.params[i]));
        out += b;
    }
    out.back() = ')';
    return out;
}

std::vector<std::string> mainListRow(RowView view, const EvalJob& key, const EvalResult& r0,
                                     const std::string& formulaName) {
    EvalResult r = r0;
    std::vector<std::string> cells;
    if (view == RowView::Instruments) {
        cells.emplace_back(fieldText(key.code));
        cells.emplace_back(fieldText(r.name));
    } else {
        cells.push_back(formulaName + (isSummaryRow(key) ? gbk("综合统计") : parameterList(key)));
    }
    cells.push_back(std::to_string(r.wins[sideTotal]));
    cells.push_back(std::to_string(r.trades[sideTotal]));
    cells.push_back(f2(r.winRatePct));
    cells.push_back(f2(r.fees[sideTotal]));
    cells.push_back(f2(r.netProfit[sideTotal]));
    cells.push_back(f2(r.returnPct[sideTotal]));
    cells.push_back(f2(r.annualReturnPct[sideTotal]));
    cells.push_back(f2(r.alphaSum[sideTotal]) + "/" + f2(r.excessReturnPct[sideTotal]));
    cells.push_back(f2(r.maxDrawdown));
    cells.push_back(f2(r.maxDrawdownPct));
    return cells;
}

ListTexts mainList(RowView view, const RowMap& rows, const std::string& formulaName) {
    ListTexts list;
    for (const ListColumn& c : mainListColumns(view)) list.headers.push_back(c.header);
    for (const auto& [key, result] : rows) list.rows.push_back(mainListRow(view, key, result, formulaName));
    return list;
}

}  // namespace kvt
