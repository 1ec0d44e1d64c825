#include "core/engine/job_steps.h"

#include "core/engine/simulator.h"
#include "core/engine/tradable_path.h"
#include "core/scheme/scheme_record.h"
