#include "core/engine/job_steps.h"
#include "core/engine/ordinary_path.h"
