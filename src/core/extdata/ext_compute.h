#pragma once
// The computation of one definition of extended data: its formula's output line over every
// instrument of its universe, stored as values or, with ranking, as each instrument's rank among
// the instruments that have a value at the same bar; and the ranking rule itself.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/extdata/ext_records.h"
#include "core/extdata/ext_universes.h"

namespace kvt {

// At most this many instruments of a universe take part in a ranking: an instrument's slot is a
// u16, and slots from here on are never ranked, so no rank is credited to another instrument.
inline constexpr int extMaxRankedInstruments = 65000;
// Bars per instrument: the last 500 in mode 0, at most 6000 in modes 1 and 2.
inline constexpr int extRecentBars = 500;
inline constexpr int extMaxBars = 6000;

// One instrument's value at one bar, to be ranked (RankItem).
struct ExtRankItem {
    std::uint16_t slot;  // the instrument's position in the universe list
    std::uint16_t rank;
    float value;
};

// The rank value of the instrument at position i (0-based) of n for a method 0..5: i + 1 for 0
// and 1, 1000·(i + 1) / n for 2 and 3, 10000·(i + 1) / n for 4 and 5 (integer division).
int extRankValue(int method, int i, int n);

// Ranks the items of one date in place: the first 65000 are sorted by value ascending, values
// within 1e-5 of each other counting as equal and keeping their order, then replaced by that
// many items walked from the smallest value up (methods 0, 2, 4) or the largest down (1, 3, 5),
// each with its rank value.
void extRankDate(std::vector<ExtRankItem>& items, int method);

// The bars a ranking computation uses per instrument at most, by universe size: more than 20000
// instruments 500, 12000 1000, 8000 1500, 4000 3000, else 6000.
int extRankingBarCap(std::size_t instruments);

// One instrument of a definition's universe.
struct ExtInstrument {
    std::uint16_t market = 0;
    std::string code;  // at most 22 bytes
    std::string name;  // GBK, at most 44 bytes
};

// The instruments of a definition: its universe's list, or for a custom block the members of
// the block file under userDir with their names from the host (at most 65000). Empty for a
// universe that is not 0..9.
std::vector<ExtInstrument> extInstrumentsOf(const ExtDataDef& def, const ExtUniverses& universes,
                                            const std::string& userDir);

// How a computation is carried out; both write the same files byte for byte. Fast keeps its
// working arrays from one computation to the next and ranks a date by a plain sort of the values
// where no two of them lie within the tolerance and computes the instruments of a block on several
// threads where the library allows it; Reference allocates every array afresh and ranks
// every date by the ranking sort itself (the tests compare the two).
enum class ExtComputeMechanics { Fast, Reference };

// What a computation needs beside its definition.
struct ExtComputeSetup {
    std::string userDir;  // the files go to userDir + "extdata/"
    const ExtUniverses* universes = nullptr;
    CMainCalcInterface* library = nullptr;
    // Taken around the parameter overwrite, Calc and restore when another definition of the
    // same batch uses the same formula (a library that takes parameters with the call needs no
    // lock at all).
    std::mutex* formulaLock = nullptr;
    bool sharedFormula = false;
    // Asked at every instrument, bar, date and stored instrument; true ends the computation.
    std::function<bool()> stopped;
    ExtComputeMechanics mechanics = ExtComputeMechanics::Fast;
    // Threads that compute the instruments with Fast mechanics when the library takes the
    // parameters with the call (0: as the machine and the universe suit, at most 4).
    int threads = 0;
};

enum class ExtComputeOutcome {
    Skipped,   // nothing to compute (empty universe, formula or output line not found)
    Complete,  // both files replaced and the stamp set
    Stopped,   // stopped part-way: the previous files and stamp are left as they were
    Failed,    // the files could not be written, or no calculation object
};

// Computes def (on the caller's thread) and, when it completes, replaces its two files whole and
// stores today's date and time as its last computation; the formula number follows the short
// name. Writes the shared progress values (extProgressText, …) as it goes.
ExtComputeOutcome ComputeDefinition(const ExtComputeSetup& setup, ExtDataDef& def);

}  // namespace kvt
