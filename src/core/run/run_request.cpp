/*
 * Decides whether a run request may start and turns a refusal into the text and page to show for
 * it. checkStart splits by mode: a combination is tested item by item, while the other modes are
 * packed into a SelectionState for the shared checkFormulaSelection, whose outcome
 * selectionRefusal translates before the remaining tests run. The checks read the global
 * composites, calcInterface and the host's period table and write to none of them. The resulting
 * StartCheck supplies the arguments of startRefusalText and startRefusalPage.
 */
#include "core/run/run_request.h"

#include <cstdio>

#include "core/contract/calc_interface.h"
#include "core/facade/host_facade.h"
#include "core/platform/gbk.h"
#include "core/scheme/period_id.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"

namespace kvt {

StartRefusal selectionRefusal(SelectionCheck check) {
    switch (check) {
        case SelectionCheck::NoFormula:
            return StartRefusal::NoFormula;
        case SelectionCheck::NoInstrument:
            return StartRefusal::NoInstrument;
        case SelectionCheck::NoClosingRule:
            return StartRefusal::NoClosingRule;
        case SelectionCheck::StartAfterEnd:
            return StartRefusal::StartAfterEnd;
        case SelectionCheck::NoMargin:
            return StartRefusal::NoMargin;
        case SelectionCheck::Valid:
            break;
    }
    // Valid ends here, and so would a SelectionCheck value without a case of its own, which would
    // then count as passed.
    return StartRefusal::None;
}

namespace {

StartCheck checkCombination(const RunRequest& r) {
    if (r.items.empty()) return {StartRefusal::EmptyCombination};
    for (std::size_t i = 0; i < r.items.size(); ++i) {
        // A freshly zeroed head per item, so no setting of the item before can reach this margin
        // test.
        SchemeHead h = zeroed<SchemeHead>();
        loadItemSettings(h, r.items[i]);
        if (!isMarginUsable(h.futuresMargin))
            return {StartRefusal::ItemNoMargin, static_cast<int>(i)};
    }
    return {};
}

}  // namespace

bool isSecondPeriod(int periodId, const PeriodTable& table) {
    // These two ids are refused without the table, so they are caught even when it is empty.
    if (periodId == periodNumber(PeriodId::Sec5) || periodId == periodNumber(PeriodId::Sec15))
        return true;
    // The second bound keeps the scan within 25 entries whatever count the table carries.
    for (int i = 0; i < table.count && i < 25; ++i)
        if (table.entries[i].id == periodId && table.entries[i].unitKind == 3) return true;
    return false;
}

std::uint16_t runPeriod(const RunRequest& r) {
    switch (r.mode) {
        case RunMode::Single:
            if (!r.formulas.empty()) return r.formulas.front().period;
            break;
        case RunMode::Composite:
            return r.compositePeriod;
        case RunMode::Combination:
            if (!r.items.empty()) return r.items.front().formula.period;
            break;
    }
    // Reached by a single run without formulas and a combination without items, so the caller
    // still gets a usable id.
    return defaultPeriod;
}

StartCheck checkStart(const RunRequest& r) {
    if (r.mode == RunMode::Combination) return checkCombination(r);
    bool composite = r.mode == RunMode::Composite;
    // A composite has no formula entry in the request, so a zeroed one carrying just the type is
    // handed to the selection test.
    FormulaEntry compositeEntry = zeroed<FormulaEntry>();
    compositeEntry.type = formulaComposite;
    // The index is checked against the global list: with three composites 0 to 2 pass, and the
    // initial −1 counts as nothing selected.
    bool selected =
        composite ? r.compositeIndex >= 0 &&
                        r.compositeIndex < static_cast<int>(composites.compositeFormulas.size())
                  : !r.formulas.empty();
    const FormulaEntry* entry = composite            ? &compositeEntry
                                : r.formulas.empty() ? nullptr
                                                     : &r.formulas.front();
    // The state points at the request's scheme and at the entry above, so it must not outlive this
    // call.
    SelectionState state{selected, r.tradable, composite, entry, &r.scheme};
    if (StartRefusal f = selectionRefusal(checkFormulaSelection(state)); f != StartRefusal::None)
        return {f};
    if (!composite && r.tradable && r.accountFunctions) return {StartRefusal::AccountFunctions};
    // Zeroed before the fetch, so a fetch that fills in nothing leaves a count of 0.
    PeriodTable periods{};
    host::fetchPeriodTable(periods);
    if (isSecondPeriod(runPeriod(r), periods)) return {StartRefusal::SecondPeriod};
    if (composite) return {};
    // front() needs a non-empty list, so the selection test must stay ahead of this line. Of many
    // formulas only the first is looked up.
    const FormulaEntry& first = r.formulas.front();
    // Without a library interface the lookup ends as it does for a missing record, with
    // NoFormulaRecord.
    tag_INDEXINFO* info =
        calcInterface ? calcInterface->GetIndexInfo(first.type, first.number) : nullptr;
    if (!info) return {StartRefusal::NoFormulaRecord};
    if (info->lineCount == 0) return {StartRefusal::NoOutputLine};
    return {};
}

std::string startRefusalText(StartRefusal refusal, int item) {
    switch (refusal) {
        case StartRefusal::NoFormula:
            return gbk("请选择评测的公式!");
        case StartRefusal::NoInstrument:
            return gbk("请加入参加评测的品种!");
        case StartRefusal::NoClosingRule:
            return gbk("需要至少设置一个平仓条件!");
        case StartRefusal::StartAfterEnd:
            return gbk("评测时间段设置错误!");
        case StartRefusal::NoMargin:
            return gbk("期货保证金必须大于0，评测不能开始。");
        case StartRefusal::AccountFunctions:
            return gbk("逐K线运行指标中含有帐户函数，暂不支持测试!");
        case StartRefusal::SecondPeriod:
            return gbk("暂不支持秒线周期，请重新选择周期!");
        case StartRefusal::NoOutputLine:
            return gbk("请规范公式输出!");
        case StartRefusal::EmptyCombination:
            return gbk("当前组合没有方案可供评测!");
        case StartRefusal::ItemNoMargin: {
            char b[32];
            // Items count from 0 in the code but from 1 for the user: item 2 is shown as 3.
            std::snprintf(b, sizeof b, "%d", item + 1);
            return gbk("组合的第") + b + gbk("个方案：期货保证金必须大于0，评测不能开始。");
        }
        case StartRefusal::None:
        case StartRefusal::NoFormulaRecord:
        case StartRefusal::HostRefused:
            break;
    }
    return {};
}

int startRefusalPage(StartRefusal refusal) {
    switch (refusal) {
        case StartRefusal::NoFormula:
        case StartRefusal::SecondPeriod:
        case StartRefusal::NoOutputLine:
            return 0;
        case StartRefusal::StartAfterEnd:
            return 1;
        case StartRefusal::NoMargin:
            return 2;
        case StartRefusal::NoClosingRule:
            return 3;
        case StartRefusal::NoInstrument:
            return 4;
        // Also taken by refusals that have a text but no page, such as AccountFunctions and the
        // two for combinations.
        default:
            return -1;
    }
}

}  // namespace kvt
