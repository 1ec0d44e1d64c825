// Loads libkvteval.so as the host does and calls its exports in the host's order. Every test
// runs in its own process, so each starts from a freshly loaded plug-in.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace {

// The callbacks below receive this by pointer and never read it, so nothing here depends on how
// the seven bytes are laid out.
struct DateStamp7 {
    unsigned char bytes[7];
};

using DataFn = std::int32_t (*)(const char*, std::uint16_t, std::uint16_t, void*, std::int16_t,
                                const DateStamp7*, const DateStamp7*, std::uint8_t, std::int32_t);
using ServiceFn = std::int32_t (*)(const char*, std::int32_t, const void*, std::int64_t,
                                   std::uint16_t, std::uint16_t, std::int32_t);
using DialogFn = std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t, void*, std::int32_t*,
                                  std::int32_t);

using InitFn = std::int32_t (*)(const char*, const char*, const char*, std::int32_t);
using RegisterFn = void (*)(DataFn, ServiceFn, DialogFn);
using FuncFn = std::int32_t (*)(std::uint16_t, const char*, const char*, std::uint32_t);
using DataQueryFn = std::int32_t (*)(std::int32_t, std::int32_t, void*, void*, void*,
                                     std::uint32_t*);
using UninitFn = void (*)();

// Has exactly the parameter list of DataFn, since the plug-in calls it through that type. It
// leaves the buffer untouched and answers 0 to every request, so these tests run without market
// data.
std::int32_t hostData(const char*, std::uint16_t, std::uint16_t, void*, std::int16_t,
                      const DateStamp7*, const DateStamp7*, std::uint8_t, std::int32_t) {
    return 0;
}
int serviceCalls = 0;
std::int32_t hostService(const char*, std::int32_t, const void*, std::int64_t, std::uint16_t,
                         std::uint16_t, std::int32_t) {
    ++serviceCalls;
    return 1;
}
std::int32_t hostDialog(std::int32_t, std::int32_t, std::int32_t, void*, std::int32_t*,
                        std::int32_t) {
    return 0;
}

// Resolves the five exports at run time, so a test reaches the plug-in through function pointers
// alone. QApplication is a member: it exists before SetUp loads the library and is destroyed after
// TearDown has closed it.
class Plugin : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here, where dlerror can explain it, and not at
        // the first call. RTLD_LOCAL keeps the plug-in's symbols out of the lookup for libraries
        // loaded later.
        handle = dlopen(KVT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        init = reinterpret_cast<InitFn>(dlsym(handle, "KvtEval_Init"));
        registerCallBack = reinterpret_cast<RegisterFn>(dlsym(handle, "KvtEval_RegisterCallBack"));
        func = reinterpret_cast<FuncFn>(dlsym(handle, "KvtEval_Func"));
        data = reinterpret_cast<DataQueryFn>(dlsym(handle, "KvtEval_Data"));
        uninit = reinterpret_cast<UninitFn>(dlsym(handle, "KvtEval_Uninit"));
        // dlsym gives null for a name that is not exported, so this one check covers all five. A
        // fatal failure in SetUp keeps the test body from running with a null pointer.
        ASSERT_TRUE(init && registerCallBack && func && data && uninit);
    }
    // Runs even when dlopen failed, hence the null check. It only unloads: the tests call uninit
    // themselves while the plug-in's code is still mapped.
    void TearDown() override {
        if (handle) dlclose(handle);
    }

    void start() {
        // Directories of the test's own: runs of the tests side by side never share their files.
        ASSERT_EQ(init(home.path().c_str(), user.path().c_str(), "", 0), 1);
        registerCallBack(hostData, hostService, hostDialog);
    }

    // Compares whole titles and skips hidden windows, so a window that was closed but still exists
    // counts as 0.
    static int visibleWindowsTitled(const QString& title) {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == title && w->isVisible()) ++n;
        return n;
    }

    kvt::test::TempDir home, user;
    // QApplication keeps a reference to argc and uses argv for its whole life, so these three are
    // members declared ahead of app, not locals.
    int argc = 1;
    char arg0[8] = "test";
    char* argv[2] = {arg0, nullptr};
    QApplication app{argc, argv};
    void* handle = nullptr;
    InitFn init = nullptr;
    RegisterFn registerCallBack = nullptr;
    FuncFn func = nullptr;
    DataQueryFn data = nullptr;
    UninitFn uninit = nullptr;
};

// Titles are compared for equality with those the plug-in sets. The explorer's is just the first
// part of its title: " - " and the instrument's name or code follow it.
const QString mainTitle = QString::fromUtf8("程序交易评测系统");
const QString explorerTitle = QString::fromUtf8("探索最佳专家系统");
const QString extDataTitle = QString::fromUtf8("扩展数据管理器");

}  // namespace

// Function 11 is valid and init has succeeded, so the 0 can be put down to the missing
// registerCallBack, which start() would have made.
TEST_F(Plugin, OpensNothingBeforeCallbacksAreRegistered) {
    ASSERT_EQ(init("/tmp/h/", "/tmp/u/", "", 0), 1);
    EXPECT_EQ(func(0, "000001", "", 11), 0);
    EXPECT_EQ(visibleWindowsTitled(mainTitle), 0);
    uninit();
}

TEST_F(Plugin, FunctionElevenTwiceGivesOneWindow) {
    start();
    EXPECT_EQ(func(0, "", "", 11), 1);
    // Kept to compare addresses later: an equal title alone would not show that the second call
    // reused the window.
    QWidget* first = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == mainTitle) first = w;
    ASSERT_NE(first, nullptr);
    first->close();  // closing hides
    EXPECT_EQ(visibleWindowsTitled(mainTitle), 0);
    // Moves the hidden window off centre, so that the position check below cannot pass merely
    // because the window never moved.
    first->move(5, 5);
    EXPECT_EQ(func(0, "", "", 11), 1);
    EXPECT_EQ(visibleWindowsTitled(mainTitle), 1);
    int count = 0;
    // Hidden windows count here too, so a second window is noticed even if it was never shown.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == mainTitle) {
            ++count;
            EXPECT_EQ(w, first);
        }
    EXPECT_EQ(count, 1);
    // Re-centred on half the primary screen.
    QSize screen = QGuiApplication::primaryScreen()->size();
    // QRect::right() is left + width - 1, hence the + 1. With left 100 and width 801, right is 900
    // and the centre (100 + 900 + 1) / 2 = 500. The tolerance of 1 absorbs the halves dropped by
    // integer division.
    QRect frame = first->frameGeometry();
    EXPECT_NEAR((frame.left() + frame.right() + 1) / 2, screen.width() / 2, 1);
    EXPECT_NEAR((frame.top() + frame.bottom() + 1) / 2, screen.height() / 2, 1);
    uninit();
    // Searches by title again and leaves first alone, so the check holds whether uninit hides the
    // window or destroys it.
    EXPECT_EQ(visibleWindowsTitled(mainTitle), 0);
}

TEST_F(Plugin, FunctionElevenShowsTheEvaluationWindowWithItsSixPages) {
    start();
    ASSERT_EQ(func(0, "", "", 11), 1);
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == mainTitle && w->isVisible()) window = w;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->property("controlId").toInt(), 4053);
    QTabBar* tabs = nullptr;
    // Controls are told apart by their controlId property. A widget without it yields 0 from
    // toInt() and so never matches.
    for (QTabBar* t : window->findChildren<QTabBar*>())
        if (t->property("controlId").toInt() == 4000) tabs = t;
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 6);
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("评测公式"));
    EXPECT_EQ(tabs->tabText(5), QString::fromUtf8("设置报告"));
    QPushButton* startButton = nullptr;
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->property("controlId").toInt() == 4005) startButton = b;
    ASSERT_NE(startButton, nullptr);
    EXPECT_EQ(startButton->text(), QString::fromUtf8("开始评测"));
    uninit();
}

TEST_F(Plugin, OpensTheOtherToolsAndRefusesUnknownFunctions) {
    start();
    EXPECT_EQ(func(1, "600000", "name", 12), 1);
    EXPECT_EQ(func(0, "000001", "other", 12), 1);  // same explorer, new instrument
    EXPECT_EQ(visibleWindowsTitled(explorerTitle + QString::fromUtf8(" - other")), 1);
    EXPECT_EQ(func(0, "", "", 13), 1);
    EXPECT_EQ(visibleWindowsTitled(extDataTitle), 1);
    EXPECT_EQ(func(0, "", "", 14), 0);
    EXPECT_EQ(func(0, "", "", 0), 0);
    uninit();
    // Any top-level widget that survives uninit must be hidden; destroyed ones are simply no
    // longer in the list.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
}

// Function 12 while the explorer exists gives that window the new instrument and shows it
// again: the same window, titled with the new instrument's name, never a second one.
TEST_F(Plugin, FunctionTwelveSwitchesTheExplorerToTheNewInstrument) {
    start();
    ASSERT_EQ(func(1, "600000", "FIRST", 12), 1);
    // Found by controlId because its title changes with the instrument.
    QWidget* explorer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->property("controlId").toInt() == 4075) explorer = w;
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(explorer->windowTitle(), explorerTitle + QString::fromUtf8(" - FIRST"));
    explorer->close();  // closing hides
    EXPECT_FALSE(explorer->isVisible());
    ASSERT_EQ(func(0, "000001", "SECOND", 12), 1);
    // Counts hidden windows as well, so an extra explorer cannot go unnoticed.
    int explorers = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->property("controlId").toInt() == 4075) ++explorers;
    EXPECT_EQ(explorers, 1);
    EXPECT_TRUE(explorer->isVisible());
    EXPECT_EQ(explorer->windowTitle(), explorerTitle + QString::fromUtf8(" - SECOND"));
    // A code without a name names the window by its code.
    ASSERT_EQ(func(0, "000002", "", 12), 1);
    EXPECT_EQ(explorer->windowTitle(), explorerTitle + QString::fromUtf8(" - 000002"));
    uninit();
}

TEST_F(Plugin, DataQueryAnswersKnownKindsOnly) {
    start();
    // An arbitrary starting value that makes any write to size visible.
    std::uint32_t size = 123;
    EXPECT_EQ(data(1, 20001, nullptr, nullptr, nullptr, &size), 1);
    EXPECT_EQ(data(2, 20001, nullptr, nullptr, nullptr, &size), 1);
    EXPECT_EQ(size, 123u);  // absent: left as it was
    EXPECT_EQ(data(3, 20001, nullptr, nullptr, nullptr, &size), 0);
    // Kind 1 with a buffer copies a record only when there is one: none before any run.
    unsigned char record[196];
    // A pattern other than zero, so that even a zeroed record copied in would change the first and
    // last bytes checked below.
    std::fill(std::begin(record), std::end(record), static_cast<unsigned char>(0xAB));
    EXPECT_EQ(data(1, 20001, record, nullptr, nullptr, &size), 1);
    EXPECT_EQ(size, 123u);
    EXPECT_EQ(record[0], 0xAB);
    EXPECT_EQ(record[195], 0xAB);
    uninit();
}

// No function is called before uninit, so it has no window to close. The refusal afterwards is the
// same 0 that func gives before registration.
TEST_F(Plugin, UninitWithoutWindowsAndRegisteringTwice) {
    start();
    registerCallBack(hostData, hostService, hostDialog);  // keeps the engine, replaces callbacks
    uninit();
    EXPECT_EQ(func(0, "", "", 11), 0);  // the data callback was cleared
}
