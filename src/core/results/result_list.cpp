/*
 * Turns result rows into header and cell texts for three views that share their last ten columns
 * and differ in the leading ones. mainList and combinationList take the headers from
 * mainListColumns and each row from mainListRow, in the order of the row map. For combinations,
 * the row's key first leads back to its item, whose formula text then fills the second cell.
 * Columns and cells are matched by position alone, so a change to one function needs the same
 * change in the other.
 */
#include "core/results/result_list.h"

#include <cstdio>
#include <cstring>

#include "core/contract/calc_interface.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/period_id.h"

namespace kvt {

// Rounds to two places, so 12.345678 reads "12.35". Text beyond 63 characters is cut to fit the
// buffer.
std::string twoDecimals(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

std::vector<ListColumn> mainListColumns(RowView view) {
    struct C {
        const char* text;
        int width;
    };
    if (view == RowView::Combination) {
        std::vector<ListColumn> out;
        const C cs[] = {{"品种名称", 70},      {"评测公式", 120},
                        {"盈利数", 60},        {"总次数", 60},
                        {"胜率(%)", 65},       {"手续费(元)", 75},
                        {"净利润(元)", 75},    {"收益率(%)", 75},
                        {"年化收益率(%)", 95}, {"相对收益率α/β(%)", 120},
                        {"最大回撤(元)", 90},  {"最大回撤比(%)", 95}};
        // Columns 1 to 3 are centred: the formula and the two counts.
        for (std::size_t i = 0; i < std::size(cs); ++i)
            out.push_back({gbk(cs[i].text), cs[i].width, i >= 1 && i <= 3});
        return out;
    }
    std::vector<C> cs =
        view == RowView::Instruments
            ? std::vector<C>{{"品种代码", 70},       {"品种名称", 70},
                             {"盈利数", 60},         {"总次数", 60},
                             {"胜率(%)", 65},        {"手续费(元)", 75},
                             {"净利润(元)", 75},     {"收益率(%)", 75},
                             {"年化收益率(%)", 100}, {"相对收益率α/β(%)", 120},
                             {"最大回撤(元)", 90},   {"最大回撤比(%)", 100}}
            : std::vector<C>{{"计算参数", 110},    {"盈利数", 60},        {"总次数", 60},
                             {"胜率(%)", 65},      {"手续费(元)", 80},    {"净利润(元)", 90},
                             {"收益率(%)", 80},    {"年化收益率(%)", 95}, {"相对收益率α/β(%)", 120},
                             {"最大回撤(元)", 90}, {"最大回撤比(%)", 95}};
    std::vector<ListColumn> out;
    // The instrument view has two leading text columns, so its counts stand at 2 and 3, while the
    // parameter view has one and its counts stand at 1 and 2. Column 0 is not centred in either.
    int lastCentred = view == RowView::Instruments ? 3 : 2;
    for (std::size_t i = 0; i < cs.size(); ++i)
        out.push_back({gbk(cs[i].text), cs[i].width, i >= 1 && static_cast<int>(i) <= lastCentred});
    return out;
}

// The bound of 16 holds even when paramCount is larger, so the loop does not read past the key's
// parameter values.
std::string parameterList(const EvalJob& key) {
    std::vector<float> values;
    // Each value copied out first: a packed field binds to no reference.
    for (int i = 0; i < key.paramCount && i < 16; ++i) {
        const float value = key.params[i];
        values.push_back(value);
    }
    return paramValuesText(values);
}

// Leading cells plus ten figures must equal the view's column count: 2 + 10 = 12 for instruments
// and combinations, 1 + 10 = 11 for parameter sets. formulaName is ignored in the instrument view.
std::vector<std::string> mainListRow(RowView view, const EvalJob& key, const EvalResult& r0,
                                     const std::string& formulaName) {
    EvalResult r = r0;
    std::vector<std::string> cells;
    if (view == RowView::Instruments) {
        cells.emplace_back(fieldText(key.code));
        cells.emplace_back(fieldText(r.name));
    } else if (view == RowView::Combination) {
        cells.emplace_back(fieldText(r.name));
        cells.push_back(formulaName);
    } else {
        // The summary row has no parameter set of its own, so its label takes that place. A name
        // "MA" with the parameters 5 and 10 gives "MA(5,10)".
        cells.push_back(formulaName + (isSummaryRow(key) ? gbk("综合统计") : parameterList(key)));
    }
    cells.push_back(std::to_string(r.wins[sideTotal]));
    cells.push_back(std::to_string(r.trades[sideTotal]));
    cells.push_back(twoDecimals(r.winRatePct));
    cells.push_back(twoDecimals(r.fees[sideTotal]));
    cells.push_back(twoDecimals(r.netProfit[sideTotal]));
    cells.push_back(twoDecimals(r.returnPct[sideTotal]));
    cells.push_back(twoDecimals(r.annualReturnPct[sideTotal]));
    // Two figures share one cell, so 1.5 and -2 read "1.50/-2.00". Sorting by a cell's leading
    // number therefore orders this column by the first figure only.
    cells.push_back(twoDecimals(r.alphaSum[sideTotal]) + "/" +
                    twoDecimals(r.excessReturnPct[sideTotal]));
    cells.push_back(twoDecimals(r.maxDrawdown));
    cells.push_back(twoDecimals(r.maxDrawdownPct));
    return cells;
}

ListTexts mainList(RowView view, const RowMap& rows, const std::string& formulaName) {
    ListTexts list;
    for (const ListColumn& c : mainListColumns(view)) list.headers.push_back(c.header);
    for (const auto& [key, result] : rows)
        list.rows.push_back(mainListRow(view, key, result, formulaName));
    return list;
}

// The first match in item order wins. The code comparison stops at a terminator or after 22 bytes,
// so a code that fills its field needs no terminator. The number is compared for composite items
// only; for other types a differing number still matches. The result points into items and is
// valid only while that vector is unchanged.
const CombinationItem* combinationItemOf(const std::vector<CombinationItem>& items,
                                         const EvalJob& key) {
    for (const CombinationItem& it : items)
        if (it.formula.id == key.formulaId && it.formula.type == key.type &&
            it.instrument.market == key.market &&
            std::strncmp(it.instrument.code, key.code, 22) == 0 &&
            (it.formula.type != formulaComposite || it.formula.number == key.number))
            return &it;
    return nullptr;
}

// An index outside the composite list, or no list at all, leaves just the prefix. Without a period
// table the text of an ordinary formula ends in "-".
std::string combinationFormulaText(const CombinationItem& item, const CombinationNames& names) {
    const FormulaEntry& e = item.formula;
    if (e.type == 10) {
        std::string name;
        if (names.composites && e.number >= 0 &&
            e.number < static_cast<int>(names.composites->size()))
            name = std::string(
                fieldText((*names.composites)[static_cast<std::size_t>(e.number)].name));
        return gbk("复合公式:") + name;
    }
    const std::string period = names.periods ? periodName(e.period, *names.periods) : "";
    return formulaWithParamsText(e) + "-" + period;
}

ListTexts combinationList(const RowMap& rows, const CombinationNames& names) {
    ListTexts list;
    for (const ListColumn& c : mainListColumns(RowView::Combination))
        list.headers.push_back(c.header);
    for (const auto& [key, result] : rows) {
        std::string formula;
        // A key that matches no item keeps an empty formula cell; the row is still listed, so the
        // number of rows equals that of the map.
        if (const CombinationItem* it =
                names.items ? combinationItemOf(*names.items, key) : nullptr)
            formula = combinationFormulaText(*it, names);
        list.rows.push_back(mainListRow(RowView::Combination, key, result, formula));
    }
    return list;
}

}  // namespace kvt
