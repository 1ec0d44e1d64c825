#pragma once
// An include a layer up; a commented one does not count:
// #include "core/run/eval_run.h"

#include "core/engine/eval_job.h"
#include "core/platform/files.h"
#include "core/scheme/scheme_types.h"
