#include "core/charts/series.h"
#include "core/engine/result_store.h"
#include "core/results/result_rows.h"
#include "core/run/eval_run.h"
