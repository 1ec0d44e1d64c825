#pragma once

namespace kvt::test {

// A packed record's field by value: test macros bind references, which a packed field's
// address may not carry.
template <typename T>
T val(T v) {
    return v;
}

}  // namespace kvt::test
