#include "host/cli/json_writer.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/platform/gbk.h"

namespace kvt::hostapp {

void JsonText::grow(std::size_t n) {
    // Pieces of a few items each fill a few hundred kilobytes: room for one at once, so that a
    // piece is not copied over and over while it grows.
    std::size_t capacity = std::max({m_capacity * 2, m_size + n, std::size_t{256 * 1024}});
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_size) std::memcpy(data.get(), m_data.get(), m_size);
    m_data = std::move(data);
    m_capacity = capacity;
}

JsonWriter& JsonWriter::gbkText(std::string_view gbk) {
    // ASCII reads the same in GBK and UTF-8: no conversion for codes and our own names.
    bool ascii = std::all_of(gbk.begin(), gbk.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? text(gbk) : text(gbkToUtf8Lossy(gbk));
}

JsonWriter& JsonWriter::values(std::string_view run) {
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

void JsonWriter::flush() {
    if (!m_sink) return;  // the caller takes the text whole
    // After a failure nothing more goes out: a later piece must not follow a lost one.
    if (!m_failed && m_out.size() && !(*m_sink)(m_out.view())) m_failed = true;
    m_out.clear();
}

bool writePiecesInOrder(JsonWriter& j, std::size_t pieces, unsigned threads,
                        const std::function<void(JsonText& text, std::size_t piece)>& writePiece,
                        const std::function<void(std::size_t piece)>& before) {
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    if (threads == 1 || pieces <= 1) {
        JsonText text;
        for (std::size_t p = 0; p < pieces && !j.failed(); ++p) {
            text.clear();
            writePiece(text, p);
            if (before) before(p);
            j.values(text.view());
        }
        return j.drain();
    }

    // Piece p is written into slot p % ring once the piece `ring` places before it has been
    // handed on. The hand-over goes through atomics that are waited on, without a lock: a worker
    // that finished a piece wakes the calling thread only, and the calling thread wakes the
    // workers only when one waits for a slot.
    struct Slot {
        JsonText text;
        std::atomic<bool> ready{false};
    };
    const std::size_t ring = 2 * std::size_t{threads};
    std::vector<Slot> slots(ring);
    std::atomic<std::size_t> nextPiece{0};  // the next piece a worker takes
    std::atomic<std::size_t> handedOn{0};   // the pieces handed to the sink so far
    std::atomic<bool> stop{false};
    auto work = [&] {
        for (;;) {
            const std::size_t p = nextPiece.fetch_add(1, std::memory_order_relaxed);
            if (p >= pieces) return;
            for (std::size_t h = handedOn.load(std::memory_order_acquire); p >= h + ring;
                 h = handedOn.load(std::memory_order_acquire)) {
                if (stop.load(std::memory_order_acquire)) return;
                handedOn.wait(h, std::memory_order_acquire);
            }
            if (stop.load(std::memory_order_acquire)) return;
            Slot& slot = slots[p % ring];
            slot.text.clear();
            writePiece(slot.text, p);
            slot.ready.store(true, std::memory_order_release);
            slot.ready.notify_one();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads && t < pieces; ++t) workers.emplace_back(work);
    bool ok = true;
    for (std::size_t p = 0; p < pieces && ok; ++p) {
        Slot& slot = slots[p % ring];
        slot.ready.wait(false, std::memory_order_acquire);
        if (before) before(p);
        j.values(slot.text.view());
        ok = !j.failed();
        slot.ready.store(false, std::memory_order_relaxed);
        if (!ok) stop.store(true, std::memory_order_release);
        handedOn.store(p + 1, std::memory_order_release);
        handedOn.notify_all();
    }
    for (std::thread& w : workers) w.join();
    return ok && j.drain();
}

}  // namespace kvt::hostapp
