/*
 * Produces the display side of trade signals: which records get a row, the row's texts and icon,
 * and the window caption. signalRow returns its texts in the order of signalListColumns, so a
 * change to one needs the same change in the other. The price format comes from
 * signalPriceDecimalsOf and is handed to signalRow, which keeps host calls out of the row
 * formatting.
 */
#include "core/charts/signal_list.h"

#include <algorithm>
#include <cstdio>

#include "core/contract/calc_interface.h"
#include "core/engine/signal_kind.h"
#include "core/engine/signal_kind_text.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt {
namespace {

std::string format(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

std::string figure(double v) {
    return format("%.2f", v);
}

}  // namespace

std::vector<SignalColumn> signalListColumns() {
    struct C {
        const char* text;
        int width;
    };
    const C cs[] = {
        {"品种代码", 70},  {"品种名称", 70},        {"时间", 130},      {"信号", 65},
        {"价格(元)", 65},  {"交易量(股/手)", 100},  {"成交额(元)", 80}, {"收益(元)", 80},
        {"收益率(%)", 80}, {"相对收益率α(%)", 110}, {"手续费(元)", 80}, {"可用资金(元)", 90}};
    std::vector<SignalColumn> out;
    // Indexes 1 to 3 are centred: the name, the time and the signal kind. The position decides, so
    // inserting a column shifts which ones are centred.
    for (std::size_t i = 0; i < std::size(cs); ++i)
        out.push_back({gbk(cs[i].text), cs[i].width, i >= 1 && i <= 3});
    return out;
}

bool listedSignal(const TradeSignal& s) {
    auto k = s.signalKind();
    return k != SignalKind::Ignored && k != SignalKind::ReverseToLong &&
           k != SignalKind::ReverseToShort;
}

int signalPriceDecimals(bool futures, bool option, int instrumentDecimals) {
    // Futures win over options when both flags are set.
    if (futures) return 1;
    if (option) return std::clamp(instrumentDecimals, 0, 4);
    return 2;
}

int signalPriceDecimalsOf(const EvalJob& job) {
    host::InstrumentInfo info = host::instrumentInfo(job.code, job.market);
    // The second host call is made only where its answer counts; signalPriceDecimals ignores the 2
    // passed for other instruments.
    int decimals = info.option && !info.futures ? host::priceDecimalsOf(job.market, job.code) : 2;
    return signalPriceDecimals(info.futures, info.option, decimals);
}

std::vector<std::string> signalRow(const EvalJob& job, const TradeSignal& s, int priceDecimals) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.4d-%.2d-%.2d %.2d:%.2d", s.stamp.year, s.stamp.month,
                  s.stamp.day, s.stamp.hour, s.stamp.minute);
    char price[64];
    std::snprintf(price, sizeof price, "%.*f", std::clamp(priceDecimals, 0, 4),
                  static_cast<double>(s.price));
    // A return ratio of 0.0525 is shown as 5.25; alphaPct is taken as a percentage already and is
    // not scaled.
    return {std::string(fieldText(job.code)),
            std::string(fieldText(job.name)),
            stamp,
            signalKindText(s.kind),
            price,
            format("%.0f", s.quantity),
            figure(s.amount),
            figure(s.profit),
            figure(static_cast<double>(s.returnRatio) * 100.0),
            figure(s.alphaPct),
            figure(s.fee),
            figure(s.capitalAfter)};
}

SignalImage signalImage(const TradeSignal& s) {
    auto k = s.signalKind();
    if (k == SignalKind::EnterLong || k == SignalKind::EnterShort) return SignalImage::Entry;
    // The fee is not counted here, and a profit of exactly 0 takes the loss image.
    return s.profit > 0 ? SignalImage::Gain : SignalImage::Loss;
}

int signalImageIcon(SignalImage image) {
    switch (image) {
        case SignalImage::Entry:
            return 4122;
        case SignalImage::Gain:
            return 4120;
        case SignalImage::Loss:
            return 4119;
    }
    return 4119;
}

std::string signalWindowTitle(const SignalTitle& t) {
    const bool composite = t.entry && t.entry->type == formulaComposite;
    std::string name = t.entry ? std::string(fieldText(t.entry->shortName)) : std::string();
    std::string display = t.entry ? std::string(fieldText(t.entry->description)) : std::string();
    std::string out = gbk("交易信号");
    if (t.multiJob) {
        // The combination is tested before the formula kind, so in multi-job mode a combination
        // run never shows a formula's name; with no open combination the bare title stands.
        if (t.combination) return t.combinationName.empty() ? out : out + " - " + t.combinationName;
        return composite ? out + "-" + t.compositeName : out + "-" + name + "-" + display;
    }
    // A null entry or job yields empty parts, but the hyphens between them remain.
    std::string code = t.job ? std::string(fieldText(t.job->code)) : std::string();
    std::string instrument = t.job ? std::string(fieldText(t.job->name)) : std::string();
    if (composite) return out + "-" + t.compositeName + "-" + code + "-" + instrument;
    return out + "-" + name + "-" + display + "-" + code + "-" + instrument;
}

}  // namespace kvt
