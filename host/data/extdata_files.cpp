/*
 * Reads the two result files of an extended data definition, judges whether they fit together, and
 * serves one instrument's points from memory. readExtDataPair turns the index into runs over the
 * value bytes and replaces unusable values with NaN. load compares the files' times and sizes with
 * those of the cached pair and reads again only when they differ; series and latest both go
 * through it. A returned series shares ownership of the pair it points into, so it stays valid
 * after a later reload.
 */
#include "host/data/extdata_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/contract/calc_interface.h"
#include "core/extdata/ext_catalogue.h"
#include "core/extdata/ext_records.h"
#include "core/platform/files.h"

namespace kvt::hostdata {
namespace {

bool statOf(const std::string& gbkPath, long long& time, long long& size) {
    auto p = fsPath(gbkPath);
    struct stat st {};
    if (!p || ::stat(p->c_str(), &st) != 0) return false;
    // Kept in nanoseconds so that two replacements within one second can still differ: 2 s and 5
    // ns give 2000000005.
    time = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    size = static_cast<long long>(st.st_size);
    return true;
}

}  // namespace

ExtDataPair readExtDataPair(const std::string& userDir, int number) {
    ExtDataPair pair;
    if (number < 1 || number > extSlotCount) return pair;
    auto index = readWholeFile(extIndexPath(userDir, number));
    if (!index) return pair;
    auto values = readWholeFile(extValuePath(userDir, number));
    if (!values) {
        pair.state = ExtDataPairState::NoValues;
        return pair;
    }
    const std::size_t entryCount = index->size() / sizeof(ExtIndexEntry);
    const std::size_t pointCount = values->size() / sizeof(ExtDataPoint);
    // A file that ends inside a record is not refused here; the divisions above have already left
    // the partial record out.
    bool cut =
        index->size() % sizeof(ExtIndexEntry) != 0 || values->size() % sizeof(ExtDataPoint) != 0;
    auto disagree = [&] {
        pair.state = ExtDataPairState::Disagree;
        pair.entries.clear();
        return std::move(pair);
    };
    std::size_t total = 0;  // the points of the entries read so far
    for (std::size_t k = 0; k < entryCount; ++k) {
        ExtIndexEntry e;
        std::memcpy(&e, index->data() + k * sizeof e, sizeof e);
        const std::size_t len = strnlen(e.code, sizeof e.code);
        if (len == sizeof e.code) return disagree();
        // Only the last entry may lack points.
        if (total > pointCount || (k + 1 < entryCount && e.count > pointCount - total))
            return disagree();
        // With counts 3 and 4 and 5 points in the file, the second entry starts at 3 and holds 2,
        // and the pair is cut short; with 8 points the check after the loop finds one left over
        // and the pair disagrees.
        const std::size_t held = std::min<std::size_t>(e.count, pointCount - total);
        if (held < e.count) cut = true;
        if (!pair.entries
                 .emplace(std::make_pair(int{e.market}, std::string(e.code, len)),
                          std::make_pair(total, held))
                 .second)
            return disagree();
        total += e.count;
    }
    if (total < pointCount) return disagree();
    pair.state = cut ? ExtDataPairState::CutShort : ExtDataPairState::Whole;
    values->resize(pointCount * sizeof(ExtDataPoint));
    const float none = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t k = 0; k < pointCount; ++k) {
        std::uint8_t* v = values->data() + k * sizeof(ExtDataPoint) + offsetof(ExtDataPoint, value);
        float f;
        std::memcpy(&f, v, sizeof f);
        if (!std::isfinite(f) || isInvalidValue(f)) std::memcpy(v, &none, sizeof none);
    }
    pair.values = std::move(*values);
    return pair;
}

std::shared_ptr<const ExtDataFiles::Loaded> ExtDataFiles::load(int number) {
    if (number < 1 || number > extSlotCount) return nullptr;
    const std::string idx = extIndexPath(m_userDir, number), dat = extValuePath(m_userDir, number);
    Stamp stamp;
    // The stamp is taken before the read: if the files are replaced in between, the cache holds
    // the older stamp and the next call reads again.
    if (!statOf(idx, stamp.indexTime, stamp.indexSize) ||
        !statOf(dat, stamp.valueTime, stamp.valueSize))
        return nullptr;
    // Held across the read as well, so threads asking at the same time do not each read the pair.
    std::lock_guard lock(m_lock);
    Cached& cached = m_cache[number];
    if (cached.loaded && cached.stamp == stamp) return cached.loaded;
    auto loaded = std::make_shared<Loaded>(readExtDataPair(m_userDir, number));
    // Formulas compute on whole pairs only; any other gives nothing until the files change.
    if (loaded->state != ExtDataPairState::Whole) loaded = std::make_shared<Loaded>();
    cached = {stamp, loaded};
    return loaded;
}

ExtDataSeries ExtDataFiles::series(int number, int market, std::string_view code) {
    std::shared_ptr<const Loaded> loaded = load(number);
    if (!loaded) return {};
    auto it = loaded->entries.find({market, std::string(code)});
    if (it == loaded->entries.end() || it->second.second == 0) return {};
    ExtDataSeries s;
    s.points = loaded->values.data() + it->second.first * sizeof(ExtDataPoint);
    s.count = it->second.second;
    // Moved last, since the lines above still reach the points through loaded.
    s.owner = std::move(loaded);
    return s;
}

bool ExtDataFiles::latest(int number, int market, std::string_view code, float& value, int& date) {
    ExtDataSeries s = series(number, market, code);
    if (s.count == 0) return false;
    ExtDataPoint p;
    // The last point in file order counts as the latest; no dates are compared.
    std::memcpy(&p, s.points + (s.count - 1) * sizeof p, sizeof p);
    value = p.value;
    date = static_cast<int>(p.date);
    return true;
}

}  // namespace kvt::hostdata
