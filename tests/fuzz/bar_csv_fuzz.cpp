// Bar CSV text of any bytes: the reader must refuse what it cannot read and keep every bar it
// returns sound (finite positive prices, oldest first, one bar per stamp), and say so in UTF-8.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/data/bar_csv.h"
#include "host/data/table_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kvt::hostdata::CsvBars csv = kvt::hostdata::parseBarCsv(text, "fuzz.csv");
    for (std::size_t i = 0; i < csv.bars.size(); ++i) {
        const kvt::BarRecord& b = csv.bars[i];
        float open = b.open, high = b.high, low = b.low, close = b.close;
        float volume = b.volume, amount = b.amount;
        bool sound = std::isfinite(high) && std::isfinite(volume) && std::isfinite(amount) &&
                     low > 0 && low <= open && low <= close && high >= open && high >= close &&
                     volume >= 0 && amount >= 0;
        if (!sound) std::abort();
        if (i > 0 && !(csv.bars[i - 1].stamp < b.stamp)) std::abort();
    }
    // What the reader says never repeats bytes that are not UTF-8.
    for (const auto* said : {&csv.problems, &csv.notices})
        for (const std::string& m : *said)
            if (!kvt::hostdata::isUtf8(m)) std::abort();
    return 0;
}
