#pragma once
// One unit of engine work: an instrument, a formula entry and a parameter set. Also the key of
// the result maps.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kvt {

#pragma pack(push, 1)
struct EvalJob {
    std::uint32_t formulaId;
    std::uint16_t market;
    char code[23];
    std::uint8_t type;     // 0, 1, 2; 10 composite
    std::int32_t number;   // for type 10 the composite index
    std::uint8_t keyMask;  // always 0 in jobs; search keys set bits to ignore fields
    std::int16_t paramCount;
    float params[16];
    std::int16_t conditionLineA;
    std::int16_t conditionOp;
    std::int16_t conditionLineB;
    float conditionConstant;
    char name[45];
};
#pragma pack(pop)

static_assert(sizeof(EvalJob) == 156);
static_assert(offsetof(EvalJob, code) == 6);
static_assert(offsetof(EvalJob, type) == 29);
static_assert(offsetof(EvalJob, number) == 30);
static_assert(offsetof(EvalJob, keyMask) == 34);
static_assert(offsetof(EvalJob, paramCount) == 35);
static_assert(offsetof(EvalJob, params) == 37);
static_assert(offsetof(EvalJob, conditionLineA) == 101);
static_assert(offsetof(EvalJob, conditionConstant) == 107);
static_assert(offsetof(EvalJob, name) == 111);
static_assert(std::is_trivially_copyable_v<EvalJob>);

// Key mask bits: a field is compared only when neither key carries its bit.
namespace keymask {
inline constexpr std::uint8_t formulaId = 0x01;
inline constexpr std::uint8_t market = 0x02;
inline constexpr std::uint8_t code = 0x04;
inline constexpr std::uint8_t type = 0x08;
inline constexpr std::uint8_t number = 0x10;
inline constexpr std::uint8_t params = 0x20;
}  // namespace keymask

}  // namespace kvt
