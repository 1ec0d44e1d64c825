#pragma once

namespace kvt {

// What a run evaluates: the formula entries on the scheme's instruments (single), one composite
// formula on them, or the items of a combination, each with its own formula, settings and
// instrument.
enum class RunMode { Single, Composite, Combination };

}  // namespace kvt
