#pragma once
// The catalogue of extended data: 200 numbered definitions, the file "extdata/extdata.info" of
// the user directory that holds the defined ones, the comparisons the manager makes on them and
// the texts its list shows.

#include <array>
#include <string>
#include <string_view>

#include "core/contract/calc_interface.h"
#include "core/contract/host_records.h"
#include "core/extdata/ext_records.h"

namespace kvt {

inline constexpr int extSlotCount = 200;

// Slot i holds the definition numbered i + 1; a slot whose number is 0 or less is empty.
using ExtCatalogue = std::array<ExtDataDef, extSlotCount>;

// Where the files of extended data lie under userDir (which ends with a separator).
std::string extDataFolder(std::string_view userDir);
std::string extCataloguePath(std::string_view userDir);
std::string extIndexPath(std::string_view userDir, int number);  // "extdata_N.idx"
std::string extValuePath(std::string_view userDir, int number);  // "extdata_N.dat"

// A fresh definition for slot number: name "数据N", exact price adjustment on, universe 0,
// ranking off, method and time range mode 0, day period (4), the range dates today.
ExtDataDef newExtDataDef(int number, int today);

// Clears every slot, then reads the file's records (at most 200, whole ones only) in order: a
// record numbered 1..200 replaces its slot, a later one of the same number winning; others are
// skipped. A missing file leaves the catalogue empty.
void ReadCatalogue(std::string_view path, ExtCatalogue& catalogue);

// Replaces the file by the defined slots, in slot order (written beside and renamed over it).
// False when it could not be written; the old file then stays as it was.
bool WriteCatalogue(std::string_view path, const ExtCatalogue& catalogue);

// True when the two records differ in any byte but those of the name (bytes 2 to 65).
bool DefinitionChanged(const ExtDataDef& before, const ExtDataDef& after);

// Finds the definition's formula again by its short name among the formulas of its type and
// stores the number found; true without looking when the short name is empty, false when no
// formula of that name is left.
bool ResolveFormulaByName(CMainCalcInterface& library, ExtDataDef& def);

// The three texts of the manager's list row for slot index: number and name, the description
// (formula, parameters, period, ranking), and the last computation "MM/DD hh:mm". GBK.
struct ExtCatalogueRow {
    std::string numberAndName;
    std::string description;
    std::string lastRefresh;
    bool defined = false;
};
ExtCatalogueRow catalogueRow(int index, const ExtDataDef& def, const PeriodTable& periods);

// The name of the period with id in the host's table; "" when the table has none.
std::string extPeriodName(const PeriodTable& periods, int id);

// Second-based periods (ids 12 and 13, or unit kind 3) are not computed as extended data.
bool extSecondPeriod(const PeriodTable& periods, int id);

}  // namespace kvt
