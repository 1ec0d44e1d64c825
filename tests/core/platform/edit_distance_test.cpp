#include "core/platform/edit_distance.h"

#include <gtest/gtest.h>

namespace kvt {
namespace {

TEST(EditDistance, CountsInsertionsDeletionsSubstitutionsAndSwaps) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t edits;
    };
    const Case cases[] = {
        {"", "", 0},
        {"", "MA", 2},
        {"CROSS", "CROSS", 0},
        {"CROS", "CROSS", 1},    // an insertion
        {"CROSSS", "CROSS", 1},  // a deletion
        {"CRISS", "CROSS", 1},   // a substitution
        {"CORSS", "CROSS", 1},   // a swap of neighbours
        {"cross", "CROSS", 5},   // case counts
        {"CA", "ABC", 3},        // a swapped pair is not edited again
        {"MACD", "MA", 2},
        {"net-profti", "net-profit", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editDistance(c.a, c.b), c.edits) << c.a << " / " << c.b;
        EXPECT_EQ(editDistance(c.b, c.a), c.edits) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace kvt
