#pragma once
// The settings report: a plain text of every setting of the scheme about to be evaluated, as the
// report page shows it before a start.

#include <string>

#include "core/contract/calc_interface.h"
#include "core/contract/host_records.h"
#include "core/scheme/scheme_record.h"
#include "core/scheme/scheme_rules.h"
#include "core/setup/formula_choice.h"

namespace kvt {

struct SettingsReport {
    // The formula test's verdict; the report is built only when it is Valid.
    SelectionCheck check = SelectionCheck::Valid;
    // The chosen technical indicator is missing from the library: nothing was built either.
    bool indicatorMissing = false;
    std::string text;  // GBK, lines ending in "\r\n"
    bool built() const { return check == SelectionCheck::Valid && !indicatorMissing; }
};

// The message shown when the chosen indicator is missing (GBK); the formula page is shown then.
std::string indicatorMissingText();

// The report of choice and scheme (whose blocks the pages have stored), after the formula test
// of the evaluation start. Line names come from the library's record of an indicator, the
// reference instrument's name from the host.
SettingsReport buildSettingsReport(const FormulaChoice& choice, const SchemeRecord& scheme,
                                   const PeriodTable& periods, CMainCalcInterface* library);

}  // namespace kvt
