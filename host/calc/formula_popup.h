#pragma once

#include "host/calc/formula_editor.h"
#include "host/calc/formula_library.h"

namespace kvt::calc {

// Makes the library's PopupDlg show a window with the formula's description, parameters with
// their ranges and current values, usage notes and source. The window belongs to the given
// owner (or stands alone) and is deleted when closed.
void installFormulaPopup(FormulaLibrary& library);
// The same window with a button that opens the formula in the editor, which saves into places.
void installFormulaPopup(FormulaLibrary& library, const FormulaEditorPlaces& places);

}  // namespace kvt::calc
