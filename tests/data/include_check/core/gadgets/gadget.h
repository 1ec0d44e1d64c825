#pragma once

#include "core/platform/files.h"
