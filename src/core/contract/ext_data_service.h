#pragma once
// The host's extended data service, through which its formula library answers EXTDATA_USER(N):
// the points stored for definition N and one instrument by the extended data refresh. The host
// reads its result files; the library only matches the points to the bars it computes over.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace kvt {

// The points of one instrument: `count` packed 12-byte records (u32 date yyyymmdd, u32 time
// hhmmss, f32 value) at `points`, in ascending date and time, kept alive by `owner`. Empty when
// the definition or the instrument has none.
struct ExtDataSeries {
    std::shared_ptr<const void> owner;
    const std::uint8_t* points = nullptr;
    std::size_t count = 0;
};

inline constexpr std::size_t extDataPointBytes = 12;

// Called on the calculating threads, several at once.
using ExtDataService = std::function<ExtDataSeries(int number, int market, std::string_view code)>;

}  // namespace kvt
