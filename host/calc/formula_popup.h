#pragma once

#include "host/calc/formula_library.h"

namespace kvt::calc {

// Makes the library's PopupDlg show a window with the formula's description, parameters with
// their ranges and current values, usage notes and source. The window belongs to the given
// owner (or stands alone) and is deleted when closed.
void installFormulaPopup(FormulaLibrary& library);

}  // namespace kvt::calc
