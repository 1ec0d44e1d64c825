/*
 * Tests a progress window that polls shared global values on a timer and has two modes, one for
 * extended data and one for a background task. The tests play the worker by setting those globals,
 * then call onTick directly and compare the bar, label, title and result; the last test lets the
 * real timer do it. Finishing closes the window with Accepted and cancelling with Rejected.
 * Questions to the user go to a scripted prompter installed before the window opens, so no test
 * waits for a person.
 */
#include "ui/extdata/exdata_progress.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/state/global_state.h"
#include "support/qt_app.h"
#include "ui/controls/control_id.h"
#include "ui/controls/gradient_progress_ctrl.h"
#include "ui/controls/label.h"
#include "ui/controls/qt_text.h"

namespace kvt {
namespace {

QApplication& app() {
    return test::testApplication();
}

// Takes the literal through GBK and back to QString, so expected texts pass the same conversion as
// the values the tests store in the globals.
QString q(const char* utf8) {
    return toQString(gbk(utf8));
}

class ExdataProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        // The progress values and flags are shared by the whole process, so they are reset both
        // before and after each test; a leftover stop flag would close the next window at its
        // first tick.
        resetGlobalState();
    }
    void TearDown() override { resetGlobalState(); }

    // An opened window of the mode, as the modal run opens it but without blocking.
    std::unique_ptr<CExdataProgress> open(ProgressMode mode) {
        auto dlg = std::make_unique<CExdataProgress>();
        // The mode has to be set before the window is shown, because the timer started on opening
        // has a different id in each mode.
        dlg->SetMode(mode);
        dlg->show();
        return dlg;
    }
};

// In both modes the starting position comes from progressFraction, not from the values polled
// later: 0.25 gives 25. The numeric lookups must find the same label and bar objects that the
// accessors return.
TEST_F(ExdataProgressTest, OpensAtTheEnginesPositionWithTheModesTimer) {
    struct Case {
        ProgressMode mode;
        float engineFraction;
        int pos;
        int timerId;
    };
    const std::vector<Case> cases = {
        {ProgressMode::ExtendedData, 0.0f, 0, 16},
        {ProgressMode::BackgroundTask, 0.25f, 25, 32},
    };
    for (const Case& c : cases) {
        progressFraction = c.engineFraction;
        auto dlg = open(c.mode);
        EXPECT_EQ(dlg->bar()->GetPos(), c.pos) << static_cast<int>(c.mode);
        EXPECT_EQ(dlg->timerId(), c.timerId);
        EXPECT_EQ(dlg->windowTitle(), q("计算进度"));
        EXPECT_EQ(findControl<CLabel>(dlg.get(), 4154), dlg->label());
        EXPECT_EQ(findControl<CGradientProgressCtrl>(dlg.get(), 4034), dlg->bar());
        auto* cancel = findControl<QPushButton>(dlg.get(), 4196);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), q("取消"));
    }
}

// The percentage is cut, not rounded: 0.999 shows 99, and 100 appears at 1.0. Closing depends on
// the done flag, which the tick sets back to 0 as it closes the window.
TEST_F(ExdataProgressTest, BackgroundTaskShowsItsValuesAndClosesWithOkWhenDone) {
    struct Case {
        const char* what;
        float fraction;
        const char* text;
        int done;
        int pos;
        bool closed;
    };
    const std::vector<Case> cases = {
        {"running", 0.5f, "正在计算资金曲线", 0, 50, false},
        {"truncates the percentage", 0.999f, "正在计算浮动盈亏", 0, 99, false},
        {"done closes and clears", 1.0f, "完成", 1, 100, true},
    };
    for (const Case& c : cases) {
        auto dlg = open(ProgressMode::BackgroundTask);
        // Written after opening, so what the checks see comes from the tick and not from the
        // opening position.
        bgProgressFraction = c.fraction;
        bgProgressText.set(gbk(c.text));
        bgTaskDone = c.done;
        dlg->onTick();
        EXPECT_EQ(dlg->bar()->GetPos(), c.pos) << c.what;
        EXPECT_EQ(dlg->label()->GetWindowText(), q(c.text)) << c.what;
        EXPECT_EQ(dlg->isVisible(), !c.closed) << c.what;
        EXPECT_EQ(bgTaskDone.load(), 0) << c.what;
        if (c.closed) {
            EXPECT_EQ(dlg->result(), QDialog::Accepted) << c.what;
            EXPECT_EQ(dlg->timerId(), 0) << c.what;
        }
        // The other mode's values are never read.
        EXPECT_EQ(dlg->lastTitle(), "") << c.what;
    }
}

TEST_F(ExdataProgressTest, ExtendedDataShowsItsValuesAndClosesWithOkWhenStopped) {
    auto dlg = open(ProgressMode::ExtendedData);
    extBatchLabel.set(gbk("扩展数据刷新 1/2"));
    extProgressFraction = 0.3f;
    extProgressText.set(gbk("正在计算(3/10) 平安银行"));
    bgTaskDone = 1;  // belongs to the other mode
    dlg->onTick();
    EXPECT_EQ(dlg->windowTitle(), q("扩展数据刷新 1/2"));
    EXPECT_EQ(dlg->bar()->GetPos(), 30);
    EXPECT_EQ(dlg->label()->GetWindowText(), q("正在计算(3/10) 平安银行"));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(bgTaskDone.load(), 1);

    // Ends the batch. Unlike the done flag of the background task, this flag is still 1 after the
    // tick that closes the window.
    extStopFlag = 1;
    dlg->onTick();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // The manager's teardown still needs to see that the batch ended.
    EXPECT_EQ(extStopFlag.load(), 1);
}

// An empty batch label leaves the default title in place. After that the title is written when the
// label differs from lastTitle, which holds GBK bytes and not the text currently on the window.
TEST_F(ExdataProgressTest, TitleFollowsTheBatchLabelOnlyWhenItChanges) {
    auto dlg = open(ProgressMode::ExtendedData);
    dlg->onTick();
    EXPECT_EQ(dlg->windowTitle(), q("计算进度")) << "no batch label yet";

    extBatchLabel.set(gbk("第1批"));
    dlg->onTick();
    EXPECT_EQ(dlg->windowTitle(), q("第1批"));
    EXPECT_EQ(dlg->lastTitle(), gbk("第1批"));

    // The comparison is with the title last taken over, so the same label does not write the
    // title again.
    dlg->setWindowTitle("other");
    dlg->onTick();
    EXPECT_EQ(dlg->windowTitle(), "other");

    extBatchLabel.set(gbk("第2批"));
    dlg->onTick();
    EXPECT_EQ(dlg->windowTitle(), q("第2批"));
}

enum class CancelWay { Button, CloseBox, Escape };

// Cancels in one of the three ways a user can. The close box goes through close(), which the
// window may refuse, and Escape is sent as a key press to the window itself.
void cancelBy(CExdataProgress& dlg, CancelWay way) {
    switch (way) {
        case CancelWay::Button:
            findControl<QPushButton>(&dlg, CExdataProgress::cancelId)->click();
            break;
        case CancelWay::CloseBox:
            dlg.close();
            break;
        case CancelWay::Escape: {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&dlg, &key);
            break;
        }
    }
}

// In extended data mode the button and the close box ask first and Escape has no effect. In
// background task mode all three close at once without a question.
TEST_F(ExdataProgressTest, CancelAsksOnlyForExtendedDataAndClosesWithCancel) {
    const std::string question = gbk("取消扩展数据刷新可能导致该数据异常，是否取消？\r\n\r\n\r\n");
    struct Case {
        const char* what;
        ProgressMode mode;
        CancelWay way;
        std::vector<Button> answers;
        int questions;
        bool closed;
        // Records that the button or the close box was used, not that the window closed: it stays
        // true after the answer No, and it is false for Escape even where Escape closes the
        // window.
        bool fromUser;
    };
    const std::vector<Case> cases = {
        {"button, yes",
         ProgressMode::ExtendedData,
         CancelWay::Button,
         {Button::Yes},
         1,
         true,
         true},
        {"button, no", ProgressMode::ExtendedData, CancelWay::Button, {Button::No}, 1, false, true},
        {"close box, yes",
         ProgressMode::ExtendedData,
         CancelWay::CloseBox,
         {Button::Yes},
         1,
         true,
         true},
        {"close box, no",
         ProgressMode::ExtendedData,
         CancelWay::CloseBox,
         {Button::No},
         1,
         false,
         true},
        {"escape does nothing", ProgressMode::ExtendedData, CancelWay::Escape, {}, 0, false, false},
        {"task button", ProgressMode::BackgroundTask, CancelWay::Button, {}, 0, true, true},
        {"task close box", ProgressMode::BackgroundTask, CancelWay::CloseBox, {}, 0, true, true},
        {"task escape", ProgressMode::BackgroundTask, CancelWay::Escape, {}, 0, true, false},
    };
    for (const Case& c : cases) {
        resetGlobalState();
        auto script = std::make_shared<ScriptedPrompter>();
        // The answers are queued before the window opens. The window is created after the prompter
        // is installed, so it is also destroyed first at the end of each pass.
        for (Button b : c.answers) script->answer(b);
        ScopedPrompter scoped(script);
        auto dlg = open(c.mode);
        cancelBy(*dlg, c.way);
        // Must stop the test on a mismatch, since the checks below read the first recorded
        // question.
        ASSERT_EQ(static_cast<int>(script->shown.size()), c.questions) << c.what;
        if (c.questions > 0) {
            EXPECT_EQ(script->shown[0].caption, "KvtW") << c.what;
            EXPECT_EQ(script->shown[0].text, question) << c.what;
            EXPECT_EQ(script->shown[0].flags, mb::yesNo | mb::iconExclamation) << c.what;
        }
        EXPECT_EQ(dlg->isVisible(), !c.closed) << c.what;
        if (c.closed) {
            EXPECT_EQ(dlg->result(), QDialog::Rejected) << c.what;
        } else {
            // A refused cancel keeps polling.
            EXPECT_NE(dlg->timerId(), 0) << c.what;
        }
        EXPECT_EQ(dlg->cancelFromUser(), c.fromUser) << c.what;
        // Stopping the workers is the owner's part, after the window has closed.
        EXPECT_EQ(extStopFlag.load(), 0) << c.what;
        EXPECT_EQ(bgTaskDone.load(), 0) << c.what;
    }
}

// Ends the batch while its question is open, as a worker can.
class BatchEndsDuringQuestion : public ScriptedPrompter {
public:
    Button message(void* owner, const std::string& caption, const std::string& text,
                   unsigned flags) override {
        // The flag is raised before the scripted answer is returned, so the window already finds
        // the batch ended when it gets the answer.
        extStopFlag = 1;
        return ScriptedPrompter::message(owner, caption, text, flags);
    }
};

// Yes closes with Rejected even though the batch has ended meanwhile. No leaves the window open,
// and the next tick sees the stop flag and closes it with Accepted.
TEST_F(ExdataProgressTest, BatchEndingDuringTheCancelQuestionFollowsTheAnswer) {
    struct Case {
        Button answer;
        // The -1 just marks the No case and is not compared with the window's result.
        int result;
    };
    for (const Case& c : {Case{Button::Yes, QDialog::Rejected}, Case{Button::No, -1}}) {
        resetGlobalState();
        auto script = std::make_shared<BatchEndsDuringQuestion>();
        script->answer(c.answer);
        ScopedPrompter scoped(script);
        auto dlg = open(ProgressMode::ExtendedData);
        cancelBy(*dlg, CancelWay::Button);
        if (c.result == QDialog::Rejected) {
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_EQ(dlg->result(), QDialog::Rejected);
            continue;
        }
        EXPECT_TRUE(dlg->isVisible());
        dlg->onTick();
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
    }
}

// Runs the modal loop for real: exec blocks, the single shot raises the done flag after 300 ms,
// and a later tick of the window's own timer closes it and clears the flag.
TEST_F(ExdataProgressTest, ModalRunEndsThroughItsOwnTimer) {
    CExdataProgress dlg;
    dlg.SetMode(ProgressMode::BackgroundTask);
    bgProgressText.set(gbk("正在计算月度盈亏"));
    // The worker's side: finish a little later; a guard ends a hang as a failure.
    QTimer::singleShot(300, [] { bgTaskDone = 1; });
    // Tied to the dialog as context, so it is dropped with the dialog and its reference cannot
    // dangle. If it does fire, exec returns -5 and the comparison with Accepted fails.
    QTimer::singleShot(20000, &dlg, [&dlg] { dlg.done(-5); });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.label()->GetWindowText(), q("正在计算月度盈亏"));
    EXPECT_EQ(bgTaskDone.load(), 0);
}

}  // namespace
}  // namespace kvt
