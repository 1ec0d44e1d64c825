#pragma once
// The JSON text writer of kvt-backtest's documents (the run's document, its analysis, the
// walk-forward and Monte Carlo documents): a growing buffer filled through a pointer, a writer
// that puts commas, keys, texts and numbers into it and hands it to a sink piece by piece, and
// writePiecesInOrder, which writes independent pieces on worker threads and hands them on in
// their order. Numbers are the texts of number_text.h.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/contract/bar_record.h"
#include "host/cli/number_text.h"

namespace kvt::hostapp {

// Where a document goes, piece by piece in order; false when a piece could not be written.
using TextSink = std::function<bool(std::string_view)>;

// A writer with a sink hands it pieces of about this size.
inline constexpr std::size_t jsonPieceSize = 64 * 1024;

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
    void grow(std::size_t n);

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

class JsonWriter {
public:
    // Hands the text to the sink piece by piece.
    explicit JsonWriter(const TextSink& sink) : m_sink(&sink), m_out(m_own) {
        m_own.room(jsonPieceSize + 4096);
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
        if (m_out.size() >= jsonPieceSize) flush();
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
    // A UTF-8 text, with '"', '\\' and control characters escaped.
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
    // A GBK text as UTF-8.
    JsonWriter& gbkText(std::string_view gbk);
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
    JsonWriter& values(std::string_view run);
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
    void flush();

    const TextSink* m_sink = nullptr;
    JsonText m_own;
    JsonText& m_out;
    bool m_first = true;
    bool m_failed = false;
};

// Where the pieces of a run of `items` items begin, then `items`: an item joins the piece being
// filled until the texts of its items are thought to take `target` characters, so that a piece
// is worth a thread's hand-over whether its items are short or long. textSize(i) is about the
// text of item i.
template <typename Size>
std::vector<std::size_t> pieceBounds(std::size_t items, std::size_t target, Size textSize) {
    std::vector<std::size_t> bounds;
    std::size_t filled = target;
    for (std::size_t i = 0; i < items; ++i) {
        if (filled >= target) {
            bounds.push_back(i);
            filled = 0;
        }
        filled += textSize(i);
    }
    bounds.push_back(items);
    return bounds;
}

// `pieces` pieces written in order as values of j: piece p by writePiece(text, p) into an empty
// text. The pieces are written by `threads` threads at once (0: as many as the machine has, at
// most eight) while this thread hands the finished ones to j in order, so the text is the same
// for any number. The pieces live in a ring of texts that are reused: the memory held stays a
// few pieces per thread, and the sink (a file's writes, mostly the kernel's work) runs while the
// next pieces are being written. before(p), when given, is called on this thread just before
// piece p is handed to j, to write into j what goes between two runs of pieces. False when the
// sink failed; no piece is written after that.
bool writePiecesInOrder(JsonWriter& j, std::size_t pieces, unsigned threads,
                        const std::function<void(JsonText& text, std::size_t piece)>& writePiece,
                        const std::function<void(std::size_t piece)>& before = {});

}  // namespace kvt::hostapp
