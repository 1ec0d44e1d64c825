#pragma once
// Compares two lists of lines as sets, reporting both what was expected but is missing and what
// is there but was not expected.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kvt::test {

inline void expectSameLines(const std::vector<std::string>& actual,
                            const std::vector<std::string>& expected, const std::string& what) {
    for (const std::string& e : expected)
        EXPECT_TRUE(std::find(actual.begin(), actual.end(), e) != actual.end())
            << what << ": expected but missing: " << e;
    for (const std::string& a : actual)
        EXPECT_TRUE(std::find(expected.begin(), expected.end(), a) != expected.end())
            << what << ": present but unexpected: " << a;
}

}  // namespace kvt::test
