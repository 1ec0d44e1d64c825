// The terminal's main window as a trader uses it, offscreen: the chart's keys and switches,
// the keyboard wizard, the reload of a changed data directory, an import, and the settings it
// keeps.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QSettings>
#include <QTableWidget>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "host/app/bar_import.h"
#include "host/app/candle_view.h"
#include "host/app/instrument_picker.h"
#include "host/app/keyboard_wizard.h"
#include "host/app/main_window.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace kvt::hostapp {
namespace {

// Drives the main window with real key events and direct calls over a small generated data
// directory, then reads the outcome from the chart, the list and the message panel. The fixture
// writes the directory and loads it afresh for each test, so a test may change files without
// disturbing the others. Expected dates, prices and line numbers follow from the formulas that
// generate the rows. Whatever reaches beyond one window, such as the settings object or the
// application's palette, is set up before the window that uses it.
const char* header = "date,open,high,low,close,volume,amount\n";

// A small directory: two instruments of 300 daily bars each.
void writeDirectory(const test::TempDir& dir) {
    // The two instruments differ in decimals, 2 and 3, so that price texts show whether the
    // instrument's own precision is used.
    dir.write("instruments.csv",
              "market,code,name,kind,multiplier,tick,decimals\n"
              "0,000001,模拟一,stock,1,0.01,2\n1,510300,模拟基金,fund,1,0.001,3\n");
    std::string a = header, b = header;
    for (int d = 0; d < 300; ++d) {
        char row[128];
        // Months of 28 days and years of 336 keep each date valid without a calendar. For d = 298
        // the month is 1 + 10 = 11 and the day 1 + 18 = 19, giving 2023-11-19.
        int y = 2023 + d / 336, m = 1 + d / 28 % 12, day = 1 + d % 28;
        // The close repeats every seven rows, from 10.00 to 10.60, while volume and amount rise by
        // one a row.
        std::snprintf(row, sizeof row, "%04d-%02d-%02d,10,11,9,%.2f,%d,%d\n", y, m, day,
                      10 + d % 7 * 0.1, 1000 + d, 10000 + d);
        a += row;
        std::snprintf(row, sizeof row, "%04d-%02d-%02d,3.1,3.2,3.0,%.3f,%d,%d\n", y, m, day,
                      3.1 + d % 5 * 0.011, 500 + d, 1500 + d);
        b += row;
    }
    dir.write("day/0/000001.csv", a);
    dir.write("day/1/510300.csv", b);
}

void press(QWidget* w, int key, const QString& text = QString()) {
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and its effect can be checked right after the call.
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &e);
}

void touchLater(const std::string& path) {
    auto t = std::filesystem::last_write_time(path);
    // A file rewritten soon after it was loaded may keep the same time stamp; five seconds more
    // make the change visible to a comparison of times.
    std::filesystem::last_write_time(path, t + std::chrono::seconds(5));
}

class TerminalWindow : public ::testing::Test {
protected:
    QApplication& app = test::testApplication();
    test::TempDir dir;
    hostdata::MarketData data;
    // The files must exist before the load, and a failed load ends the test before its body runs.
    void SetUp() override {
        writeDirectory(dir);
        ASSERT_TRUE(data.load(dir.path()));
    }
};

TEST_F(TerminalWindow, ChartKeysZoomScrollAndShowTheBarUnderTheCrossHair) {
    MainWindow window(data, [](unsigned, int) { return 0; });
    window.resize(1000, 700);
    window.show();
    // Showing and laying out happen through events; they are processed here so that the chart has
    // its real size before the visible bars are counted.
    app.processEvents();
    ASSERT_TRUE(window.selectInstrument(1, "510300"));
    CandleView& chart = window.chart();
    ASSERT_EQ(chart.bars().size(), 300u);
    const ChartViewport& view = chart.viewport();
    EXPECT_EQ(view.end(), 300u);
    std::size_t shown = view.shown();
    press(&chart, Qt::Key_Up);  // zoom in: fewer bars
    EXPECT_LT(view.shown(), shown);
    press(&chart, Qt::Key_Down);
    // The first press down undoes the zoom in and the second goes past the starting width, hence
    // more bars than at first.
    press(&chart, Qt::Key_Down);  // out: more
    EXPECT_GT(view.shown(), shown);
    press(&chart, Qt::Key_Home);
    EXPECT_EQ(view.first(), 0u);
    press(&chart, Qt::Key_End);
    EXPECT_EQ(view.end(), 300u);
    // With no cross-hair yet, the first press puts it on the last bar, index 299; the second moves
    // it to 298.
    press(&chart, Qt::Key_Left);  // the cross-hair on the latest bar
    press(&chart, Qt::Key_Left);  // and one before it
    ASSERT_EQ(view.cursor(), 298u);
    ChartBarTexts t = chart.crossHairTexts();
    // Bar 298: 2023-11-19 (day 298 of the table), close 3.1 + 3 × 0.011; three decimals.
    EXPECT_EQ(t.date, "2023-11-19");
    EXPECT_EQ(t.close, "3.133");
    EXPECT_EQ(t.open, "3.100");
    press(&chart, Qt::Key_Escape);
    EXPECT_FALSE(view.cursor().has_value());

    // The period switch: weekly bars of the same days; unadjusted prices.
    window.findChild<QComboBox*>("period")->setCurrentIndex(
        window.findChild<QComboBox*>("period")->findData(hostdata::period::month));
    // The period chosen is the month: 300 days in months of 28 reach from January into November,
    // which makes 11 bars.
    EXPECT_LT(chart.bars().size(), 20u);
    window.setAdjust(hostdata::Adjust::None);
    EXPECT_EQ(window.adjust(), hostdata::Adjust::None);
    EXPECT_EQ(chart.bars().size(),
              data.series(data.find(1, "510300"), hostdata::period::month, hostdata::Adjust::None)
                  ->size());
}

TEST_F(TerminalWindow, TypingOpensTheWizardWhichSelectsWhatIsChosen) {
    MainWindow window(data, [](unsigned, int) { return 0; });
    window.show();
    app.processEvents();
    auto* table = window.findChild<QTableWidget*>("instruments");
    // The key goes to the list, as when it has the focus, yet it opens the wizard with the digit
    // already entered. Only 510300 contains a 5.
    press(table, Qt::Key_5, "5");
    KeyboardWizard& wizard = window.wizard();
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.listed(), std::vector<int>{data.find(1, "510300")});
    wizard.setText("mny");  // 模拟一: initials MNY
    EXPECT_EQ(wizard.listed(), std::vector<int>{data.find(0, "000001")});
    // Choosing closes the wizard and selects its entry in the window behind it.
    wizard.choose();
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(window.selectedInstrument(), data.find(0, "000001"));
    // The market by name in the list.
    EXPECT_EQ(table->item(0, 0)->text().toStdString(), "深圳");

    // The picker orders its search by the same rule.
    InstrumentPicker picker(data, true);
    picker.setSearch("mn");
    // Both names begin with the same two characters, so the initials MN match both instruments.
    EXPECT_EQ(picker.visibleCount(), 2);
}

TEST_F(TerminalWindow, ReloadPicksUpAChangedFileAndReportsABadOne) {
    MainWindow window(data, [](unsigned, int) { return 0; });
    window.setAttention(MainWindow::Attention::Unattended);
    ASSERT_TRUE(window.selectInstrument(0, "000001"));
    auto* messages = window.findChild<QListWidget*>("messages");
    // Panel rows hold more than the part of interest, such as a full path, so a substring is
    // enough.
    auto panelHas = [&](const std::string& part) {
        for (int i = 0; i < messages->count(); ++i)
            if (messages->item(i)->text().toStdString().find(part) != std::string::npos)
                return true;
        return false;
    };
    std::string text = dir.read("day/0/000001.csv");
    dir.write("day/0/000001.csv", text + "2023-12-20,10,12,9,11.5,1,1\n2023-12-21,x,1,1,1,1,1\n");
    touchLater(dir.file("day/0/000001.csv"));
    hostdata::MarketData::Reload r = window.reloadData();
    ASSERT_TRUE(r.ok);
    // A changed instrument is reported as market and code joined by a colon; the untouched one is
    // not in the list.
    EXPECT_EQ(r.changed, std::vector<std::string>{"0:000001"});
    // The chart of the selected instrument shows the new bar; the bad row is told in Chinese.
    EXPECT_EQ(window.selectedInstrument(), data.find(0, "000001"));
    // Only the good row counts: 300 + 1. A bad row does not cost the file its other bars.
    EXPECT_EQ(window.chart().bars().size(), 301u);
    EXPECT_TRUE(panelHas("000001.csv:303: open 'x' 不是数字"));
    EXPECT_TRUE(panelHas("1 个有变化"));
    auto* table = window.findChild<QTableWidget*>("instruments");
    EXPECT_EQ(table->item(0, 3)->text().toStdString(), "11.50");

    // An import of a new instrument's bars: written, reloaded, selected.
    dir.write("new.csv", "date,close\n2024-01-02,7\n2024-01-03,7.5\n");
    BarImportRequest req;
    req.source = dir.file("new.csv");
    req.market = 0;
    req.code = "000099";
    req.name = "模拟新股";
    EXPECT_TRUE(window.importBars(req));
    EXPECT_EQ(data.size(), 3);
    EXPECT_EQ(window.selectedInstrument(), data.find(0, "000099"));
    EXPECT_EQ(window.chart().bars().size(), 2u);
    // The space makes the code invalid. The rest of the request is unchanged from the import that
    // worked, so the refusal can only come from the code.
    req.code = "bad code";
    EXPECT_FALSE(window.importBars(req));
    EXPECT_TRUE(panelHas("没有导入"));
}

TEST_F(TerminalWindow, KeepsItsPlacesAndTheLastInstrumentInItsSettings) {
    // Declared outside the block because both windows work on this one object, the second after
    // the first is gone.
    QSettings settings(QString::fromStdString(dir.file("host.ini")), QSettings::IniFormat);
    {
        MainWindow window(data, [](unsigned, int) { return 0; });
        // Attached before anything is changed, so that the choices below are made with the
        // settings in place.
        window.useSettings(&settings);
        window.selectInstrument(1, "510300");
        window.setPeriod(hostdata::period::week);
        window.setAdjust(hostdata::Adjust::Backward);
        auto* table = window.findChild<QTableWidget*>("instruments");
        table->sortByColumn(4, Qt::DescendingOrder);
        window.close();
    }
    MainWindow again(data, [](unsigned, int) { return 0; });
    // Nothing is selected by hand in the second window: attaching the settings alone must bring
    // back the instrument, period, adjustment and sort order.
    again.useSettings(&settings);
    EXPECT_EQ(again.selectedInstrument(), data.find(1, "510300"));
    EXPECT_EQ(again.period(), hostdata::period::week);
    EXPECT_EQ(again.adjust(), hostdata::Adjust::Backward);
    auto* table = again.findChild<QTableWidget*>("instruments");
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 4);
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(TerminalWindow, DrawsTheExtendedDataOfTheShownInstrument) {
    test::TempDir user;
    // Definition 3 holds a value for 000001 on two of its days (2023-01-02 and 2023-01-04).
    std::string idx(29, '\0'), dat;
    std::uint16_t market = 0;
    std::uint32_t count = 2;
    // An index entry has 29 bytes: the market at 0, the code at 2 and the number of points at 25.
    // Unused bytes stay zero.
    std::memcpy(idx.data(), &market, 2);
    std::memcpy(idx.data() + 2, "000001", 6);
    std::memcpy(idx.data() + 25, &count, 4);
    for (auto [date, value] : {std::pair{20230102u, 1.25f}, std::pair{20230104u, 2.5f}}) {
        // A point has 12 bytes: the date as a yyyymmdd number at 0 and a float at 8. Both values
        // are exact in binary, so they compare equal after widening to double.
        std::string p(12, '\0');
        std::memcpy(p.data(), &date, 4);
        std::memcpy(p.data() + 8, &value, 4);
        dat += p;
    }
    // The definition's number is part of both file names and is the one given to setExtData below.
    user.write("extdata/extdata_3.idx", idx);
    user.write("extdata/extdata_3.dat", dat);
    MainWindow window(data, [](unsigned, int) { return 0; });
    window.setUserDirectory(user.path());
    window.setAdjust(hostdata::Adjust::None);
    ASSERT_TRUE(window.selectInstrument(0, "000001"));
    window.setExtData(3);
    const auto& line = window.chart().extraLine();
    ASSERT_TRUE(line.has_value());
    ASSERT_EQ(line->values.size(), 300u);
    EXPECT_EQ(line->values[1], 1.25);
    // Bar 0 is 2023-01-01, so the two points fall on indexes 1 and 3. The day between has no value
    // and must be NaN, a gap, not the previous value carried on.
    EXPECT_TRUE(std::isnan(line->values[2]));
    EXPECT_EQ(line->values[3], 2.5);
    // Another instrument without an entry: no line, the reason on the status line.
    window.selectInstrument(1, "510300");
    // The line of the previous instrument must go, or it would be drawn over bars it does not
    // belong to.
    EXPECT_FALSE(window.chart().extraLine().has_value());
}

TEST_F(TerminalWindow, FollowsADarkThemeExceptOnTheChartsCanvas) {
    // The palette belongs to the whole application and would carry over into later tests, so it is
    // kept and put back at the end.
    QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::Base, QColor(25, 25, 25));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    // Set before the window is made, so its widgets start out with the dark colours.
    QApplication::setPalette(dark);
    {
        // A day without change: its text in the theme's colour, not a fixed black.
        std::string rows = header;
        rows += "2024-01-02,5,5,5,5,1,1\n2024-01-03,5,5,5,5,1,1\n";
        dir.write("day/0/000001.csv", rows);
        // A separate data set reads the rewritten file; the fixture's own was loaded before it
        // changed.
        hostdata::MarketData flat;
        ASSERT_TRUE(flat.load(dir.path()));
        MainWindow window(flat, [](unsigned, int) { return 0; });
        auto* table = window.findChild<QTableWidget*>("instruments");
        ASSERT_EQ(table->item(0, 4)->text().toStdString(), "0.00%");
        EXPECT_EQ(table->item(0, 4)->foreground().color(), QColor(230, 230, 230));
        // No part of the window but the chart sets colours of its own.
        for (QWidget* w : window.findChildren<QWidget*>()) {
            // The chart and the widgets inside it are left out, as they may keep colours of their
            // own.
            if (w == &window.chart() || window.chart().isAncestorOf(w)) continue;
            EXPECT_EQ(w->palette().color(QPalette::Text), QColor(230, 230, 230))
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
        // The chart keeps its black canvas.
        EXPECT_EQ(window.chart().palette().color(QPalette::Window), QColor(0, 0, 0));
    }
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace kvt::hostapp
