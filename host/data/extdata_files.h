#pragma once
// The terminal's side of EXTDATA_USER and of the chart's extended data: the result files of the
// extended data refresh in the user directory, read as a pair by one reader (readExtDataPair);
// for formulas read when one first asks for a definition and read again whenever a refresh has
// replaced them. Its service is what the formula library is given.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/contract/ext_data_service.h"

namespace kvt::hostdata {

// How the two files of a definition agree.
enum class ExtDataPairState {
    NoIndex,   // the index file is missing or cannot be read
    NoValues,  // the value file is missing or cannot be read
    Whole,     // every entry's points are in the value file, and nothing else is
    // Written in place and stopped part-way, as the entries and then their points are written:
    // every entry's points are there but the last entry's, which run past the end of the value
    // file, or the last record of either file is cut. Each instrument has the points there are.
    CutShort,
    // Anything else: points missing before the last entry, points beyond the entries (what a
    // pair caught between its two renames shows), an instrument entered twice or a code without
    // its NUL. Nothing is read from it.
    Disagree,
};

// The two files of one definition as read together.
struct ExtDataPair {
    ExtDataPairState state = ExtDataPairState::NoIndex;
    // The value file's whole points (12 bytes each). A value that is the no-value marker or not
    // finite reads as NaN, which every reader takes as no value.
    std::vector<std::uint8_t> values;
    // market and code → first point and the number of points the value file holds for it (less
    // than the entry's count for the cut last entry); empty unless Whole or CutShort.
    std::map<std::pair<int, std::string>, std::pair<std::size_t, std::size_t>> entries;
};

// Reads definition number's pair (1..200; any other number has no index). userDir: GBK text
// ending with a separator.
ExtDataPair readExtDataPair(const std::string& userDir, int number);

class ExtDataFiles {
public:
    // userDir: GBK text ending with a separator.
    explicit ExtDataFiles(std::string userDir) : m_userDir(std::move(userDir)) {}

    // The points of definition number (1..200) for an instrument; empty unless the pair is whole
    // (a formula computes on whole pairs only: one being replaced, or cut short, gives nothing
    // until it agrees again), or when it holds nothing for the instrument. Thread-safe.
    ExtDataSeries series(int number, int market, std::string_view code);

    // The latest point's value of an instrument, if it has one (the instrument list's column).
    bool latest(int number, int market, std::string_view code, float& value, int& date);

    // A service for the formula library; the files object must outlive it.
    ExtDataService service() {
        return [this](int number, int market, std::string_view code) {
            return series(number, market, code);
        };
    }

private:
    using Loaded = ExtDataPair;
    struct Stamp {
        long long indexTime = 0, valueTime = 0;
        long long indexSize = -1, valueSize = -1;
        bool operator==(const Stamp&) const = default;
    };
    struct Cached {
        Stamp stamp;
        std::shared_ptr<const Loaded> loaded;
    };
    std::shared_ptr<const Loaded> load(int number);

    std::string m_userDir;
    std::mutex m_lock;
    std::map<int, Cached> m_cache;
};

}  // namespace kvt::hostdata
