#include "core/engine/eval_engine.h"

namespace kvt {

CEvalEngin::~CEvalEngin() { Stop(); }

int CEvalEngin::Stop() { return 1; }

}  // namespace kvt
