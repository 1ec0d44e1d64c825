/*
 * Supplies the default scheme and the yes-or-no tests that guard loading and evaluation. The tests
 * only read their input and change nothing. Plausibility of a head is judged apart from readiness
 * to run: the default record passes the first but has no instrument, so the selection check
 * refuses it until one is added.
 */
#include "core/scheme/scheme_rules.h"

#include <algorithm>

#include "core/contract/calc_interface.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"

namespace kvt {

SchemeRecord defaultSchemeRecord() {
    SchemeRecord r(0);
    // A copy, so nothing below reaches the record until setHead().
    SchemeHead h = r.head();
    int today = localNow().yyyymmdd();
    h.period = 4;
    h.priceAdjust = 1;
    h.startDate = today - 10000;
    h.endDate = today;
    h.extraBars = 100;
    h.sizingValue = 0;
    h.initialCapital = 1000000;
    h.openBy = 1;
    h.stockQuantity = 100;
    h.futuresQuantity = 1;
    h.stockBuyFee = 0.05f;
    h.stockSellFee = 0.15f;
    h.stockFeePerLot = 10;
    h.futuresBuyFee = 0.0025f;
    h.futuresSellFee = 0.0025f;
    h.futuresFeePerLot = 3;
    h.futuresMargin = 12;
    h.longEntryPrice = h.longExitPrice = h.shortEntryPrice = h.shortExitPrice = 4;
    // The matching On flags stay zero, so these limits are preset but inactive.
    h.maxLoss = 10;
    h.maxProfit = 10;
    h.targetPeriod = 20;
    h.referenceMarket = 0;
    setFieldText(h.referenceCode, "399300");
    r.setHead(h);
    return r;
}

bool isHeadValid(const SchemeRecord& record) {
    // The field is unsigned, so a stored 65535 becomes -1 here and is refused.
    auto adjust = static_cast<std::int16_t>(record.head().priceAdjust);
    std::int32_t n = record.instrumentCount();
    return adjust >= 0 && n >= 0 && n <= schemeMaxInstruments;
}

SelectionCheck checkFormulaSelection(const SelectionState& s) {
    // The pointer tests come first because the later checks dereference both.
    if (!s.formulaSelected || !s.formula) return SelectionCheck::NoFormula;
    if (!s.scheme || s.scheme->instrumentCount() < 1) return SelectionCheck::NoInstrument;
    const SchemeHead h = s.scheme->head();
    // A condition formula needs a closing rule, an indicator only when it is not marked tradable;
    // composite mode lifts the demand for both.
    bool needsClosingRule = s.formula->type == formulaCondition ||
                            (s.formula->type == formulaIndicator && !s.tradableSelected);
    bool anyClosingRule = h.maxLossOn || h.maxProfitOn || h.targetPeriodOn;
    if (needsClosingRule && !s.compositeMode && !anyClosingRule)
        return SelectionCheck::NoClosingRule;
    if (h.startDate > h.endDate) return SelectionCheck::StartAfterEnd;
    if (!isMarginUsable(h.futuresMargin)) return SelectionCheck::NoMargin;
    return SelectionCheck::Valid;
}

bool isCalendarDate(std::int32_t yyyymmdd) {
    // Bounds the year to 1 to 9999; the month is then tested before it indexes the table. 20250230
    // splits into 2025, 2 and 30, and fails against 28 days, while 20240229 passes through the
    // leap day.
    if (yyyymmdd < 10101 || yyyymmdd > 99991231) return false;
    int year = yyyymmdd / 10000, month = yyyymmdd / 100 % 100, day = yyyymmdd % 100;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool hasParamsToOptimise(const FormulaEntry& entry) {
    // The bounded count keeps the loop inside the 16 ranges even if the stored byte is larger.
    int n = boundedParamCount(entry);
    for (int i = 0; i < n; ++i)
        if (entry.params[i].optimise == 1) return true;
    return false;
}

}  // namespace kvt
