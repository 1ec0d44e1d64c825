#include <QString>
#include <cstdio>

#include "core/gizmo/gizmo.h"
#include "host/data/bar_csv.h"
