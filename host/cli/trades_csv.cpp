#include "host/cli/trades_csv.h"

#include <cmath>
#include <cstdio>

#include "core/engine/signal_kind_text.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "host/cli/number_text.h"

namespace kvt::hostapp {
namespace {

constexpr const char* header =
    "code,name,stamp,kind,signal,price,quantity,amount,profit,return_pct,alpha_pct,fee,"
    "capital_after\n";

// A cell that holds a separator, a quote or a line break is quoted, its quotes doubled.
void cell(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        // The extra quote goes in before the character itself: A"B is written as "A""B".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

template <typename T>
void figure(std::string& out, T v) {
    // Keeps NaN and infinity from appendFixed, which requires a finite value; the cell stays empty
    // and its comma is still written by the caller.
    if (std::isfinite(v)) appendFixed(out, v);
}

}  // namespace

std::string_view tradeKindText(std::uint32_t kind) {
    return signalKindName(kind);
}

std::string tradesCsv(const EvalJob& job, std::string_view name,
                      const std::vector<TradeSignal>& signals) {
    std::string out = header;
    std::string code = gbkToUtf8Lossy(fieldText(job.code));
    std::string instrument = gbkToUtf8Lossy(name);
    for (const TradeSignal& s0 : signals) {
        TradeSignal s = s0;
        std::string_view kindText = tradeKindText(s.kind);
        // The list shows executed records only: a reversal is listed as the exit and the entry
        // that follow it.
        if (kindText.empty()) continue;
        cell(out, code);
        out += ',';
        cell(out, instrument);
        out += ',';
        appendStamp(out, s.stamp);
        out += ',';
        appendInteger(out, static_cast<unsigned long long>(s.kind));
        out += ',';
        // Goes out without cell, as none of the kind texts holds a comma, a quote or a line break.
        // A new text that did would have to be quoted.
        out += kindText;
        for (float v : {s.price, s.quantity, s.amount, s.profit}) {
            out += ',';
            figure(out, v);
        }
        // The return as the list shows it, in percent.
        out += ',';
        // returnRatio is a ratio and is turned into percent here, while alphaPct below is written
        // as stored.
        if (std::isfinite(s.returnRatio)) appendFixedPercent(out, s.returnRatio);
        for (float v : {s.alphaPct, s.fee, s.capitalAfter}) {
            out += ',';
            figure(out, v);
        }
        out += '\n';
    }
    return out;
}

}  // namespace kvt::hostapp
