#include "core/extdata/ext_compute.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/extdata/block_list.h"
#include "core/extdata/ext_catalogue.h"
#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/state/global_state.h"

namespace kvt {
namespace {

constexpr double rankTolerance = 0.00001;

bool ascendingMethod(int method) {
    return method % 2 == 0;
}

// The two result files of a definition, written beside their names and put in place together
// only when the computation completes, so that a reader (the terminal's formula engine) sees the
// previous pair whole until then. The value file goes first: a reader that meets a new value file
// with the old index finds their lengths disagree.
class ExtResultFiles {
public:
    bool open(const std::string& userDir, int number) {
        return m_value.open(extValuePath(userDir, number), StreamedFile::Durability::Unsynced) &&
               m_index.open(extIndexPath(userDir, number), StreamedFile::Durability::Unsynced);
    }
    void addPoints(const std::vector<ExtDataPoint>& points) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(points.data());
        m_values.insert(m_values.end(), p, p + points.size() * sizeof(ExtDataPoint));
        if (m_values.size() >= flushBytes) flush();
    }
    void addEntry(std::uint16_t market, std::string_view code, std::size_t count) {
        ExtIndexEntry e;
        std::memset(&e, 0, sizeof e);
        e.market = market;
        setFieldText(e.code, code.substr(0, 22));
        e.count = static_cast<std::uint32_t>(count);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&e);
        m_entries.insert(m_entries.end(), p, p + sizeof e);
    }
    bool commit() {
        flush();
        if (!m_ok || !m_index.write(m_entries.data(), m_entries.size())) return false;
        return m_value.commit() && m_index.commit();
    }

private:
    static constexpr std::size_t flushBytes = std::size_t{1} << 20;
    void flush() {
        if (m_values.empty()) return;
        m_ok = m_ok && m_value.write(m_values.data(), m_values.size());
        m_values.clear();
    }
    StreamedFile m_value, m_index;
    Bytes m_values, m_entries;
    bool m_ok = true;
};

// The calculation object and its line buffers, released on every way out.
class ExtCalc {
public:
    ExtCalc(CMainCalcInterface& library) : m_library(library), m_calc(library.NewOneCalc(1, 0)) {}
    ~ExtCalc() {
        if (!m_calc) return;
        for (float*& b : m_lines) m_calc->DeleteLineBuffer(b);
        m_library.DelOneCalc(m_calc);
    }
    ExtCalc(const ExtCalc&) = delete;
    ExtCalc& operator=(const ExtCalc&) = delete;

    CCalcBase* get() const { return m_calc; }
    // k buffers for n bars, every value (the code elements at 6·n included) the no-value marker.
    // A buffer long enough from an earlier instrument is kept.
    float** lines(int k, int n) {
        std::size_t values = static_cast<std::size_t>(6) * static_cast<std::size_t>(n) + 1;
        for (int i = 0; i < k; ++i) {
            if (m_room[i] < values) {
                m_calc->DeleteLineBuffer(m_lines[i]);
                m_lines[i] = m_calc->NewLineBuffer(n);
                m_room[i] = m_lines[i] ? values : 0;
            }
            if (m_lines[i]) std::memset(m_lines[i], 0xF8, values * sizeof(float));
        }
        return m_lines;
    }

private:
    CMainCalcInterface& m_library;
    CCalcBase* m_calc;
    float* m_lines[maxIndexLines] = {};
    std::size_t m_room[maxIndexLines] = {};
};

// The bars of one instrument as the definition asks for them; empty when the host has none.
std::vector<BarRecord> barsOf(const ExtDataDef& def, const ExtInstrument& ins, bool ranking,
                              std::size_t universeSize) {
    const DateStamp open{};
    DateStamp from = open, to = open;
    if (def.rangeMode == 1) {
        from = DateStamp::fromDate(def.rangeStart);
        to = DateStamp::fromDate(def.rangeEnd);
    }
    int count = host::barCount(ins.code.c_str(), ins.market, def.period, from, to, def.exactAdjust);
    if (count < 1) return {};
    int n;
    if (def.rangeMode == 0) {
        // The host's request counts in 16 bits; the most recent bars are what is kept.
        n = std::min(count, 32767);
    } else {
        n = std::min(count, extMaxBars);
        if (ranking) n = std::min(n, extRankingBarCap(universeSize));
    }
    std::vector<BarRecord> bars(static_cast<std::size_t>(n));
    int got = host::fetchBars(ins.code.c_str(), ins.market, def.period, bars.data(), n, from, to,
                              def.exactAdjust);
    if (got < 1) return {};
    bars.resize(static_cast<std::size_t>(std::min(got, n)));
    if (def.rangeMode == 0 && bars.size() > static_cast<std::size_t>(extRecentBars))
        bars.erase(bars.begin(), bars.end() - extRecentBars);
    return bars;
}

bool excludedAsSt(const ExtInstrument& ins) {
    return ins.name.find("ST") != std::string::npos;
}

std::string formatted(const char* format, int a, int b, const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, format, a, b);
    return head + text;
}

void setProgress(int current, float total) {
    extProgressCurrent.store(current);
    extProgressFraction.store(total > 0 ? static_cast<float>(current) / total : 0.0f);
}

void startProgress(std::size_t total) {
    extProgressTotal.store(static_cast<float>(total));
    extProgressCurrent.store(0);
    extProgressFraction.store(0);
}

}  // namespace

int extRankValue(int method, int i, int n) {
    if (n < 1) n = 1;
    switch (method / 2) {
        case 0:
            return i + 1;
        case 1:
            return 1000 * (i + 1) / n;
        default:
            return 10000 * (i + 1) / n;
    }
}

void extRankDate(std::vector<ExtRankItem>& items, int method) {
    const std::size_t n = std::min<std::size_t>(items.size(), extMaxRankedInstruments);
    items.resize(n);
    // Compared in double: a float cannot hold x + 0.00001 once x is above a few hundred. Values
    // within the tolerance are equal, and the stable sort keeps the earlier instrument first.
    std::stable_sort(items.begin(), items.end(), [](const ExtRankItem& a, const ExtRankItem& b) {
        return static_cast<double>(b.value) - static_cast<double>(a.value) > rankTolerance;
    });
    if (!ascendingMethod(method)) std::reverse(items.begin(), items.end());
    const int count = static_cast<int>(n);
    for (int i = 0; i < count; ++i)
        items[static_cast<std::size_t>(i)].rank =
            static_cast<std::uint16_t>(extRankValue(method, i, count));
}

int extRankingBarCap(std::size_t instruments) {
    if (instruments > 20000) return 500;
    if (instruments > 12000) return 1000;
    if (instruments > 8000) return 1500;
    if (instruments > 4000) return 3000;
    return extMaxBars;
}

std::vector<ExtInstrument> extInstrumentsOf(const ExtDataDef& def, const ExtUniverses& universes,
                                            const std::string& userDir) {
    std::vector<ExtInstrument> out;
    if (def.universe >= extUniverseCount) return out;
    if (def.universe == static_cast<int>(ExtUniverse::CustomBlock)) {
        std::vector<BlockMember> members = readBlockMembers(userDir, fieldText(def.blockStem));
        if (members.size() > static_cast<std::size_t>(extMaxRankedInstruments))
            members.resize(extMaxRankedInstruments);
        out.reserve(members.size());
        for (BlockMember& m : members) {
            ExtInstrument ins;
            ins.market = static_cast<std::uint16_t>(m.market);
            ins.code = std::move(m.code);
            ins.name = InstrumentNameOf(ins.market, ins.code.c_str());
            ins.name.resize(gbkPrefixLength(ins.name, 44));
            out.push_back(std::move(ins));
        }
        return out;
    }
    const std::vector<InstrumentRef>& list = universes.lists[def.universe];
    out.reserve(list.size());
    for (const InstrumentRef& r : list)
        out.push_back({r.market, std::string(fieldText(r.code)), std::string(fieldText(r.name))});
    return out;
}

ExtComputeOutcome ComputeDefinition(const ExtComputeSetup& setup, ExtDataDef& def) {
    auto stopped = [&] { return setup.stopped && setup.stopped(); };
    if (!setup.library || !setup.universes) return ExtComputeOutcome::Skipped;
    CMainCalcInterface& library = *setup.library;
    if (def.universe >= extUniverseCount) return ExtComputeOutcome::Skipped;
    const std::vector<ExtInstrument> instruments =
        extInstrumentsOf(def, *setup.universes, setup.userDir);
    if (instruments.empty()) return ExtComputeOutcome::Skipped;
    if (!ResolveFormulaByName(library, def)) return ExtComputeOutcome::Skipped;
    tag_INDEXINFO* info = library.GetIndexInfo(def.formulaType, def.formulaNumber);
    if (!info) return ExtComputeOutcome::Skipped;
    const int lineCount = std::min<int>(info->lineCount, maxIndexLines);
    if (def.outputLine < 0 || def.outputLine >= lineCount) return ExtComputeOutcome::Skipped;

    ensureDirectory(extDataFolder(setup.userDir));
    ExtResultFiles files;
    if (!files.open(setup.userDir, def.number)) return ExtComputeOutcome::Failed;
    ExtCalc calc(library);
    if (!calc.get()) return ExtComputeOutcome::Failed;

    const bool ranking = def.ranking != 0;
    const int lines = std::max(lineCount, info->type == formulaExpert ? 4 : 0);
    const std::uint32_t flags = info->flags;
    const bool byCall = (flags & indexFlagParamsByCall) != 0;
    const int slot = std::min<int>(def.period, periodSlots - 1);
    float params[maxIndexParams];
    std::memcpy(params, reinterpret_cast<const char*>(&def) + offsetof(ExtDataDef, params),
                sizeof params);

    std::map<std::int64_t, std::vector<ExtRankItem>> dates;
    std::vector<ExtDataPoint> points;
    const std::size_t total = instruments.size();
    startProgress(total);
    for (std::size_t i = 0; i < total && !stopped(); ++i) {
        const ExtInstrument& ins = instruments[i];
        if (def.excludeSt && excludedAsSt(ins)) continue;
        if (def.excludeNotTrading && !host::tradesNow(ins.code.c_str(), ins.market)) continue;
        extProgressText.set(formatted(gbk("正在计算(%d/%d) ").c_str(), static_cast<int>(i) + 1,
                                      static_cast<int>(total), ins.name));
        setProgress(static_cast<int>(i), static_cast<float>(total));
        // Beyond the 65000th instrument there is no slot to rank it by.
        if (ranking && i >= static_cast<std::size_t>(extMaxRankedInstruments)) continue;
        std::vector<BarRecord> bars = barsOf(def, ins, ranking, total);
        if (bars.empty()) continue;
        const int n = static_cast<int>(bars.size());
        int taken = calc.get()->SetData(ins.code.c_str(), ins.market, def.period, bars.data(), n,
                                        def.exactAdjust, 0);
        if (taken < 1) continue;
        float** buffers = calc.lines(lines, n);
        std::int32_t rc;
        if (byCall) {
            CalcJobParams given;
            given.count = maxIndexParams;
            std::copy(params, params + maxIndexParams, given.values);
            rc = calc.get()->Calc(info->type, static_cast<std::int16_t>(info->number), buffers,
                                  flags & indexFlagBarwise, &given, 0);
        } else {
            std::unique_lock<std::mutex> lock;
            if (setup.sharedFormula && setup.formulaLock)
                lock = std::unique_lock<std::mutex>(*setup.formulaLock);
            float saved[maxIndexParams];
            for (int k = 0; k < maxIndexParams; ++k) {
                saved[k] = paramSlot(*info, k, slot);
                setParamSlot(*info, k, slot, params[k]);
            }
            rc = calc.get()->Calc(info->type, static_cast<std::int16_t>(info->number), buffers,
                                  flags & indexFlagBarwise, nullptr, 0);
            for (int k = 0; k < maxIndexParams; ++k) setParamSlot(*info, k, slot, saved[k]);
        }
        if (rc == -1) continue;
        const float* line = buffers[def.outputLine];
        if (!line) continue;
        const int used = std::min(n, taken);
        if (!ranking) {
            points.clear();
            for (int b = 0; b < used; ++b) {
                if (isInvalidValue(line[b])) continue;
                const DateStamp& s = bars[static_cast<std::size_t>(b)].stamp;
                points.push_back({static_cast<std::uint32_t>(s.yyyymmdd()),
                                  static_cast<std::uint32_t>(s.hhmmss()), line[b]});
            }
            if (stopped()) break;
            if (points.empty()) continue;
            files.addPoints(points);
            files.addEntry(ins.market, ins.code, points.size());
        } else {
            for (int b = 0; b < used; ++b) {
                if (isInvalidValue(line[b])) continue;
                const DateStamp& s = bars[static_cast<std::size_t>(b)].stamp;
                std::int64_t key = static_cast<std::int64_t>(s.yyyymmdd()) * 1000000 + s.hhmmss();
                dates[key].push_back({static_cast<std::uint16_t>(i), 0, line[b]});
            }
        }
    }

    if (ranking && !stopped()) {
        // Every ranked instrument's points, keyed "market#code" and ordered byte-wise.
        std::map<std::string, std::vector<ExtDataPoint>> byInstrument;
        std::vector<std::string> keys(std::min(total, std::size_t{extMaxRankedInstruments}));
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = std::to_string(instruments[i].market) + "#" + instruments[i].code;
        startProgress(dates.size());
        int ordinal = 0;
        const int dateCount = static_cast<int>(dates.size());
        for (auto& [key, items] : dates) {
            if (stopped()) break;
            ++ordinal;
            const int date = static_cast<int>(key / 1000000);
            const int time = static_cast<int>(key % 1000000);
            char text[128];
            std::snprintf(text, sizeof text, gbk("正在排名(%d/%d) %ld").c_str(), ordinal, dateCount,
                          static_cast<long>(date));
            extProgressText.set(text);
            extRankDate(items, def.rankMethod);
            for (const ExtRankItem& item : items)
                byInstrument[keys[item.slot]].push_back({static_cast<std::uint32_t>(date),
                                                         static_cast<std::uint32_t>(time),
                                                         static_cast<float>(item.rank)});
            setProgress(ordinal - 1, static_cast<float>(dateCount));
        }
        startProgress(byInstrument.size());
        ordinal = 0;
        const int stored = static_cast<int>(byInstrument.size());
        for (auto& [key, list] : byInstrument) {
            if (stopped()) break;
            ++ordinal;
            std::size_t hash = key.find('#');
            std::uint16_t market = static_cast<std::uint16_t>(std::stoi(key.substr(0, hash)));
            std::string code = key.substr(hash + 1, 22);
            extProgressText.set(formatted(gbk("正在存盘(%d/%d) ").c_str(), ordinal, stored,
                                          InstrumentNameOf(market, code.c_str())));
            files.addEntry(market, code, list.size());
            files.addPoints(list);
            setProgress(ordinal - 1, static_cast<float>(stored));
        }
    }

    if (stopped()) return ExtComputeOutcome::Stopped;
    if (!files.commit()) return ExtComputeOutcome::Failed;
    LocalTime now = localNow();
    def.lastDate = now.yyyymmdd();
    def.lastTime = now.hhmmss();
    return ExtComputeOutcome::Complete;
}

}  // namespace kvt
