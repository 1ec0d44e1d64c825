// A data directory built from the input in a fresh temporary directory, loaded on demand and
// whole, and asked for what the plug-in asks the host. The input holds up to four files, each ended
// by a line "~~": instruments.csv, adjustments.csv, day/0/000001.csv and minute/0/000001.csv. The
// user directory made from the data goes into the same temporary directory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/host_server.h"
#include "host/data/market_data.h"
#include "host/data/table_text.h"
#include "host/data/user_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace kvt;
using namespace kvt::hostdata;

void writeFile(const fs::path& path, std::string_view content) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Every bar a request returns is in time order.
void checkOrdered(const std::vector<BarRecord>& bars) {
    for (std::size_t i = 1; i < bars.size(); ++i)
        if (!(bars[i - 1].stamp < bars[i].stamp)) std::abort();
}

void askEverything(const MarketData& data) {
    HostServer server(data);
    const DateStamp open{};
    const DateStamp from = DateStamp::fromDate(20240101), to = DateStamp::fromDate(20241231);
    for (int i = 0; i < data.size() && i < 8; ++i) {
        const Instrument& ins = data.at(i);
        checkOrdered(data.dayBars(i));
        checkOrdered(data.minuteBars(i));
        for (const PeriodInfo& p : periodList())
            for (Adjust a : {Adjust::None, Adjust::Forward, Adjust::Backward}) {
                data.range(i, p.id, a, open, open, 50);
                data.range(i, p.id, a, from, to, -1);
            }
        char code[23] = {};
        ins.code.copy(code, sizeof code);  // a 22-character code fills all but the NUL
        std::vector<BarRecord> bars(64);
        server.data(code, ins.market, period::day, bars.data(), 64, &open, &open, 1, 64);
        std::uint8_t record[instrumentInfoSize] = {};
        server.data(code, ins.market, request::quote, record, quoteRecordSize, nullptr, nullptr, 0,
                    0);
        server.data(code, ins.market, request::instrumentInfo, record, instrumentInfoSize, nullptr,
                    nullptr, 0, 0);
        int index =
            server.data(code, ins.market, request::hostIndex, nullptr, 0, nullptr, nullptr, 0, 0);
        server.data(nullptr, 0, request::instrumentRecord, record, 1, nullptr, nullptr, 0, index);
    }
    std::vector<std::uint8_t> list(2 + instrumentListRecordSize * 64);
    server.data("", 0, request::instrumentList, list.data(), static_cast<std::int16_t>(list.size()),
                nullptr, nullptr, 0, 11);
    std::vector<std::uint8_t> categories(categoryRecordSize * 64);
    for (int category : {10, 31, 32, 101, 102, 103})
        server.data("", 0, request::categoryList, categories.data(), 64, nullptr, nullptr, 0,
                    category);
}

void sameSeries(const MarketData& a, const MarketData& b) {
    if (a.size() != b.size() || a.latestDate() != b.latestDate()) std::abort();
    for (int i = 0; i < a.size() && i < 8; ++i)
        for (const PeriodInfo& p : periodList())
            for (Adjust adjust : {Adjust::None, Adjust::Forward, Adjust::Backward}) {
                auto x = a.series(i, p.id, adjust), y = b.series(i, p.id, adjust);
                if (x->size() != y->size() ||
                    (!x->empty() &&
                     std::memcmp(x->data(), y->data(), x->size() * sizeof(BarRecord))))
                    std::abort();
            }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(bytes), size);
    std::string pattern = (fs::temp_directory_path() / "kvt-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 0;
    const fs::path dir = pattern;
    const char* names[] = {"instruments.csv", "adjustments.csv", "day/0/000001.csv",
                           "minute/0/000001.csv"};
    for (const char* name : names) {
        std::size_t end = input.find("\n~~\n");
        writeFile(dir / name, input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 4);
    }
    {
        // Parsed on demand or at load, the store holds the same bars and says the same things,
        // never with the input's raw bytes where they are not UTF-8.
        MarketData data, whole;
        bool loaded = data.load(dir.string());
        if (whole.load(dir.string(), Loading::Whole) != loaded) std::abort();
        if (loaded) {
            askEverything(data);
            sameSeries(data, whole);
            ensureUserDirectory((dir / "user").string() + "/", data);
        }
        std::vector<LoadMessage> said = data.messages(), wholeSaid = whole.messages();
        if (said.size() != wholeSaid.size()) std::abort();
        for (const LoadMessage& m : said)
            if (!isUtf8(m.text)) std::abort();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
