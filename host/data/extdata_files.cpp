#include "host/data/extdata_files.h"

#include <sys/stat.h>

#include <cstring>

#include "core/extdata/ext_catalogue.h"
#include "core/extdata/ext_records.h"
#include "core/platform/files.h"

namespace kvt::hostdata {
namespace {

bool statOf(const std::string& gbkPath, long long& time, long long& size) {
    auto p = fsPath(gbkPath);
    struct stat st {};
    if (!p || ::stat(p->c_str(), &st) != 0) return false;
    time = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    size = static_cast<long long>(st.st_size);
    return true;
}

}  // namespace

std::shared_ptr<const ExtDataFiles::Loaded> ExtDataFiles::load(int number) {
    if (number < 1 || number > extSlotCount) return nullptr;
    const std::string idx = extIndexPath(m_userDir, number), dat = extValuePath(m_userDir, number);
    Stamp stamp;
    if (!statOf(idx, stamp.indexTime, stamp.indexSize) ||
        !statOf(dat, stamp.valueTime, stamp.valueSize))
        return nullptr;
    std::lock_guard lock(m_lock);
    Cached& cached = m_cache[number];
    if (cached.loaded && cached.stamp == stamp) return cached.loaded;
    auto index = readWholeFile(idx);
    auto values = readWholeFile(dat);
    auto loaded = std::make_shared<Loaded>();
    std::size_t total = 0;
    bool plausible = index && values && index->size() % sizeof(ExtIndexEntry) == 0 &&
                     values->size() % sizeof(ExtDataPoint) == 0;
    for (std::size_t at = 0; plausible && at < index->size(); at += sizeof(ExtIndexEntry)) {
        ExtIndexEntry e;
        std::memcpy(&e, index->data() + at, sizeof e);
        std::size_t len = strnlen(e.code, sizeof e.code);
        if (len == sizeof e.code) {
            plausible = false;
            break;
        }
        const int market = e.market;
        const std::size_t count = e.count;
        loaded->entries[{market, std::string(e.code, len)}] = {total, count};
        total += count;
    }
    // The counts must account for the value file exactly: a pair caught between its two
    // renames, or a damaged one, gives nothing until it agrees again.
    if (!plausible || total * sizeof(ExtDataPoint) != values->size()) {
        cached = {stamp, std::make_shared<Loaded>()};
        return cached.loaded;
    }
    loaded->values = std::move(*values);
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
    s.owner = std::move(loaded);
    return s;
}

bool ExtDataFiles::latest(int number, int market, std::string_view code, float& value, int& date) {
    ExtDataSeries s = series(number, market, code);
    if (s.count == 0) return false;
    ExtDataPoint p;
    std::memcpy(&p, s.points + (s.count - 1) * sizeof p, sizeof p);
    value = p.value;
    date = static_cast<int>(p.date);
    return true;
}

}  // namespace kvt::hostdata
