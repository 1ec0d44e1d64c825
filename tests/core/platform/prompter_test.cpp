/*
 * Checks the message box wrapper against a scripted prompter, then the clock that tests can fix.
 */
#include "core/platform/prompter.h"

#include <gtest/gtest.h>

#include "core/platform/clock.h"

namespace kvt {

TEST(ShowMessage, AppendsLineBreakUnderCaptionKvtW) {
    auto script = std::make_shared<ScriptedPrompter>();
    ScopedPrompter scope(script);
    script->answer(Button::Cancel);
    // The text already ends in CR LF and still gains another, so the break is appended without
    // looking at what is there.
    EXPECT_EQ(ShowMessage(nullptr, "text\r\n", mb::okCancel | mb::iconQuestion), Button::Cancel);
    // Unscripted: the first button of the box.
    EXPECT_EQ(ShowMessage(nullptr, "q", mb::yesNo), Button::Yes);
    ASSERT_EQ(script->shown.size(), 2u);
    EXPECT_EQ(script->shown[0].caption, "KvtW");
    EXPECT_EQ(script->shown[0].text, "text\r\n\r\n");
    EXPECT_EQ(script->shown[0].flags, mb::okCancel | mb::iconQuestion);
    EXPECT_FALSE(prompter().chooseFile(nullptr, FileRequest{}));
}

TEST(Clock, TestsCanFixNow) {
    LocalTime t;
    t.year = 2024;
    t.month = 2;
    t.day = 29;
    t.hour = 9;
    t.minute = 30;
    setClockForTesting(t);
    EXPECT_EQ(localNow().yyyymmdd(), 20240229);
    EXPECT_EQ(localNow().hhmmss(), 93000);
    // Clearing the fixed time keeps 2024-02-29 from leaking into later tests of the same process.
    setClockForTesting(std::nullopt);
    EXPECT_GT(localNow().year, 2000);
}

}  // namespace kvt
