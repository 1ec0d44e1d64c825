/*
 * Adds to and removes from an instrument list, comparing records by market and code through
 * ordered sets of keys that own their text, so the keys stay valid while the list's records move.
 */
#include "core/setup/instrument_list.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "core/platform/fixed_text.h"

namespace kvt {
namespace {

// The identity of an instrument, ordered, so that thousands of picked instruments are checked
// against thousands held without comparing every pair.
using InstrumentKey = std::pair<int, std::string>;

InstrumentKey keyOf(const InstrumentRef& r) {
    return {r.market, std::string(fieldText(r.code))};
}

std::set<InstrumentKey> keysOf(const std::vector<InstrumentRef>& list) {
    std::set<InstrumentKey> keys;
    for (const InstrumentRef& r : list) keys.insert(keyOf(r));
    return keys;
}

}  // namespace

std::vector<int> appendNewInstruments(std::vector<InstrumentRef>& list,
                                      const std::vector<InstrumentRef>& picked) {
    std::set<InstrumentKey> held = keysOf(list);
    std::vector<int> appended;
    for (const InstrumentRef& r : picked) {
        // The insert both tests and records the key, so a repeat within picked fails too: a list
        // of A, B with picks B, C, C gains one C and returns {2}.
        if (!held.insert(keyOf(r)).second) continue;
        appended.push_back(static_cast<int>(list.size()));
        list.push_back(r);
    }
    return appended;
}

void removeInstruments(std::vector<InstrumentRef>& list, const std::vector<InstrumentRef>& chosen) {
    const std::set<InstrumentKey> gone = keysOf(chosen);
    // Survivors keep their order but close up, so positions obtained earlier may no longer fit.
    std::erase_if(list, [&](const InstrumentRef& r) { return gone.count(keyOf(r)) != 0; });
}

}  // namespace kvt
