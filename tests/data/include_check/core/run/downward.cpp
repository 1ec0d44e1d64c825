#include <string>

#include "core/contract/bar_record.h"
#include "core/engine/eval_engine.h"
#include "core/extdata/block_list.h"
#include "core/results/result_rows.h"
#include "core/run/eval_run.h"
#include "core/state/global_state.h"
