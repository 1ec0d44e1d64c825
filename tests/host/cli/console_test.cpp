/*
 * Checks how option texts become integers, dates and GBK text, and how a prompter answers on its
 * own. Good values are compared in the test process, while each bad one runs in the child process
 * of a GoogleTest death test, because the console functions exit instead of returning an error.
 */
#include "host/cli/console.h"

#include <gtest/gtest.h>

#include <string>

namespace kvt::hostapp {
namespace {

TEST(Console, ReadsWholeNumbersAndDatesInTheirRanges) {
    struct Case {
        const char* text;
        int lo, hi, expected;
    };
    // Both bounds belong to the range: 0 and 5 pass for 0 to 5. Leading zeros are accepted, so 007
    // gives 7.
    const Case numbers[] = {{"0", 0, 5, 0}, {"5", 0, 5, 5}, {"-3", -5, 5, -3}, {"007", 0, 9, 7}};
    for (const Case& c : numbers)
        EXPECT_EQ(consoleInteger("kvt-test", c.text, "--n", c.lo, c.hi), c.expected) << c.text;
    struct Day {
        const char* text;
        int expected;
    };
    // The result is year * 10000 + month * 100 + day, with or without dashes in the text.
    const Day days[] = {{"2024-02-29", 20240229},
                        {"20240229", 20240229},
                        {"1900-01-01", 19000101},
                        {"21001231", 21001231}};
    for (const Day& d : days) EXPECT_EQ(consoleDate("kvt-test", d.text, "--from"), d.expected);
}

// A mistake in the command ends the process with status 2 and says, after the program's name,
// what was wrong.
TEST(ConsoleDeathTest, RefusesWhatIsNotAValueOfTheOption) {
    struct Case {
        const char* text;
        const char* says;
    };
    const Case numbers[] = {{"", "--n takes a whole number from 1 to 9, not ''"},
                            {"10", "--n takes a whole number from 1 to 9, not '10'"},
                            {"3x", "--n takes a whole number from 1 to 9, not '3x'"},
                            {"99999999999999999999",
                             "--n takes a whole number from 1 to 9, not '99999999999999999999'"}};
    for (const Case& c : numbers)
        EXPECT_EXIT(consoleInteger("kvt-test", c.text, "--n", 1, 9), ::testing::ExitedWithCode(2),
                    std::string("^kvt-test: ") + c.says)
            << c.text;
    // The first text fails on its form, a month of one digit. The other two are well formed but
    // name no accepted day: 2023 is no leap year, and 1899-12-31 is one day too early.
    const Case days[] = {{"2024-2-29", "--to takes a date YYYY-MM-DD or YYYYMMDD, not '2024-2-29'"},
                         {"2023-02-29",
                          "--to takes a day of the calendar from 1900-01-01 to 2100-12-31, and "
                          "2023-02-29 is none"},
                         {"18991231",
                          "--to takes a day of the calendar from 1900-01-01 to 2100-12-31, and "
                          "18991231 is none"}};
    for (const Case& d : days)
        EXPECT_EXIT(consoleDate("kvt-test", d.text, "--to"), ::testing::ExitedWithCode(2),
                    std::string("^kvt-test: ") + d.says)
            << d.text;
    // The four bytes are the UTF-8 form of U+1F600, which GBK lacks.
    EXPECT_EXIT(consoleGbk("kvt-test", "\xF0\x9F\x98\x80", "the name"),
                ::testing::ExitedWithCode(2), "^kvt-test: the name '.*' cannot be written in GBK");
}

// With --yes every question is answered with its first, affirmative button, without reading.
TEST(ConsolePrompter, AnswersYesToEveryQuestionWithYes) {
    ConsolePrompter yes(true);
    EXPECT_EQ(yes.message(nullptr, "", "go on?", mb::okCancel), Button::Ok);
    // The icon bit is combined with the button set and must not change which button is chosen.
    EXPECT_EQ(yes.message(nullptr, "", "go on?", mb::yesNo | mb::iconQuestion), Button::Yes);
    EXPECT_EQ(yes.message(nullptr, "", "done", mb::ok), Button::Ok);
    ConsolePrompter asks(false);
    EXPECT_EQ(asks.message(nullptr, "", "done", mb::ok | mb::iconInformation), Button::Ok);
    // Saying yes cannot supply a path, so a file request gets no answer.
    EXPECT_EQ(yes.chooseFile(nullptr, FileRequest{}), std::nullopt);
}

}  // namespace
}  // namespace kvt::hostapp
