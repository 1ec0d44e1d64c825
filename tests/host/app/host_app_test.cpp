// The terminal's own pieces under the offscreen platform: the picker in both modes, the chart
// as the plug-in's services drive it, and the plug-in loaded through the terminal's loader,
// answered by the terminal's data.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <cstring>

#include "core/platform/gbk.h"
#include "host/app/candle_view.h"
#include "host/app/host_services.h"
#include "host/app/instrument_picker.h"
#include "host/app/low_memory.h"
#include "host/app/main_window.h"
#include "host/app/plugin_loader.h"
#include "host/calc/formula_library.h"
#include "host/data/host_server.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace kvt::hostapp {
namespace {

// Runs the terminal's widgets offscreen against one set of sample market data, loaded once before
// the first test and freed after the last. Each test builds its own picker, window or server and
// gives it that shared data or, where the case needs other content, a set of its own. Requests
// enter through the server's service and dialog calls, through the loaded plug-in or through the
// widgets themselves; results are read back from filled buffers, the message panel, the list and
// the chart. The installed handlers refer to local objects of the test, which must outlive the
// calls.
class HostApp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data = new hostdata::MarketData;
        data->load(KVT_SAMPLE_DIR);
    }
    static void TearDownTestSuite() { delete data; }
    // Qt needs its application object before a widget can exist; as a member it is obtained before
    // each test body starts.
    QApplication& app = test::testApplication();
    static hostdata::MarketData* data;
};
hostdata::MarketData* HostApp::data = nullptr;

}  // namespace

// Each step clears the previous filter, with an empty search or -1, so that its count depends on
// one filter alone.
TEST_F(HostApp, PickerFiltersAndFillsRecordsWithinTheBuffer) {
    InstrumentPicker picker(*data, false);
    picker.setSearch("模拟股份0");
    EXPECT_EQ(picker.visibleCount(), 9);  // 模拟股份01 .. 09
    picker.setSearch("");
    picker.setMarketFilter(30);
    EXPECT_EQ(picker.visibleCount(), 3);
    picker.setMarketFilter(-1);
    picker.setKindFilter(static_cast<int>(hostdata::InstrumentKind::Bond));
    EXPECT_EQ(picker.visibleCount(), 2);
    picker.setKindFilter(-1);
    picker.setSearch("6000");
    picker.selectVisibleRow(0);
    picker.selectVisibleRow(1);
    std::vector<int> chosen = picker.chosen();
    ASSERT_EQ(chosen.size(), 2u);
    std::uint8_t buffer[50];
    // Capacity on the way in, bytes written on the way out. A record takes 25 bytes, so 50 hold
    // both chosen instruments.
    std::int32_t bytes = 50;
    EXPECT_EQ(InstrumentPicker::fillRecords(*data, chosen, buffer, &bytes), 1);
    EXPECT_EQ(bytes, 50);
    std::uint16_t market;
    // The second record starts at byte 25: two bytes of market, then the code as a terminated
    // string at 27. The offset is odd, so the value is copied out rather than read through a
    // 16-bit pointer.
    std::memcpy(&market, buffer + 25, 2);
    EXPECT_EQ(market, 1);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer + 27), "600008");
    bytes = 25;  // room for one: only one is written
    EXPECT_EQ(InstrumentPicker::fillRecords(*data, chosen, buffer, &bytes), 1);
    EXPECT_EQ(bytes, 25);
    // Ten bytes hold no whole record: the answer is 0, not a success with nothing written.
    bytes = 10;
    EXPECT_EQ(InstrumentPicker::fillRecords(*data, chosen, buffer, &bytes), 0);
}

TEST_F(HostApp, SinglePickerKeepsOneSelection) {
    InstrumentPicker picker(*data, true);
    picker.selectVisibleRow(0);
    picker.selectVisibleRow(3);
    // In single mode the second selection replaces the first. No filter is set, so visible row 3
    // is also index 3 in the data.
    ASSERT_EQ(picker.chosen().size(), 1u);
    EXPECT_EQ(picker.chosen()[0], 3);
}

TEST_F(HostApp, PickerDialogThroughTheHostCallback) {
    hostdata::HostServer server(*data);
    server.pickInstruments = [&](void* buffer, std::int32_t* bytes, bool single) {
        InstrumentPicker picker(*data, single);
        // exec() blocks in an event loop of its own, so the user's part is queued first and runs
        // once that loop turns. accept() then ends the loop; without it the test would hang in
        // exec().
        QTimer::singleShot(0, &picker, [&] {
            picker.setSearch("399300");
            picker.selectVisibleRow(0);
            picker.accept();
        });
        // A cancelled dialog answers 0 and leaves the caller's buffer as it was.
        if (picker.exec() != QDialog::Accepted) return 0;
        return InstrumentPicker::fillRecords(*data, picker.chosen(), buffer, bytes);
    };
    std::uint8_t record[25] = {};
    std::int32_t bytes = 25;
    // Dialog 10 reaches the handler above, and its result and byte count come back through the
    // server to the caller.
    EXPECT_EQ(server.dialog(10, record, &bytes, 1), 1);
    EXPECT_EQ(bytes, 25);
    EXPECT_STREQ(reinterpret_cast<char*>(record + 2), "399300");
    EXPECT_EQ(server.dialog(11, record, &bytes, 1), 0);  // only the picker exists
}

// The order matters: the library and an active server must exist before the plug-in starts,
// because start() receives the library's handle and the server's static callbacks. Stopping and
// unloading come before the server is withdrawn.
TEST_F(HostApp, PluginRunsThroughTheTerminalsLoader) {
    test::TempDir user;
    LowObject<calc::FormulaLibrary> library;
    // The object may fail to get its low address, and everything below dereferences it, so the
    // test stops here on null.
    ASSERT_NE(library.get(), nullptr);
    EXPECT_GT(library.handle(), 0);  // below 2 GiB: the handle keeps its value
    // The handle is the address as an integer; widening it back to pointer size must give the same
    // object, which fails if upper bits were cut off.
    EXPECT_EQ(reinterpret_cast<calc::FormulaLibrary*>(static_cast<std::intptr_t>(library.handle())),
              library.get());
    library->load(KVT_FORMULAS_DIR);
    hostdata::HostServer server(*data);
    // The callbacks handed to start() are plain functions without an object argument, so the
    // server that answers them is set here beforehand.
    hostdata::HostServer::activate(&server);
    PluginLoader plugin;
    // A failed load gives false and a readable reason, and the same loader can still load the real
    // plug-in afterwards.
    EXPECT_FALSE(plugin.load("/nonexistent/libkvteval.so"));
    EXPECT_NE(plugin.error().find("cannot load"), std::string::npos);
    ASSERT_TRUE(plugin.load(KVT_PLUGIN_PATH)) << plugin.error();
    ASSERT_TRUE(
        plugin.start("/tmp/", user.path(), "", library.handle(), hostdata::HostServer::dataCallback,
                     hostdata::HostServer::serviceCallback, hostdata::HostServer::dialogCallback));
    // The name is passed in GBK, not in this file's UTF-8, so it is converted on the way.
    EXPECT_EQ(plugin.func(1, "600001", gbk("模拟股份17"), 12), 1);
    EXPECT_EQ(plugin.func(0, "", "", 11), 1);
    EXPECT_EQ(plugin.func(0, "", "", 13), 1);
    EXPECT_EQ(plugin.func(0, "", "", 14), 0);
    std::uint32_t size = 0;
    EXPECT_EQ(plugin.dataQuery(1, 20001, &size), 1);
    int visible = 0;
    // The plug-in's windows belong to this process's QApplication and show up among its top-level
    // widgets. The calls with 12, 11 and 13 answered 1 and 14 answered 0, which agrees with three
    // visible windows; each true adds 1 to the sum.
    for (QWidget* w : QApplication::topLevelWidgets()) visible += w->isVisible();
    EXPECT_EQ(visible, 3);
    plugin.stop();
    plugin.unload();
    // The server is a local object, so the static callbacks must let go of it before it is
    // destroyed.
    hostdata::HostServer::activate(nullptr);
}

TEST_F(HostApp, UnattendedMessagesGoToThePanelAndStderrNotToABox) {
    // Without data a screenshot run once stopped at a box no one could close. Any modal window
    // that still opens is closed after a generous deadline and fails the test.
    hostdata::MarketData none;
    // The callback stands for the plug-in and answers 0 to any tool, which produces the third
    // case's message.
    MainWindow window(none, [](unsigned, int) { return 0; });
    window.setAttention(MainWindow::Attention::Unattended);
    bool boxOpened = false;
    // No event loop runs here unless a modal box starts one inside act(). The timer can therefore
    // fire only in that case; it then closes the box so that act() returns and the check on
    // boxOpened fails instead of the test hanging.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            boxOpened = true;
            modal->close();
        }
    });
    guard.start(5000);
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* line;  // the message's last line in the panel (UTF-8)
    };
    // The alert has two lines of text, and the last panel row must hold the second one alone: a
    // message is split at its line breaks, one row for each line.
    const Case cases[] = {
        {"alert",
         [&] {
             window.alert(QString::fromUtf8("数据目录 /x 中没有品种表。\n格式见文档。"),
                          QMessageBox::Critical);
         },
         "格式见文档。"},
        {"tool 12 without a selection", [&] { window.findChild<QAction*>("tool12")->trigger(); },
         "请先在列表中选择一个品种。"},
        {"a tool the plug-in does not open",
         [&] { window.findChild<QAction*>("tool11")->trigger(); },
         "插件没有打开该工具(插件未加载?)。"},
    };
    auto* messages = window.findChild<QListWidget*>("messages");
    ASSERT_NE(messages, nullptr);
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        c.act();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(boxOpened) << c.name;
        ASSERT_GT(messages->count(), 0) << c.name;
        // Rows below a message's first are indented, so the text is trimmed before it is compared.
        EXPECT_EQ(messages->item(messages->count() - 1)->text().trimmed().toStdString(), c.line)
            << c.name;
        // The same line must also reach stderr, where a run without a user can be followed.
        EXPECT_NE(err.find(c.line), std::string::npos) << c.name << ": " << err;
    }
}

TEST_F(HostApp, LoaderMessagesReachThePanelAsFilesAreParsed) {
    // The list's quotes parse the daily files when the window is made; a minute file is parsed
    // when a run first asks for it, later, and its message follows in the panel.
    test::TempDir dir;
    dir.write("instruments.csv",
              "market,code,name,kind,multiplier,tick,decimals\n0,000001,a,stock,1,0.01,2\n"
              "0,000002,b,stock,1,0.01,2\n");
    dir.write("day/0/000001.csv", "date,close\n2024-01-02,4\nbad,1\n2024-01-03,5\n");
    dir.write("minute/0/000001.csv", "datetime,close\n2024-01-02 09:31,x\n");
    hostdata::MarketData own;
    ASSERT_TRUE(own.load(dir.path()));
    MainWindow window(own, [](unsigned, int) { return 0; });
    window.showLoaderMessages();
    auto* messages = window.findChild<QListWidget*>("messages");
    ASSERT_NE(messages, nullptr);
    auto panel = [&] {
        std::vector<std::string> lines;
        for (int i = 0; i < messages->count(); ++i)
            lines.push_back(messages->item(i)->text().toStdString());
        return lines;
    };
    // Hints come before problems. Each group has a heading with its count, followed by its
    // messages indented by two spaces.
    std::vector<std::string> expected = {
        "数据提示 (1)", "  " + dir.path() + "day/0/000002.csv: 没有日线数据, 品种 000002",
        "数据问题 (1)", "  " + dir.path() + "day/0/000001.csv:3: 'bad' 不是日期"};
    EXPECT_EQ(panel(), expected);
    auto* table = window.findChild<QTableWidget*>("instruments");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->item(0, 3)->text().toStdString(), "5.00");
    EXPECT_EQ(table->item(0, 4)->text().toStdString(), "25.00%");  // 4 to 5
    // Index 0 is 000001. Asking for its minute bars parses the file, whose only row has a close
    // that is no number.
    own.minuteBars(0);
    window.showLoaderMessages();
    // The new group is appended with a count of its own; the earlier rows stay and are not counted
    // again.
    expected.push_back("数据问题 (1)");
    expected.push_back("  " + dir.path() + "minute/0/000001.csv:2: close 'x' 不是数字");
    EXPECT_EQ(panel(), expected);
    window.showLoaderMessages();  // nothing new: nothing added
    EXPECT_EQ(panel(), expected);
}

TEST_F(HostApp, ChartShowsWhatTheResultsWindowAsksFor) {
    // The results window's chart button sends service 12, its indicator button service 15 with
    // the formula's locator, after writing the row's parameters into the library's record.
    calc::FormulaLibrary library;
    library.load(KVT_FORMULAS_DIR);
    MainWindow window(*data, [](unsigned, int) { return 0; });
    // Several steps below are refused on purpose; unattended, their messages cannot stop the test
    // at a box.
    window.setAttention(MainWindow::Attention::Unattended);
    window.setFormulaLibrary(&library);
    hostdata::HostServer server(*data);
    HostServices services(*data, window);
    services.install(server);
    // The text travels with its length in bytes, as service 15 gets it from the results window.
    auto command = [&](const char* code, int market, const std::string& text) {
        server.service(code, market, text.data(), static_cast<std::int64_t>(text.size()), 15, 0, 0);
    };
    auto show = [&](const char* code, int market) {
        server.service(code, market, nullptr, -1, 12, 0, 0);
    };
    // The expected bar count comes straight from the data, for daily bars with forward adjustment,
    // which are the settings a new window starts with.
    auto dayBars = [&](int market, const char* code) {
        return data
            ->series(data->find(market, code), hostdata::period::day, hostdata::Adjust::Forward)
            ->size();
    };
    auto status = [&] { return window.statusBar()->currentMessage().toStdString(); };
    auto title = [&] {
        const auto& overlay = window.chart().overlay();
        return overlay ? overlay->title : std::string("(none)");
    };
    // This points at the library's own record, so a parameter changed through it is seen by
    // overlays computed later.
    tag_INDEXINFO* ma = library.GetIndexInfo(0, const_cast<char*>("MA"));
    ASSERT_NE(ma, nullptr);
    struct Step {
        const char* what;
        std::function<void()> act;
        int market;
        const char* code;    // the instrument selected and charted after the step
        std::string title;   // of the overlay, "(none)" without one
        std::string status;  // the status line begins with it
    };
    // The steps share one window and build on each other: a refused step must leave the instrument
    // and overlay of the step before. An empty code with market -1 names no instrument and keeps
    // the selected one. Removing the overlay also forgets its formula, or the last step would draw
    // it again on 000001.
    const Step steps[] = {
        {"chart button", [&] { show("600001", 1); }, 1, "600001", "(none)", ""},
        {"indicator button", [&] { command("600001", 1, "SHOWFORMULA:zb_MACD"); }, 1, "600001",
         "MACD(12,26,9)", "图表叠加 MACD(12,26,9)"},
        {"patched MA on another instrument",
         [&] {
             // Slot 0 of the daily parameters becomes 7, so the title reads MA(7,10,20,60). The
             // record keeps the value for the steps that follow.
             setParamSlot(*ma, 0, hostdata::period::day, 7);
             command("000008", 0, "SHOWFORMULA:zb_MA");
         },
         0, "000008", "MA(7,10,20,60)", "图表叠加 MA(7,10,20,60)"},
        {"a new instrument keeps the formula", [&] { show("000015", 0); }, 0, "000015",
         "MA(7,10,20,60)", "图表叠加 MA(7,10,20,60)"},
        {"an unknown formula leaves the chart", [&] { command("", -1, "SHOWFORMULA:zb_NOPE"); }, 0,
         "000015", "MA(7,10,20,60)", "公式库中没有公式 zb_NOPE"},
        {"a condition formula is refused", [&] { command("", -1, "SHOWFORMULA:tj_MAGOLD"); }, 0,
         "000015", "MA(7,10,20,60)", "无法执行终端命令 SHOWFORMULA:tj_MAGOLD: 不认识的公式类别"},
        {"an unknown instrument", [&] { command("999999", 0, "SHOWFORMULA:zb_MACD"); }, 0, "000015",
         "MA(7,10,20,60)", "数据中没有品种 999999"},
        {"another command as before", [&] { command("", -1, "OPEN_NEWS"); }, 0, "000015",
         "MA(7,10,20,60)", "终端命令: OPEN_NEWS"},
        {"an expert's signals", [&] { command("600001", 1, "SHOWFORMULA:exp_MAEXP"); }, 1, "600001",
         "MAEXP(5,30)", "图表叠加 MAEXP(5,30)"},
        {"removed from the chart",
         [&] { window.chart().findChild<QAction*>("removeOverlay")->trigger(); }, 1, "600001",
         "(none)", ""},
        {"and not back on the next instrument", [&] { show("000001", 0); }, 0, "000001", "(none)",
         ""},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(window.selectedInstrument(), data->find(s.market, s.code)) << s.what;
        EXPECT_EQ(window.chart().bars().size(), dayBars(s.market, s.code)) << s.what;
        EXPECT_EQ(title(), s.title) << s.what;
        // rfind with position 0 tests for a prefix only, so an empty expected status accepts any
        // text.
        EXPECT_EQ(status().rfind(s.status, 0), 0u) << s.what << ": " << status();
        if (const auto& overlay = window.chart().overlay()) {
            // One value for each bar, otherwise the line would be drawn shifted against the
            // candles.
            for (const OverlayLine& l : overlay->lines)
                EXPECT_EQ(l.values.size(), window.chart().bars().size()) << s.what << " " << l.name;
            // Only the expert formula marks signals on the bars, and only MACD takes a pane of its
            // own; the averages share the price scale.
            EXPECT_EQ(overlay->markers.empty(), s.title != "MAEXP(5,30)") << s.what;
            EXPECT_EQ(overlay->hasPane(), s.title.rfind("MACD", 0) == 0) << s.what;
        }
    }
}

}  // namespace kvt::hostapp
