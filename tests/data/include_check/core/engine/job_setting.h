#include "core/engine/composite_path.h"
#include "core/engine/job_context.h"
