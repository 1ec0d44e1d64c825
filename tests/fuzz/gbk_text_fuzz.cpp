// GBK and UTF-8 conversion of arbitrary bytes: a valid text survives the round trip unchanged,
// an invalid one is refused, and the lossy and prefix helpers stay inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/platform/gbk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const kvt::TextConversion utf8 = kvt::gbkToUtf8(bytes);
    if (utf8.ok) {
        const kvt::TextConversion back = kvt::utf8ToGbk(utf8.text);
        if (!back.ok || back.text != bytes) std::abort();
    }
    (void)kvt::utf8ToGbk(bytes);
    (void)kvt::gbkToUtf8Lossy(bytes);
    for (std::size_t n : {std::size_t{0}, size / 2, size}) {
        if (kvt::gbkPrefixLength(bytes, n) > n) std::abort();
    }
    return 0;
}
