#pragma once
// The terminal's side of EXTDATA_USER: the result files of the extended data refresh in the user
// directory, read when a formula first asks for a definition and read again whenever a refresh
// has replaced them. Its service is what the formula library is given.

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

class ExtDataFiles {
public:
    // userDir: GBK text ending with a separator.
    explicit ExtDataFiles(std::string userDir) : m_userDir(std::move(userDir)) {}

    // The points of definition number (1..200) for an instrument; empty when the files are
    // missing, do not agree with each other (one of a pair being replaced), or hold nothing for
    // the instrument. Thread-safe.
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
    struct Loaded {
        std::vector<std::uint8_t> values;  // the value file
        // market and code → first point and count
        std::map<std::pair<int, std::string>, std::pair<std::size_t, std::size_t>> entries;
    };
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
