#pragma once
// The formula tree's four icons, painted in code.

#include <QIcon>

#include "core/setup/formula_tree.h"

namespace kvt {

// The icon of a tree image at 16 logical pixels: a closed and an open folder, a formula with
// the icon flag (a small chart) and any other formula (a sheet of formula text).
QIcon formulaTreeIcon(TreeImage image);

}  // namespace kvt
