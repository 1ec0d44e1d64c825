#include "host/cli/backtest_json.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/engine/job_setting.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/results/notice_text.h"
#include "host/cli/number_text.h"

namespace kvt::hostapp {
namespace {

// The writer hands the document to its sink in pieces of about this size.
constexpr std::size_t pieceSize = 64 * 1024;

// A growing text filled through a pointer: a writer makes room for what it may write, writes
// it, and moves the end; no check or call per character.
class JsonText {
public:
    // Room for n more characters at end(); what was written stays.
    char* room(std::size_t n) {
        if (m_capacity - m_size < n) grow(n);
        return end();
    }
    char* end() { return m_data.get() + m_size; }
    void setEnd(char* at) { m_size = static_cast<std::size_t>(at - m_data.get()); }
    void append(std::string_view text) {
        char* at = room(text.size());
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        m_size += text.size();
    }
    std::string_view view() const { return {m_data.get(), m_size}; }
    std::size_t size() const { return m_size; }
    void clear() { m_size = 0; }

private:
    void grow(std::size_t n) {
        // Pieces of a few jobs each fill a few hundred kilobytes: room for one at once, so
        // that a piece is not copied over and over while it grows.
        std::size_t capacity = std::max({m_capacity * 2, m_size + n, std::size_t{256 * 1024}});
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (m_size) std::memcpy(data.get(), m_data.get(), m_size);
        m_data = std::move(data);
        m_capacity = capacity;
    }

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

class JsonWriter {
public:
    // Hands the text to the sink piece by piece.
    explicit JsonWriter(const TextSink& sink) : m_sink(&sink), m_out(m_own) {
        m_own.room(pieceSize + 4096);
    }
    // Writes into text and hands nothing on: the caller takes the text whole.
    explicit JsonWriter(JsonText& text) : m_out(text) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    JsonWriter& open(char c) {
        char* at = comma(m_out.room(2));
        *at++ = c;
        m_out.setEnd(at);
        m_first = true;
        return *this;
    }
    JsonWriter& close(char c) {
        *m_out.room(1) = c;
        m_out.setEnd(m_out.end() + 1);
        m_first = false;
        if (m_out.size() >= pieceSize) flush();
        return *this;
    }
    // Keys are our own ASCII names, given as literals.
    template <std::size_t N>
    JsonWriter& key(const char (&k)[N]) {
        char* at = comma(m_out.room(N + 3));
        *at++ = '"';
        std::memcpy(at, k, N - 1);
        at += N - 1;
        *at++ = '"';
        *at++ = ':';
        m_out.setEnd(at);
        m_first = true;  // the value follows without a comma
        return *this;
    }
    JsonWriter& text(std::string_view utf8) {
        // At most six characters for one: a control character as \u00XX.
        char* at = comma(m_out.room(utf8.size() * 6 + 3));
        *at++ = '"';
        for (char ch : utf8) {
            unsigned char c = static_cast<unsigned char>(ch);
            if (c == '"' || c == '\\') {
                *at++ = '\\';
                *at++ = ch;
            } else if (c < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                std::memcpy(at, "\\u00", 4);
                at[4] = hex[c >> 4];
                at[5] = hex[c & 15];
                at += 6;
            } else {
                *at++ = ch;
            }
        }
        *at++ = '"';
        m_out.setEnd(at);
        return *this;
    }
    JsonWriter& gbkText(std::string_view gbk) {
        // ASCII reads the same in GBK and UTF-8: no conversion for codes and our own names.
        bool ascii = std::all_of(gbk.begin(), gbk.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        return ascii ? text(gbk) : text(gbkToUtf8Lossy(gbk));
    }
    JsonWriter& null() { return word("null"); }
    JsonWriter& boolean(bool v) { return v ? word("true") : word("false"); }
    // Integers as integers, floats as the float they are, doubles with every digit; a value
    // that is not finite has no JSON number and is written as null.
    template <typename T>
    JsonWriter& number(T v) {
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
        if constexpr (std::is_floating_point_v<T>)
            if (!std::isfinite(v)) return word("null");
        char* at = comma(m_out.room(numberTextRoom + 1));
        if constexpr (std::is_floating_point_v<T>) {
            at = writeJsonNumber(at, v);
        } else if constexpr (std::is_signed_v<T>) {
            at = writeInteger(at, static_cast<long long>(v));
        } else {
            at = writeInteger(at, static_cast<unsigned long long>(v));
        }
        m_out.setEnd(at);
        return *this;
    }
    JsonWriter& stamp(const DateStamp& s) {
        char* at = comma(m_out.room(numberTextRoom + 3));
        *at++ = '"';
        at = writeStamp(at, s);
        *at++ = '"';
        m_out.setEnd(at);
        return *this;
    }
    template <std::size_t N, typename T>
    JsonWriter& field(const char (&k)[N], T v) {
        return key(k).number(v);
    }
    // A figure kept per side: [long, short, total]. By value: the records are packed.
    template <std::size_t N, typename T>
    JsonWriter& sides(const char (&k)[N], T l, T s, T t) {
        key(k).open('[');
        number(l).number(s).number(t);
        return close(']');
    }
    // Values another writer wrote (a comma-separated run of them), as the next values here:
    // handed to the sink as they are, after what this writer holds.
    JsonWriter& values(std::string_view run) {
        if (run.empty()) return *this;
        m_out.setEnd(comma(m_out.room(1)));
        if (!m_sink) {
            m_out.append(run);
            return *this;
        }
        flush();
        if (!m_failed && !(*m_sink)(run)) m_failed = true;
        return *this;
    }
    bool failed() const { return m_failed; }
    // Hands what is left to the sink; false when any piece could not be written.
    bool drain() {
        flush();
        return !m_failed;
    }
    // Ends the document with a newline and hands the rest to the sink; false when any piece
    // could not be written.
    bool finish() {
        m_out.append("\n");
        flush();
        return !m_failed;
    }

private:
    // The comma before a value that follows another, written at `at`; returns the end.
    char* comma(char* at) {
        if (!m_first) *at++ = ',';
        m_first = false;
        return at;
    }
    template <std::size_t N>
    JsonWriter& word(const char (&w)[N]) {
        char* at = comma(m_out.room(N));
        std::memcpy(at, w, N - 1);
        m_out.setEnd(at + N - 1);
        return *this;
    }
    void flush() {
        if (!m_sink) return;  // the caller takes the text whole
        // After a failure nothing more goes out: a later piece must not follow a lost one.
        if (!m_failed && m_out.size() && !(*m_sink)(m_out.view())) m_failed = true;
        m_out.clear();
    }

    const TextSink* m_sink = nullptr;
    JsonText m_own;
    JsonText& m_out;
    bool m_first = true;
    bool m_failed = false;
};

void writeJob(JsonWriter& j, const EvalJob& k) {
    j.open('{');
    j.field("formulaId", k.formulaId).field("market", k.market);
    j.key("code").gbkText(fieldText(k.code));
    j.field("type", k.type)
        .field("number", k.number)
        .field("keyMask", k.keyMask)
        .field("paramCount", k.paramCount);
    j.key("params").open('[');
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
#define SIDES(f) sides(#f, r.f[0], r.f[1], r.f[2])
    j.open('{');
    j.ONE(formulaId).ONE(market);
    j.key("code").gbkText(fieldText(r.code));
    j.key("name").gbkText(fieldText(r.name));
    j.ONE(firstDate).ONE(lastDate).ONE(calendarDays).ONE(barCount).ONE(priceChange);
    j.ONE(priceChangePct).ONE(signalCount).ONE(initialCapital).SIDES(turnover).ONE(finalCapital);
    j.SIDES(maxPositionValue).ONE(maxDrawdownPct).ONE(maxDrawdown);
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
    for (int i = 0; i < boundedParamCount(e); ++i) {
        ParamRange p = e.params[i];
        j.open('{');
        j.key("name").gbkText(fieldText(p.name));
        j.field("value", p.value).field("minimum", p.minimum).field("maximum", p.maximum);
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
    return "unknown";
}

void writeNotice(JsonWriter& j, const RunNotice& n) {
    j.open('{');
    j.key("kind").text(noticeKindName(n.kind));
    j.field("market", n.job.market);
    j.key("code").gbkText(fieldText(n.job.code));
    j.key("item");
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
    const CombinationItem* item = doc.combination ? itemOfJob(*doc.combination, job) : nullptr;
    if (item)
        j.number(static_cast<long long>(item - doc.combination->items->data()));
    else
        j.null();
}

void writeCombination(JsonWriter& j, const BacktestDocument& doc) {
    j.key("combination");
    if (!doc.combination || !doc.combination->items) {
        j.null();
        return;
    }
    j.open('{');
    j.key("name").gbkText(fieldText(doc.entry->shortName));
    j.key("items").open('[');
    for (const CombinationItem& it : *doc.combination->items) {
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
    j.field("ignoredSignals",
            ignored == results.ignoredMap.end() ? std::size_t{0} : ignored->second);
    j.key("signals").open('[');
    if (auto it = results.signalMap.find(key); it != results.signalMap.end())
        for (const TradeSignal& s : it->second) writeSignal(j, s);
    j.close(']');
    j.close('}');
}

// `count` items written in order as values of j: item i by writeItem(writer, i). The items are
// independent, so pieces of a few items each are written to texts by worker threads while this
// thread hands the finished pieces to the sink in order: the document is the same text whatever
// the number of threads. The pieces live in a ring of texts that are reused, so the memory held
// stays a few pieces per thread, and the sink (a file's writes, mostly the kernel's work) runs
// while the next pieces are being written. False when the sink failed.
template <typename WriteItem>
bool writeInPieces(JsonWriter& j, std::size_t count, std::size_t itemsPerPiece, unsigned threads,
                   const WriteItem& writeItem) {
    const std::size_t pieces = (count + itemsPerPiece - 1) / itemsPerPiece;
    auto writePiece = [&](JsonText& text, std::size_t piece) {
        text.clear();
        JsonWriter part(text);
        std::size_t end = std::min(count, (piece + 1) * itemsPerPiece);
        for (std::size_t i = piece * itemsPerPiece; i < end; ++i) writeItem(part, i);
    };
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    if (threads == 1 || pieces <= 1) {
        JsonText text;
        for (std::size_t p = 0; p < pieces && !j.failed(); ++p) {
            writePiece(text, p);
            j.values(text.view());
        }
        return j.drain();
    }

    // Piece p is written into slot p % ring once the piece `ring` places before it has been
    // handed on.
    struct Slot {
        JsonText text;
        bool ready = false;
    };
    const std::size_t ring = 2 * std::size_t{threads};
    std::vector<Slot> slots(ring);
    std::mutex lock;
    std::condition_variable written, handed;
    std::size_t nextPiece = 0;  // the next piece a worker takes
    std::size_t handedOn = 0;   // the pieces handed to the sink so far
    bool stop = false;
    auto work = [&] {
        std::unique_lock<std::mutex> held(lock);
        while (!stop && nextPiece < pieces) {
            std::size_t p = nextPiece++;
            handed.wait(held, [&] { return stop || p < handedOn + ring; });
            if (stop) return;
            Slot& slot = slots[p % ring];
            held.unlock();
            writePiece(slot.text, p);
            held.lock();
            slot.ready = true;
            written.notify_one();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads && t < pieces; ++t) workers.emplace_back(work);
    bool ok = true;
    for (std::size_t p = 0; p < pieces && ok; ++p) {
        Slot& slot = slots[p % ring];
        {
            std::unique_lock<std::mutex> held(lock);
            written.wait(held, [&] { return slot.ready; });
        }
        j.values(slot.text.view());
        ok = !j.failed();
        std::lock_guard<std::mutex> held(lock);
        slot.ready = false;
        ++handedOn;
        if (!ok) stop = true;
        handed.notify_all();
    }
    for (std::thread& w : workers) w.join();
    return ok && j.drain();
}

// Every stored job, in the store's order.
bool writeJobs(JsonWriter& j, const BacktestDocument& doc, unsigned threads) {
    std::vector<StoredJob> jobs;
    jobs.reserve(doc.results->resultMap.size());
    for (const auto& stored : doc.results->resultMap) jobs.push_back(&stored);
    return writeInPieces(j, jobs.size(), 4, threads, [&](JsonWriter& part, std::size_t i) {
        writeStoredJob(part, doc, jobs[i]);
    });
}

// Every row of the list, with the cells it printed.
bool writeRows(JsonWriter& j, const BacktestDocument& doc, unsigned threads) {
    std::vector<const RowMap::value_type*> rows;
    rows.reserve(doc.rows->size());
    for (const auto& row : *doc.rows) rows.push_back(&row);
    return writeInPieces(j, rows.size(), 64, threads, [&](JsonWriter& part, std::size_t i) {
        const auto& [key, result] = *rows[i];
        part.open('{');
        part.key("job");
        writeJob(part, key);
        writeItemIndex(part, doc, key);
        // The cells as the list printed and exported them.
        part.key("cells").open('[');
        if (i < doc.list->rows.size())
            for (const std::string& c : doc.list->rows[i]) part.gbkText(c);
        part.close(']');
        part.key("result");
        writeResult(part, result);
        part.close('}');
    });
}

}  // namespace

bool writeBacktestJson(const BacktestDocument& doc, const TextSink& out, unsigned threads) {
    assert(doc.scheme && doc.entry && doc.results && doc.rows && doc.list);
    assert(doc.list->rows.size() == doc.rows->size());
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
    for (const std::string& h : doc.list->headers) j.gbkText(h);
    j.close(']');

    j.key("jobs").open('[');
    if (!writeJobs(j, doc, threads)) return false;
    j.close(']');

    j.key("rows").open('[');
    if (!writeRows(j, doc, threads)) return false;
    j.close(']');
    j.close('}');
    return j.finish();
}

std::string backtestJson(const BacktestDocument& doc) {
    std::string all;
    writeBacktestJson(doc, [&](std::string_view piece) {
        all += piece;
        return true;
    });
    return all;
}

}  // namespace kvt::hostapp
