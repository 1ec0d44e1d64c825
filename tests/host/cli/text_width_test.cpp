#include "host/cli/text_width.h"

#include <gtest/gtest.h>

namespace kvt::hostapp {
namespace {

// Names padded after, figures before, by display width: "平安" is four columns wide, as wide as
// "name"; the short last line keeps no trailing spaces and cells beyond the headers are dropped.
TEST(TextColumns, AlignsNamesLeftAndFiguresRightByDisplayWidth) {
    const std::vector<std::vector<std::string>> lines = {
        {"name", "profit", "code"},
        {"平安", "1.5", "000001"},
        {"ab", "-12.25", "x", "extra"},
        {"c"},
    };
    EXPECT_EQ(columnsText(lines, [](std::size_t i) { return i != 1; }),
              "name  profit  code\n"
              "平安     1.5  000001\n"
              "ab    -12.25  x\n"
              "c\n");
    EXPECT_EQ(columnsText({}, [](std::size_t) { return true; }), "");
}

}  // namespace
}  // namespace kvt::hostapp
