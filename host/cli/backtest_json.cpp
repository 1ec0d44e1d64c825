/*
 * Streams one backtest document to a sink as JSON, and the order of the calls is the order of the
 * members in the text. Small writers each put one value or a run of fields into a JsonWriter;
 * writeBacktestJson strings them together and returns false once writing has failed. The bulk,
 * stored jobs and listed rows, is cut into pieces by estimated length, which threads write into
 * texts of their own and which reach the sink in order. The document's data is shared by those
 * threads and only read. Its awaitRest callable divides the work: what it fills in may be read
 * only after it has returned.
 */
#include "host/cli/backtest_json.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "core/engine/job_setting.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/results/notice_text.h"
#include "host/cli/json_writer.h"
#include "host/cli/number_text.h"

namespace kvt::hostapp {
namespace {

void writeJob(JsonWriter& j, const EvalJob& k) {
    j.open('{');
    j.field("formulaId", k.formulaId).field("market", k.market);
    j.key("code").gbkText(fieldText(k.code));
    j.field("type", k.type)
        .field("number", k.number)
        .field("keyMask", k.keyMask)
        .field("paramCount", k.paramCount);
    j.key("params").open('[');
    // All 16 slots are written whatever paramCount says, so the array has the same length for
    // every job. The unary plus hands over a plain value instead of the key's own element.
    for (int i = 0; i < 16; ++i) j.number(+k.params[i]);
    j.close(']');
    j.field("conditionLineA", k.conditionLineA).field("conditionOp", k.conditionOp);
    j.field("conditionLineB", k.conditionLineB).field("conditionConstant", k.conditionConstant);
    j.key("name").gbkText(fieldText(k.name));
    j.close('}');
}

void writeResult(JsonWriter& j, const EvalResult& r0) {
    EvalResult r = r0;  // aligned copy
    // Each field's name is written once, as the key and as the field, so the two cannot
    // disagree; the three values of a side array go by value (packed fields bind no reference).
#define ONE(f) field(#f, r.f)
// Both macros turn the field name into the key: ONE(market) becomes field("market", r.market), and
// SIDES(fees) passes "fees" with r.fees[0], r.fees[1] and r.fees[2]. Renaming a field of
// EvalResult therefore renames the member in the output, which readers of the JSON would notice.
#define SIDES(f) sides(#f, r.f[0], r.f[1], r.f[2])
    j.open('{');
    j.ONE(formulaId).ONE(market);
    j.key("code").gbkText(fieldText(r.code));
    j.key("name").gbkText(fieldText(r.name));
    j.ONE(firstDate).ONE(lastDate).ONE(calendarDays).ONE(barCount).ONE(priceChange);
    j.ONE(priceChangePct).ONE(signalCount).ONE(initialCapital).SIDES(turnover).ONE(finalCapital);
    j.SIDES(maxPositionValue).ONE(maxDrawdownPct).ONE(maxDrawdown);
    // The two drawdown times go through stamp() and not through ONE, which would write them as
    // ordinary fields.
    j.key("drawdownStart").stamp(r.drawdownStart);
    j.key("drawdownEnd").stamp(r.drawdownEnd);
    j.ONE(marRatio).SIDES(winHoldBars).SIDES(lossHoldBars).SIDES(winLossTimeRatio);
    j.SIDES(grossProfit).SIDES(grossLoss).SIDES(fees).SIDES(feeRatePct).SIDES(netProfit);
    j.SIDES(returnPct).SIDES(alphaSum).SIDES(excessReturnPct).SIDES(annualProfit);
    j.SIDES(annualReturnPct).ONE(feesToNet).SIDES(profitFactor).SIDES(tradedQty).SIDES(winQty);
    j.SIDES(lossQty).SIDES(avgProfitPerUnit).SIDES(avgWinPerUnit).SIDES(avgLossPerUnit);
    j.SIDES(avgWinToAvgLoss).SIDES(trades).SIDES(wins).SIDES(losses).ONE(winMinusLossPerTrade);
    j.ONE(winRatePct).SIDES(lossRatePct).SIDES(winLossCountRatio).SIDES(maxWinStreak);
    j.SIDES(maxLossStreak).SIDES(maxSingleProfit).SIDES(maxSingleLoss).SIDES(maxProfitShare);
    j.SIDES(maxLossShare).SIDES(netToMaxLoss).SIDES(returnExMaxProfitPct).SIDES(returnExMaxLossPct);
    j.SIDES(maxPositionQty).SIDES(heldBars).SIDES(heldBarsPct).SIDES(maxHeldBars);
    j.ONE(tradeReturnStdDev).ONE(tradeReturnStdDevPop).ONE(tradeReturnCv);
    j.close('}');
#undef ONE
#undef SIDES
}

void writeSignal(JsonWriter& j, const TradeSignal& s0) {
    // Copied as in writeResult, so that the fields are read from an aligned object.
    TradeSignal s = s0;
    j.open('{');
    j.field("formulaId", s.formulaId).field("market", s.market);
    j.key("code").gbkText(fieldText(s.code));
    j.key("stamp").stamp(s.stamp);
    j.field("price", s.price)
        .field("quantity", s.quantity)
        .field("amount", s.amount)
        .field("profit", s.profit);
    j.field("returnRatio", s.returnRatio).field("alphaPct", s.alphaPct).field("fee", s.fee);
    j.field("capitalAfter", s.capitalAfter)
        .field("barIndex", s.barIndex)
        .field("kind", s.kind)
        .field("flag", s.flag);
    j.close('}');
}

// The fields of a settings head, with the period and price adjustment that were evaluated.
void writeSettings(JsonWriter& j, const SchemeHead& h, std::uint16_t period,
                   std::uint16_t priceAdjust) {
    // Adds its fields to the object the caller has open and neither opens nor closes one. That
    // lets the run's own "scheme" go on with "instruments" after them, while a combination item
    // closes its object at once.
    j.field("period", period).field("priceAdjust", priceAdjust).field("startDate", h.startDate);
    j.field("endDate", h.endDate).field("extraBars", h.extraBars).field("sizingMode", h.sizingMode);
    j.field("sizingValue", h.sizingValue)
        .field("initialCapital", h.initialCapital)
        .field("openBy", h.openBy);
    j.field("stockQuantity", h.stockQuantity).field("futuresQuantity", h.futuresQuantity);
    j.field("stockFeeMode", h.stockFeeMode).field("futuresFeeMode", h.futuresFeeMode);
    j.field("stockBuyFee", h.stockBuyFee)
        .field("stockSellFee", h.stockSellFee)
        .field("stockFeePerLot", h.stockFeePerLot);
    j.field("futuresBuyFee", h.futuresBuyFee).field("futuresSellFee", h.futuresSellFee);
    j.field("futuresFeePerLot", h.futuresFeePerLot)
        .field("slippage", h.slippage)
        .field("futuresMargin", h.futuresMargin);
    j.field("longEntryPrice", h.longEntryPrice).field("longExitPrice", h.longExitPrice);
    j.field("shortEntryPrice", h.shortEntryPrice).field("shortExitPrice", h.shortExitPrice);
    j.field("limitDelay", h.limitDelay).field("maxLossOn", h.maxLossOn).field("maxLoss", h.maxLoss);
    j.field("maxProfitOn", h.maxProfitOn)
        .field("maxProfit", h.maxProfit)
        .field("targetPeriodOn", h.targetPeriodOn);
    j.field("targetPeriod", h.targetPeriod).field("stopPriceChoice", h.stopPriceChoice);
    j.field("referenceMarket", h.referenceMarket);
    j.key("referenceCode").gbkText(fieldText(h.referenceCode));
    j.field("timeDimension", h.timeDimension);
}

void writeInstrument(JsonWriter& j, const InstrumentRef& r) {
    j.open('{').field("market", r.market);
    j.key("code").gbkText(fieldText(r.code));
    j.key("name").gbkText(fieldText(r.name));
    j.close('}');
}

void writeFormula(JsonWriter& j, const FormulaEntry& e) {
    j.open('{');
    j.field("id", e.id).field("number", e.number).field("type", e.type);
    j.key("shortName").gbkText(fieldText(e.shortName));
    j.key("description").gbkText(fieldText(e.description));
    j.field("period", e.period).field("paramCount", e.paramCount);
    j.key("params").open('[');
    // The loop is limited by boundedParamCount, not by the stored paramCount written above, so the
    // length of "params" follows the former.
    for (int i = 0; i < boundedParamCount(e); ++i) {
        ParamRange p = e.params[i];
        j.open('{');
        j.key("name").gbkText(fieldText(p.name));
        j.field("value", p.value).field("minimum", p.minimum).field("maximum", p.maximum);
        // Any nonzero value of the field becomes true.
        j.field("step", p.step).key("optimise").boolean(p.optimise != 0);
        j.close('}');
    }
    j.close(']');
    j.field("conditionLineA", e.conditionLineA).field("conditionOp", e.conditionOp);
    j.field("conditionLineB", e.conditionLineB).field("conditionConstant", e.conditionConstant);
    j.close('}');
}

const char* noticeKindName(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::BarsCapped:
            return "barsCapped";
        case NoticeKind::ItemSkipped:
            return "itemSkipped";
        case NoticeKind::ItemNotFound:
            return "itemNotFound";
    }
    // Reached only by a value outside the cases above. As the switch has no default, a compiler
    // can warn when a new kind is added without a name here.
    return "unknown";
}

void writeNotice(JsonWriter& j, const RunNotice& n) {
    j.open('{');
    j.key("kind").text(noticeKindName(n.kind));
    j.field("market", n.job.market);
    j.key("code").gbkText(fieldText(n.job.code));
    j.key("item");
    // Index 0 is a valid item and stays a number; only a negative one becomes null.
    if (n.item >= 0)
        j.number(n.item);
    else
        j.null();
    j.field("evaluated", n.evaluated).field("available", n.available);
    j.key("text").gbkText(noticeText(n));
    j.close('}');
}

// The index of a job's combination item, or null: a single or composite run, the summary row.
void writeItemIndex(JsonWriter& j, const BacktestDocument& doc, const EvalJob& job) {
    j.key("item");
    // itemOfJob has to return a pointer into the items vector itself, because the index is the
    // distance from that vector's first element: a pointer to the third item gives 2, its place in
    // the "items" array of writeCombination.
    const CombinationItem* item = doc.combination ? itemOfJob(*doc.combination, job) : nullptr;
    if (item)
        j.number(static_cast<long long>(item - doc.combination->items->data()));
    else
        j.null();
}

void writeCombination(JsonWriter& j, const BacktestDocument& doc) {
    j.key("combination");
    // The member is present in every document: a run without a combination context, or with one
    // that has no items, gets null.
    if (!doc.combination || !doc.combination->items) {
        j.null();
        return;
    }
    j.open('{');
    j.key("name").gbkText(fieldText(doc.entry->shortName));
    j.key("items").open('[');
    for (const CombinationItem& it : *doc.combination->items) {
        // Each item starts from a zeroed head, so a setting that loadItemSettings leaves alone is
        // written as zero and not as the value of the item before.
        SchemeHead h = zeroed<SchemeHead>();
        loadItemSettings(h, it);
        j.open('{');
        j.key("formula");
        writeFormula(j, it.formula);
        // An item evaluates on its formula's period; the price adjustment is the run's.
        j.key("scheme").open('{');
        writeSettings(j, h, it.formula.period, doc.priceAdjust);
        j.close('}');
        j.key("instrument");
        writeInstrument(j, it.instrument);
        j.close('}');
    }
    j.close(']');
    j.close('}');
}

using StoredJob = const std::pair<const EvalJob, EvalResult>*;

// Several threads run this at once on the same store, so it looks keys up with find, which changes
// nothing; operator[] would insert a missing key under the other threads.
void writeStoredJob(JsonWriter& j, const BacktestDocument& doc, StoredJob stored) {
    const ResultStore& results = *doc.results;
    const auto& [key, result] = *stored;
    j.open('{');
    j.key("job");
    writeJob(j, key);
    writeItemIndex(j, doc, key);
    j.key("result");
    writeResult(j, result);
    auto ignored = results.ignoredMap.find(key);
    // A job without an entry counts as 0, so the member is there for every job. The typed zero
    // gives both branches the type std::size_t.
    j.field("ignoredSignals",
            ignored == results.ignoredMap.end() ? std::size_t{0} : ignored->second);
    j.key("signals").open('[');
    // A job without stored signals keeps an empty array.
    if (auto it = results.signalMap.find(key); it != results.signalMap.end())
        for (const TradeSignal& s : it->second) writeSignal(j, s);
    j.close(']');
    j.close('}');
}

// The row and its cells are joined only by position: i is the row's place in the whole list, not
// within its piece.
void writeRow(JsonWriter& j, const BacktestDocument& doc, const RowMap::value_type& row,
              std::size_t i) {
    const auto& [key, result] = row;
    j.open('{');
    j.key("job");
    writeJob(j, key);
    writeItemIndex(j, doc, key);
    // The cells as the list printed and exported them.
    j.key("cells").open('[');
    // The equal lengths are only asserted in writeJobsAndRows, and an assert is gone from a build
    // with NDEBUG. A row beyond the list then gets empty "cells" instead of a read past the end.
    if (i < doc.list->rows.size())
        for (const std::string& c : doc.list->rows[i]) j.gbkText(c);
    j.close(']');
    j.key("result");
    writeResult(j, result);
    j.close('}');
}

// Texts of whole jobs as the next values: texts that lie one after another in one text, a comma
// between them, go out as one; runs of short ones are gathered into pieces of about a megabyte.
bool writeJobTexts(JsonWriter& j, const std::vector<std::string_view>& texts) {
    // Collects short texts until they are worth a call to the sink. Within it the commas are added
    // here; the one before the whole batch is left to the writer, as for any next value.
    std::string batch;
    auto hand = [&] {
        j.values(batch);
        batch.clear();
        return !j.failed();
    };
    for (std::size_t i = 0; i < texts.size();) {
        const char* begin = texts[i].data();
        const char* end = begin + texts[i].size();
        // The address is compared first, so the byte at end is read only when the next text starts
        // right after it. For {a},{b},{c} in one buffer the texts start at 0, 4 and 8: end is 3,
        // the byte there is a comma and the next text starts at 4, so the span grows to 7 and then
        // to 11. All three go out as one, with the commas already between them.
        for (++i; i < texts.size() && texts[i].data() == end + 1 && *end == ','; ++i)
            end = texts[i].data() + texts[i].size();
        std::string_view span(begin, static_cast<std::size_t>(end - begin));
        // A span over 65536 bytes goes to the writer directly, without being copied into the
        // batch. What is gathered so far must go first, or the jobs would change their order.
        if (span.size() > (std::size_t{1} << 16)) {
            if (!batch.empty() && !hand()) return false;
            j.values(span);
            if (j.failed()) return false;
            continue;
        }
        if (!batch.empty()) batch += ',';
        batch += span;
        if (batch.size() >= (std::size_t{1} << 20) && !hand()) return false;
    }
    // Hands over the last, partly filled batch; with nothing left there is nothing that could
    // fail.
    return batch.empty() || hand();
}

// Every stored job in the store's order as "jobs", then every row of the list with the cells it
// printed as "rows": one run of pieces, so that the first rows are written while the last jobs
// go to the sink.
bool writeJobsAndRows(JsonWriter& j, const BacktestDocument& doc, unsigned threads) {
    j.key("jobs").open('[');
    if (doc.jobTexts && !writeJobTexts(j, *doc.jobTexts)) return false;
    // Must stay ahead of everything below: the sizes, the pointers and the piece bounds are taken
    // from rows and list, which this call may still be filling.
    if (doc.awaitRest && !doc.awaitRest()) return false;
    assert(doc.list->rows.size() == doc.rows->size());
    // About what the writer makes of a job, a signal and a row.
    constexpr std::size_t jobText = 1800, signalText = 330, rowText = 2000;
    // Pointers give the map's elements an index, so that a piece can be a range of numbers. The
    // maps must not change until the last piece is written.
    std::vector<StoredJob> jobs;
    jobs.reserve(doc.results->resultMap.size());
    for (const auto& stored : doc.results->resultMap) jobs.push_back(&stored);
    std::vector<const RowMap::value_type*> rows;
    rows.reserve(doc.rows->size());
    for (const auto& row : *doc.rows) rows.push_back(&row);
    // Pieces of a few hundred kilobytes: a thread's hand-over costs more than a few jobs' text.
    constexpr std::size_t pieceText = 4 * jsonPieceSize;
    const std::vector<std::size_t> jobBounds =
        pieceBounds(jobs.size(), pieceText, [&](std::size_t i) {
            // A job with 10 signals is put at 1800 + 10 * 330 = 5100 characters. A negative count
            // is taken as 0, since the cast to an unsigned type would make it enormous. The
            // figures only decide where pieces are cut, not what is written.
            return jobText +
                   signalText * static_cast<std::size_t>(std::max(0, +jobs[i]->second.signalCount));
        });
    const std::vector<std::size_t> rowBounds =
        pieceBounds(rows.size(), pieceText, [](std::size_t) { return rowText; });
    // Piece p covers the items from bounds[p] up to but not including bounds[p + 1], so there is
    // one more bound than pieces. The subtraction is unsigned and needs at least one bound even
    // for an empty list.
    const std::size_t jobPieces = jobBounds.size() - 1, rowPieces = rowBounds.size() - 1;
    // Ends "jobs" and begins "rows" on the main writer, so it has to run exactly once, after the
    // last job piece and before the first row piece.
    auto between = [&] {
        j.close(']');
        j.key("rows").open('[');
    };
    bool ok = writePiecesInOrder(
        j, jobPieces + rowPieces, threads,
        [&](JsonText& text, std::size_t piece) {
            // Each piece has its own writer and text, so the threads share no writing state. The
            // array around the values is opened and closed on j alone.
            JsonWriter part(text);
            if (piece < jobPieces) {
                for (std::size_t i = jobBounds[piece]; i < jobBounds[piece + 1]; ++i)
                    writeStoredJob(part, doc, jobs[i]);
                return;
            }
            // With 3 job pieces and 2 row pieces, pieces 0 to 2 are jobs and 3 and 4 are row
            // pieces 0 and 1; the callback below switches arrays at piece 3.
            const std::size_t rowPiece = piece - jobPieces;
            for (std::size_t i = rowBounds[rowPiece]; i < rowBounds[rowPiece + 1]; ++i)
                writeRow(part, doc, *rows[i], i);
        },
        [&](std::size_t piece) {
            if (piece == jobPieces) between();
        });
    if (!ok) return false;
    // Without row pieces the callback never meets the number jobPieces, so the switch is made here
    // and "rows" comes out as an empty array.
    if (rowPieces == 0) between();
    j.close(']');
    return !j.failed();
}

}  // namespace

bool writeBacktestJson(const BacktestDocument& doc, const TextSink& out, unsigned threads) {
    // The pointers must be set from the start, even where awaitRest fills what they point to
    // later.
    assert(doc.scheme && doc.entry && doc.results && doc.rows && doc.list);
    JsonWriter j(out);
    j.open('{');
    j.key("scheme").open('{');
    writeSettings(j, doc.scheme->head(), doc.period, doc.priceAdjust);
    j.key("instruments").open('[');
    for (const InstrumentRef& r : doc.scheme->instruments()) writeInstrument(j, r);
    j.close(']');
    j.close('}');
    j.key("formula");
    writeFormula(j, *doc.entry);
    writeCombination(j, doc);
    j.key("interrupted").boolean(doc.interrupted);
    j.field("jobsDone", doc.jobsDone).field("jobsTotal", doc.jobsTotal);
    j.key("notices").open('[');
    for (const RunNotice& n : doc.results->notices) writeNotice(j, n);
    j.close(']');
    j.key("columns").open('[');
    // Without columns the headers are read from list here, before awaitRest is called. A caller
    // that fills list only in awaitRest therefore has to supply columns.
    for (const std::string& h : doc.columns ? *doc.columns : doc.list->headers) j.gbkText(h);
    j.close(']');

    // On failure the open objects are left unclosed, as nothing more may be written.
    if (!writeJobsAndRows(j, doc, threads)) return false;
    j.values(doc.extraMembers);
    // The callable returns nothing, so a failure of the sink during it can show only in the result
    // of finish().
    if (doc.writeExtraMembers) doc.writeExtraMembers(j, threads);
    j.close('}');
    return j.finish();
}

std::string backtestJson(const BacktestDocument& doc) {
    std::string all;
    writeBacktestJson(doc, [&](std::string_view piece) {
        all += piece;
        // A false here would end the writing, as a failed sink does.
        return true;
    });
    return all;
}

}  // namespace kvt::hostapp
