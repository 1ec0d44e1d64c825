/*
 * Turns the values collected from a definition's form into either a refusal text or a finished
 * record, and supplies the texts of the formula tree. The form check runs through its tests and
 * returns at the first that fails; the record is filled only after the last one, so a refused
 * result still holds an empty definition. The tree's list and the check both read formula records
 * from the library and keep no state between calls.
 */
#include "core/extdata/ext_def_form.h"

#include <cstdio>
#include <cstring>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt {

ExtDataFormResult confirmExtDataForm(const ExtDataFormInput& in, CMainCalcInterface* library,
                                     const BlockList& blocks) {
    ExtDataFormResult r;
    if (in.formulaNumber == extTreeRootData) {
        r.refusal = gbk("请选择计算的指标!\r\n");
        return r;
    }
    // This range test also guards the index into blocks.entries further down.
    const bool blockChosen = in.block >= 0 && in.block < blocks.count;
    if (in.universe == 2 && !blockChosen) {
        r.refusal = gbk("请选择自定义板块!\r\n");
        return r;
    }
    if (in.name.empty()) {
        r.refusal = gbk("数据名称不能为空!\r\n");
        return r;
    }
    if (in.secondPeriod) {
        r.refusal = gbk("暂不支持秒线周期，请重新选择周期!\r\n");
        return r;
    }
    // Both dates stay 0 unless the range mode is 1; equal dates pass as a one-day range.
    int start = 0, end = 0;
    if (in.rangeMode == 1) {
        start = in.startDate;
        end = in.endDate;
        if (start > end) {
            r.refusal = gbk("日期设置错误!\r\n");
            return r;
        }
    }
    // A missing library or a negative number, such as extNoFormula, leaves info null and ends in
    // the output line refusal.
    const tag_INDEXINFO* info =
        library && in.formulaNumber >= 0
            ? library->GetIndexInfo(static_cast<std::uint8_t>(in.formulaType), in.formulaNumber)
            : nullptr;
    if (!info || in.outputLine < 0 || in.outputLine >= info->lineCount) {
        r.refusal = gbk("公式输出线设置错误!\r\n");
        return r;
    }
    ExtDataDef& d = r.def;
    std::memset(&d, 0, sizeof d);
    d.lastDate = in.original.lastDate;
    d.lastTime = in.original.lastTime;
    d.number = in.original.number;
    setFieldText(d.name, in.name);
    d.formulaType = info->type;
    d.formulaNumber = info->number;
    setFieldText(d.shortName, fieldText(info->shortName));
    // The whole array is copied, whatever number of parameters the formula has.
    std::memcpy(reinterpret_cast<char*>(&d) + offsetof(ExtDataDef, params), in.params,
                sizeof in.params);
    // Capped at the array's size: with 16 places, a count of 20 is stored as 16.
    d.paramCount = std::min<std::uint8_t>(info->paramCount, maxIndexParams);
    d.period = static_cast<std::uint16_t>(in.period);
    d.rangeMode = static_cast<std::uint8_t>(in.rangeMode);
    d.rangeStart = start;
    d.rangeEnd = end;
    d.outputLine = static_cast<std::int16_t>(in.outputLine);
    d.universe = static_cast<std::uint8_t>(in.universe);
    // The stem is kept for any universe when a block is chosen; otherwise it stays zeroed.
    if (blockChosen) setFieldText(d.blockStem, fieldText(blocks.entries[in.block].stem));
    d.exactAdjust = in.exactAdjust ? 1 : 0;
    d.ranking = in.ranking ? 1 : 0;
    d.rankMethod = static_cast<std::uint8_t>(in.rankMethod);
    d.excludeSt = in.excludeSt ? 1 : 0;
    d.excludeNotTrading = in.excludeNotTrading ? 1 : 0;
    return r;
}

std::string extTreeText(const tag_INDEXINFO& info) {
    char text[80];
    std::string shortName(fieldText(info.shortName)), description(fieldText(info.description));
    // At most 14 + 3 + 50 = 67 bytes and the terminator, so the 80-byte buffer suffices.
    std::snprintf(text, sizeof text, "%-.14s - %-.50s", shortName.c_str(), description.c_str());
    return text;
}

std::vector<ExtTreeFormula> extTreeFormulas(CMainCalcInterface& library) {
    std::vector<ExtTreeFormula> out;
    const int n = library.GetIndexNum(formulaIndicator);
    for (int i = 0; i < n; ++i) {
        const tag_INDEXINFO* info = indexRecord(library, formulaIndicator, i);
        if (!info || (info->flags & indexFlagTradable)) continue;
        // Skipped records leave gaps, so an entry's place in the list may differ from i.
        out.push_back({info->number, extTreeText(*info), (info->flags & indexFlagIcon) != 0});
    }
    return out;
}

std::string extPeriodNotice(bool secondPeriod) {
    return secondPeriod ? gbk("不支持秒线数据计算") : std::string();
}

}  // namespace kvt
