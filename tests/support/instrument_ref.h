#pragma once
// Instruments as the scheme, the lists and the windows hold them, for tests that name them by
// market and code.

#include <cstdint>

#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/scheme/scheme_types.h"

namespace kvt::test {

// MARKET:CODE without a name.
inline InstrumentRef instrument(std::uint8_t market, const char* code) {
    InstrumentRef r = zeroed<InstrumentRef>();
    r.market = market;
    setFieldText(r.code, code);
    return r;
}

// MARKET:CODE with the name the host gives it (a host must be wired).
inline InstrumentRef namedInstrument(std::uint8_t market, const char* code) {
    InstrumentRef r = instrument(market, code);
    setFieldText(r.name, InstrumentNameOf(market, code));
    return r;
}

}  // namespace kvt::test
