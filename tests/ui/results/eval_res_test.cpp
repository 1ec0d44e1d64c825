// The results window offscreen, on real runs over the terminal's sample data and formula
// library: each view's columns and first rows, the sort cycle, the reports, the condition
// combo, the ways into the signal and child windows, the chart and indicator buttons, the
// exports through the save dialog, the time-dimension tabs and the explanation page.

#include "ui/results/eval_res.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTabBar>
#include <chrono>
#include <cstring>
#include <memory>
#include <numeric>

#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/results/export_file.h"
#include "core/results/report.h"
#include "core/results/result_list.h"
#include "core/results/row_activation.h"
#include "core/run/eval_run.h"
#include "support/engine_fixture.h"
#include "support/instrument_ref.h"
#include "support/packed.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "ui/charts/display_his_dat.h"
#include "ui/controls/control_id.h"
#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_list.h"
#include "ui/results/report_pane.h"
#include "ui/results/web_browser2.h"

namespace kvt {
namespace {

using test::namedInstrument;

using namespace std::chrono_literals;

// Cells, titles and reports hold GBK while the Chinese literals here are UTF-8, so the tests
// convert before comparing. Plain ASCII such as "000001" is the same in both and is compared raw.
std::string utf8(const std::string& gbkText) {
    return gbkToUtf8Lossy(gbkText);
}

// The GBK texts of a list's column, top to bottom.
std::vector<std::string> column(const ReportList& list, int c) {
    std::vector<std::string> out;
    for (int r = 0; r < list.rowCount(); ++r) out.push_back(list.cellText(r, c));
    return out;
}

// Taken from the list's own texts, in column order, and converted, so they can be compared with
// the literals directly.
std::vector<std::string> headers(const ReportList& list) {
    std::vector<std::string> out;
    for (const std::string& h : list.texts().headers) out.push_back(utf8(h));
    return out;
}

// QIcon has no equality operator, so both icons are rendered at 16 by 16 and compared pixel by
// pixel.
bool sameImage(const QIcon& a, const QIcon& b) {
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

// Fixture that makes a real run and opens the results window on it. runToEnd fills engine and run;
// singleInputs and openSingle read both, so they work only after it. The window's inputs can point
// straight into the engine's results and the run's scheme, so these two have to outlive the
// window.
class ResultsWindow : public test::EngineSuite {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is built, so this comes first.
        test::testApplication();
        EngineSuite::SetUp();
        // Each test gets an empty home directory of its own. The explanation page is looked for
        // there, so it exists just in the test that writes it.
        homeDir = home.path();
    }
    void TearDown() override {
        // Reverse order of creation: the window reads from the run and the engine, and the run was
        // built on the engine. All three go before the base class takes down its surroundings.
        window.reset();
        run.reset();
        engine.reset();
        EngineSuite::TearDown();
    }

    // A run over 2023 with the default settings, to its end.
    RunRequest request(std::vector<FormulaEntry> formulas, std::vector<InstrumentRef> instruments) {
        RunRequest r;
        r.scheme = defaultSchemeRecord();
        // Dates are decimal yyyymmdd, so 20230101 to 20231231 is the whole calendar year.
        r.scheme.editHead([](SchemeHead& h) {
            h.startDate = 20230101;
            h.endDate = 20231231;
        });
        r.scheme.setInstruments(instruments);
        r.formulas = std::move(formulas);
        return r;
    }
    // The ASSERT macros need a function returning void, so the outcome is left in engine and run
    // instead of being returned.
    void runToEnd(RunRequest r) {
        engine = std::make_unique<CEvalEngin>();
        run = std::make_unique<EvalRun>(*engine);
        ASSERT_TRUE(run->start(std::move(r)).ok());
        // The limit turns a run that hangs into a failed test instead of a blocked one.
        ASSERT_TRUE(run->waitForEnd(60s));
        run->stop();
    }
    // Formulas and scheme come from the run's own request, because the caller's copy was moved
    // into start.
    ResultsInputs singleInputs() {
        return singleRunInputs(engine->results, run->request().formulas, run->request().scheme);
    }
    // The inputs go in before create and show, so a test gets a window already filled from them.
    // The fixture keeps ownership; the reference is good until the next open or TearDown.
    CEvalRes& open(ResultsInputs in) {
        window = std::make_unique<CEvalRes>();
        window->setInputs(std::move(in));
        window->create();
        window->show();
        return *window;
    }
    CEvalRes& openSingle() { return open(singleInputs()); }

    // Finds a control by its number below the given root, or below the main window when none is
    // given. A child window uses the same numbers, so its controls need it as root. A missing
    // control is recorded as a failure with its number and null is returned; ASSERT cannot be used
    // in a function that returns a value.
    template <typename W = QWidget>
    W* control(int id, QWidget* root = nullptr) {
        W* w = findControl<W>(root ? root : window.get(), id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    ReportList& mainList() { return *control<ReportList>(4038); }
    // click() behaves like a user's click, so it does nothing on a disabled button. Directly
    // connected slots have finished when it returns, and the tests check the effect on the next
    // line.
    void press(int id, QWidget* root = nullptr) { control<QPushButton>(id, root)->click(); }

    // The id ends up in the row keys; tests recognise this entry's rows and signal windows by 7.
    FormulaEntry maexp(std::uint32_t id = 7) { return entry(formulaExpert, "MAEXP", id); }
    // With the summary row at 0, the unsorted list has 000001 at row 1 and 600001 at row 2. Many
    // tests rely on these positions.
    std::vector<InstrumentRef> twoShares() {
        return {namedInstrument(0, "000001"), namedInstrument(1, "600001")};
    }

    test::TempDir home;
    std::unique_ptr<CEvalEngin> engine;
    std::unique_ptr<EvalRun> run;
    std::unique_ptr<CEvalRes> window;
};

}  // namespace

TEST_F(ResultsWindow, InstrumentRowsWithTheirColumnsImagesAndReport) {
    runToEnd(request({maexp()}, twoShares()));
    CEvalRes& w = openSingle();
    ReportList& list = mainList();
    // The later column numbers count along this list from 0: 3 is the number of trades and 6 the
    // net profit.
    EXPECT_EQ(headers(list),
              (std::vector<std::string>{"品种代码", "品种名称", "盈利数", "总次数", "胜率(%)",
                                        "手续费(元)", "净利润(元)", "收益率(%)", "年化收益率(%)",
                                        "相对收益率α/β(%)", "最大回撤(元)", "最大回撤比(%)"}));
    // Design widths at 96 dpi, columns 1 to 3 centred, the figures right-aligned.
    EXPECT_EQ(list.columnWidth(0), 70);
    EXPECT_EQ(list.columnWidth(8), 100);
    // textAlignment returns the horizontal and vertical flags together; the mask keeps the
    // horizontal part.
    EXPECT_EQ(list.headerItem()->textAlignment(2) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(list.headerItem()->textAlignment(4) & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    // The summary row, then the instruments in map order, as the core lists them.
    ListTexts expected = kvt::mainList(RowView::Instruments, w.rows(), "MAEXP");
    // The expected rows come from the core's function, which needs its namespace above because the
    // fixture's method of the same name hides it.
    EXPECT_EQ(list.texts().rows, expected.rows);
    ASSERT_EQ(list.rowCount(), 3);
    EXPECT_EQ(column(list, 0), (std::vector<std::string>{"------", "000001", "600001"}));
    EXPECT_EQ(utf8(list.cellText(0, 1)), "综合统计");
    // These are image numbers, not control numbers: 4150 is the picture of an instrument row here,
    // while press(4150) clicks the export button.
    EXPECT_TRUE(sameImage(list.topLevelItem(0)->icon(0), resourceIcon(4117)));
    EXPECT_TRUE(sameImage(list.topLevelItem(1)->icon(0), resourceIcon(4150)));

    // The first row after the summary row is selected and its report shown.
    EXPECT_EQ(list.selectedRow(), 1);
    // The map begins with the summary row, so its second element belongs to list row 1.
    const EvalResult& first = std::next(w.rows().begin())->second;
    EXPECT_EQ(w.reportText(), reportText(first));
    EXPECT_EQ(control<ReportPane>(4160)->report(), w.reportText());
    EXPECT_EQ(utf8(fromQString(w.windowTitle())), "均线专家系统-MAEXP");
    // Without the explanation page file the report is the only lower tab.
    EXPECT_EQ(control<QTabBar>(4163)->count(), 1);
    // This run has no time dimension, so the tabs above the list and the trade list's export
    // button stay hidden.
    EXPECT_TRUE(control<QTabBar>(4004)->isHidden());
    EXPECT_TRUE(control<QPushButton>(4151)->isHidden());
}

TEST_F(ResultsWindow, SummaryRowShowsItsReport) {
    runToEnd(request({maexp()}, twoShares()));
    CEvalRes& w = openSingle();
    // The window opens with row 1 selected, so the report has to change through this selection.
    mainList().selectRow(0);
    std::string report = w.reportText();
    EXPECT_EQ(report, reportText(w.rows().begin()->second));
    EXPECT_NE(utf8(report).find("评测品种                 -------综合统计"), std::string::npos);
}

TEST_F(ResultsWindow, ThreeClicksSortDescendingAscendingDescending) {
    runToEnd(request({maexp()}, {namedInstrument(0, "000001"), namedInstrument(1, "600001"),
                                 namedInstrument(0, "000008"), namedInstrument(1, "600008")}));
    openSingle();
    ReportList& list = mainList();
    auto netProfits = [&] {
        std::vector<double> v;
        // Parses the net profit back out of the shown text, so the order is judged on what the
        // list displays.
        for (const std::string& t : column(list, 6)) v.push_back(cellValue(t, false));
        return v;
    };
    std::vector<std::string> before = column(list, 0);
    // Columns below the lowest sortable one (2) do not sort.
    Q_EMIT list.header()->sectionClicked(0);
    Q_EMIT list.header()->sectionClicked(1);
    EXPECT_EQ(column(list, 0), before);
    // Remembered by its code, because the row's index changes with each sort.
    std::string selected = list.cellText(list.selectedRow(), 0);

    // The third click goes back to descending; the cycle has no unsorted state.
    for (bool descending : {true, false, true}) {
        Q_EMIT list.header()->sectionClicked(6);
        std::vector<double> v = netProfits();
        // The expected order is made from the list's own values, so no profit figure has to be
        // written into the test.
        std::vector<double> sorted = v;
        if (descending)
            std::sort(sorted.begin(), sorted.end(), std::greater<>());
        else
            std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(v, sorted) << (descending ? "descending" : "ascending");
        // The selected row stays the same row.
        EXPECT_EQ(list.cellText(list.selectedRow(), 0), selected);
    }
    // If all profits were equal, any order would have passed the loop above.
    EXPECT_NE(netProfits().front(), netProfits().back());
}

TEST_F(ResultsWindow, ExportWritesTheListAsShownToTheChosenFile) {
    runToEnd(request({maexp()}, twoShares()));
    openSingle();
    // Sorted by number of trades first, so that the export has to follow the order on screen.
    Q_EMIT mainList().header()->sectionClicked(3);
    test::TempDir out;
    // No value stands for a cancelled dialog. Answers are set before the press, since the dialog
    // runs inside the click.
    prompts->answerFile(std::nullopt);
    press(4150);  // cancelled: nothing written
    prompts->answerFile(out.file("list.xls"));
    press(4150);
    // The cancelled dialog counts as a request too, so the one that wrote the file is at index 1.
    ASSERT_EQ(prompts->fileRequests.size(), 2u);
    const FileRequest& asked = prompts->fileRequests[1];
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(utf8(asked.title), "保存文件");
    // Description and pattern parted by bars and closed by a double bar, as the MFC file dialog
    // takes them.
    EXPECT_EQ(asked.filter, "(*.xls)|*.xls||");
    EXPECT_EQ(asked.defaultSuffix, "xls");
    EXPECT_NE(utf8(asked.defaultName).find("秒.xls"), std::string::npos);
    std::string written = out.read("list.xls");
    EXPECT_EQ(written, exportText(mainList().texts()));
    // Fields are separated by tabs, and the file is GBK like the cells, so the first header is the
    // text up to the first tab, converted.
    EXPECT_EQ(utf8(written.substr(0, written.find('\t'))), "品种代码");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4);  // header and three rows
    EXPECT_TRUE(prompts->shown.empty());
}

TEST_F(ResultsWindow, ParameterSetRowsOpenTheChildWindowOfTheirSet) {
    FormulaEntry e = maexp();
    // From 3 to 4 in steps of 1 gives two values. The second parameter is not varied and stays at
    // 30, so the sets are (3,30) and (4,30), which with the summary row make three rows.
    e.params[0].optimise = 1;
    e.params[0].minimum = 3;
    e.params[0].maximum = 4;
    e.params[0].step = 1;
    runToEnd(request({e}, twoShares()));
    CEvalRes& w = openSingle();
    ReportList& list = mainList();
    EXPECT_EQ(headers(list).front(), "计算参数");
    EXPECT_EQ(list.columnCount(), 11);
    ASSERT_EQ(list.rowCount(), 3);
    EXPECT_EQ(utf8(list.cellText(0, 0)), "MAEXP综合统计");
    EXPECT_EQ(list.cellText(1, 0), "MAEXP(3,30)");
    EXPECT_EQ(list.cellText(2, 0), "MAEXP(4,30)");
    // A set's row has the image that the summary row has among instruments.
    EXPECT_TRUE(sameImage(list.topLevelItem(1)->icon(0), resourceIcon(4117)));
    // Parameter-set rows show no report, and two instruments hide the chart buttons.
    EXPECT_EQ(w.reportText(), "");
    EXPECT_TRUE(control<QPushButton>(4148)->isHidden());
    EXPECT_TRUE(control<QPushButton>(4149)->isHidden());
    // The rows belong to different sets, so the title names the formula alone; the child's title
    // below adds the set.
    EXPECT_EQ(utf8(fromQString(w.windowTitle())), "均线专家系统");
    // The parameter column sorts here (lowest sortable column 1).
    Q_EMIT list.header()->sectionClicked(1);

    // The summary row of the sets opens nothing; a set opens the child window.
    auto rowNamed = [&](const std::string& text) {
        // Searched by text, because the header click above may have moved the rows. Cells are GBK,
        // so a Chinese name must be passed through gbk(). Returns -1 when no row matches.
        for (int r = 0; r < list.rowCount(); ++r)
            if (list.cellText(r, 0) == text) return r;
        return -1;
    };
    int summary = rowNamed(gbk("MAEXP综合统计"));
    Q_EMIT list.rowActivated(summary);
    EXPECT_EQ(w.childWindow(), nullptr);
    EXPECT_EQ(w.signalWindow(), nullptr);
    int set4 = rowNamed("MAEXP(4,30)");
    ASSERT_GE(set4, 0);
    Q_EMIT list.rowActivated(set4);
    CEvalRes* child = w.childWindow();
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->isVisible());
    // The macro takes its arguments by reference and a field of a packed record may be misaligned,
    // so the value goes through val first.
    EXPECT_EQ(test::val(child->inputs().rowTemplate.keyMask), childTemplateMask);
    // The child is tied to one set of one formula, so there is no other condition to choose.
    EXPECT_FALSE(control<QComboBox>(4025, child)->isEnabled());
    ReportList& rows = *control<ReportList>(4038, child);
    EXPECT_EQ(headers(rows).front(), "品种代码");
    EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"------", "000001", "600001"}));
    // The template carries the set's parameters.
    EXPECT_EQ(utf8(fromQString(child->windowTitle())), "均线专家系统-MAEXP(4,30)");
    // The child lists instruments, so it shows a report where its parent shows none.
    EXPECT_NE(child->reportText(), "");

    // The other set reuses the child window.
    Q_EMIT list.rowActivated(rowNamed("MAEXP(3,30)"));
    EXPECT_EQ(w.childWindow(), child);
    // The window object is the same, so the new title is what shows that its content was replaced.
    EXPECT_EQ(utf8(fromQString(child->windowTitle())), "均线专家系统-MAEXP(3,30)");

    // Closing closes the child too.
    press(2);
    // The fixture still owns the closed window, so it can be asked afterwards: the child is gone,
    // the window hidden and the list emptied.
    EXPECT_EQ(w.childWindow(), nullptr);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(mainList().rowCount(), 0);
}

TEST_F(ResultsWindow, ConditionComboShowsAnotherEntrysRows) {
    // An id other than 7 lets the loops below tell which entry a row came from.
    FormulaEntry second = entry(formulaExpert, "MACDEXP", 8);
    runToEnd(request({maexp(), second}, twoShares()));
    CEvalRes& w = openSingle();
    auto* combo = control<QComboBox>(4025);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QString::fromUtf8("均线专家系统"));
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(combo->isEnabled());
    // The summary row is let through, as its key need not carry the entry's id.
    for (const auto& [key, r] : w.rows()) EXPECT_TRUE(isSummaryRow(key) || key.formulaId == 7u);

    // The change signal is delivered within this call, so the rows can be checked straight away.
    combo->setCurrentIndex(1);
    EXPECT_EQ(w.inputs().entryIndex, 1);
    EXPECT_EQ(utf8(fromQString(w.windowTitle())), "MACD专家系统");
    // The summary row and two shares: the second entry's rows replace the first's and are not
    // added to them.
    ASSERT_EQ(w.rows().size(), 3u);
    for (const auto& [key, r] : w.rows()) EXPECT_TRUE(isSummaryRow(key) || key.formulaId == 8u);
    EXPECT_EQ(mainList().rowCount(), 3);
    EXPECT_EQ(mainList().selectedRow(), 1);
}

TEST_F(ResultsWindow, DoubleClicksSendTheSignalWindowItsJobs) {
    runToEnd(request({maexp()}, twoShares()));
    CEvalRes& w = openSingle();
    ReportList& list = mainList();

    Q_EMIT list.rowActivated(2);  // Enter or a double-click on 600001
    CDisplayHisDat* signal = w.signalWindow();
    ASSERT_NE(signal, nullptr);
    EXPECT_TRUE(signal->isVisible());
    EXPECT_FALSE(signal->multiJob());
    EXPECT_EQ(fieldText(signal->currentKey().code), "600001");
    EXPECT_EQ(test::val(signal->currentKey().keyMask), signalKeyMask);
    EXPECT_EQ(test::val(signal->formulaEntry().id), 7u);
    EXPECT_FALSE(signal->combination());
    const SchemeRecord& scheme = run->request().scheme;
    // Just the first schemeMinimumSize bytes are compared; anything a record holds beyond them is
    // left out.
    EXPECT_EQ(std::memcmp(signal->schemeCopy().data(), scheme.data(), schemeMinimumSize), 0);

    Q_EMIT list.rowActivated(0);  // the summary row: every job, in a new signal window
    ASSERT_NE(w.signalWindow(), nullptr);
    // Fetched again, because the pointer from the first activation belongs to the earlier window.
    signal = w.signalWindow();
    EXPECT_TRUE(signal->multiJob());
    // One job for each instrument in list order; the summary row adds none.
    ASSERT_EQ(signal->jobs().size(), 2u);
    EXPECT_EQ(fieldText(signal->jobs()[0].code), "000001");
    EXPECT_EQ(fieldText(signal->jobs()[1].code), "600001");
    EXPECT_EQ(test::val(signal->jobs()[1].keyMask), signalKeyMask);
    EXPECT_EQ(test::val(signal->formulaEntry().id), 7u);
}

TEST_F(ResultsWindow, CombinationRowsAndTheirSignalWindows) {
    struct Item {
        const char* formula;
        std::uint8_t market;
        const char* code;
    };
    std::vector<CombinationItem> items;
    std::uint32_t id = 500;
    // The id is raised before use, so starting from 500 the items get 501 and 502, which the
    // checks below look for.
    for (const Item& it : {Item{"MAEXP", 0, "000001"}, Item{"MACDEXP", 1, "600001"}}) {
        // Starts with every byte zero, so fields not set below are zero and not indeterminate.
        CombinationItem item = zeroed<CombinationItem>();
        item.formula = entry(formulaExpert, it.formula, ++id);
        SchemeHead head = defaultSchemeRecord().head();
        // The dates are stored in each item, since the request's scheme below keeps the default
        // ones.
        head.startDate = 20230101;
        head.endDate = 20231231;
        storeItemSettings(item, head);
        item.instrument = namedInstrument(it.market, it.code);
        items.push_back(item);
    }
    // Built by hand instead of with request(): in this mode formulas and instruments come from the
    // items, so the formula list stays empty.
    RunRequest r;
    r.mode = RunMode::Combination;
    r.scheme = defaultSchemeRecord();
    r.items = items;
    runToEnd(r);
    // The window title takes the combination's name from here, so it is set before the window
    // opens.
    combinations.combinationNames = {gbk("两只股票")};
    combinations.currentCombination = 0;

    ResultsInputs in;
    // Results and scheme are passed as pointers into engine and run, which must live as long as
    // the window.
    in.results = &engine->results;
    in.scheme = &run->request().scheme;
    in.combinationView = true;
    in.items = items;
    CEvalRes& w = open(in);
    ReportList& list = mainList();
    EXPECT_EQ(headers(list)[1], "评测公式");
    ASSERT_EQ(list.rowCount(), 3);
    EXPECT_EQ(utf8(list.cellText(1, 1)), "MAEXP(5,30)-日线");
    // The first eight characters are the name and its bracket; the parameter values are left open.
    EXPECT_EQ(utf8(list.cellText(2, 1)).substr(0, 8), "MACDEXP(");
    EXPECT_EQ(utf8(fromQString(w.windowTitle())), "组合评测结果 - 两只股票");
    EXPECT_TRUE(control<QComboBox>(4025)->isHidden());

    Q_EMIT list.rowActivated(2);
    CDisplayHisDat* signal = w.signalWindow();
    ASSERT_NE(signal, nullptr);
    // Row 2 is the second item, hence 502 and MACDEXP.
    EXPECT_EQ(test::val(signal->formulaEntry().id), 502u);
    EXPECT_EQ(fieldText(signal->formulaEntry().shortName), "MACDEXP");
    // The item's dates, sizing and capital, nothing else.
    EXPECT_EQ(test::val(signal->schemeCopy().head().startDate), 20230101);
    EXPECT_EQ(test::val(signal->schemeCopy().head().initialCapital),
              test::val(defaultSchemeRecord().head().initialCapital));
    EXPECT_EQ(test::val(signal->schemeCopy().head().stockBuyFee), 0.0f);

    Q_EMIT list.rowActivated(0);
    signal = w.signalWindow();
    EXPECT_TRUE(signal->combination());
    EXPECT_EQ(signal->combinationItems().size(), 2u);
    EXPECT_EQ(signal->jobs().size(), 2u);
    // Each item brings its own formula, so a job carries its item's id; the first has 501.
    EXPECT_EQ(test::val(signal->jobs()[0].formulaId), 501u);
}

TEST_F(ResultsWindow, ChartAndIndicatorButtonsAskTheHost) {
    std::vector<std::string> commands;
    server->hostCommand = [&](int, const std::string&, const std::string& c) {
        commands.push_back(c);
    };
    runToEnd(request({maexp()}, twoShares()));
    openSingle();
    mainList().selectRow(2);
    // Cleared so that the count below covers the button press alone, not what opening and
    // selecting may have logged.
    server->serviceLog.clear();
    press(4148);
    ASSERT_EQ(server->serviceLog.size(), 1u);
    EXPECT_EQ(server->serviceLog[0].service, 12);
    EXPECT_EQ(server->serviceLog[0].code, "600001");
    EXPECT_EQ(server->serviceLog[0].market, 1);

    // A non-const string, so that data() gives a writable pointer.
    std::string name = "MAEXP";
    tag_INDEXINFO* info = library->GetIndexInfo(formulaExpert, name.data());
    ASSERT_NE(info, nullptr);
    // Kept so that the end of the test can restore the first value and check that the second came
    // through unchanged.
    float fast = paramSlot(*info, 0, 4), slow = paramSlot(*info, 1, 4);
    // Two steps past the summary row is 600001, the row selected above.
    const EvalJob& key = std::next(window->rows().begin(), 2)->first;
    ASSERT_EQ(test::val(key.params[0]), 5.0f);
    // The library holds other values than the row's, so that the patch shows.
    setParamSlot(*info, 0, 4, 12);
    press(4149);
    ASSERT_EQ(commands,
              std::vector<std::string>{std::string(host::formulaCommandLocator) + "exp_MAEXP"});
    EXPECT_EQ(server->serviceLog.back().code, "600001");
    // The library held 12 and the row was calculated with 5: the press puts the row's value in, so
    // the indicator matches the row.
    EXPECT_EQ(paramSlot(*info, 0, 4), 5.0f);
    EXPECT_TRUE(window->formulaPatch().patched());
    // The summary row names no formula: nothing happens.
    mainList().selectRow(0);
    press(4149);
    EXPECT_EQ(commands.size(), 1u);
    // Closing writes the library's values back.
    press(2);
    // What returns is the 12 found at the time of the press, not the value from before the test.
    EXPECT_EQ(paramSlot(*info, 0, 4), 12.0f);
    EXPECT_EQ(paramSlot(*info, 1, 4), slow);
    // Puts back the library's value from before the test.
    setParamSlot(*info, 0, 4, fast);
}

TEST_F(ResultsWindow, ColumnWidthsFollowTheHostsScaling) {
    // Sub 2 answers with 144 dpi and sub 3 scales a length by 144/96, that is 3/2; anything else
    // gets 0. It is set before the window opens, as the widths are worked out from it.
    server->displayScaling = [](int sub, void*, long long value) {
        return sub == 2 ? 144 : sub == 3 ? static_cast<int>(value * 3 / 2) : 0;
    };
    runToEnd(request({maexp()}, twoShares()));
    openSingle();
    // The design width of 70 becomes 70 * 3 / 2 = 105; the 180 below comes from 120 in the same
    // way.
    EXPECT_EQ(mainList().columnWidth(0), 105);
    EXPECT_EQ(mainList().columnWidth(9), 180);
}

TEST_F(ResultsWindow, TimeDimensionTabsListsAndTheTradesOfADate) {
    RunRequest r = request({maexp()}, twoShares());
    r.scheme.editHead([](SchemeHead& h) {
        // Of these three conditions just the target period is on, with a value of 5.
        h.targetPeriodOn = 1;
        h.targetPeriod = 5;
        h.maxLossOn = 0;
        h.maxProfitOn = 0;
    });
    r.timeDimension = true;
    // Written before the window opens, because the explanation tab is offered only when the file
    // is there.
    home.write("kbacktor.mht", "<html><body>metrics</body></html>");
    runToEnd(r);
    CEvalRes& w = openSingle();
    auto* upper = control<QTabBar>(4004);
    auto* lower = control<QTabBar>(4163);
    ASSERT_EQ(upper->count(), 2);
    EXPECT_EQ(upper->tabText(1), QString::fromUtf8("时间维度显示"));
    // Report at 0, time details at 1 and the explanation page at 2, the index used further down.
    ASSERT_EQ(lower->count(), 3);
    EXPECT_EQ(lower->tabText(1), QString::fromUtf8("时间维度详情"));
    EXPECT_TRUE(control<QComboBox>(4025)->isHidden());
    EXPECT_EQ(w.lowerTab(), LowerTab::Report);
    EXPECT_FALSE(control<ReportPane>(4160)->isHidden());

    ReportList& dates = *control<ReportList>(4039);
    EXPECT_EQ(utf8(dates.texts().headers[0]), "开仓时间");
    // Two dates are needed below the summary row, for the sort check later compares two
    // neighbouring dates.
    ASSERT_GT(dates.rowCount(), 2);
    EXPECT_EQ(utf8(dates.cellText(0, 0)), "综合统计");
    EXPECT_EQ(dates.cellText(1, 0).size(), 10u);  // "2023-mm-dd"
    EXPECT_EQ(dates.rowCount(), static_cast<int>(w.timeDimension().timeSummaryMap.size()));

    upper->setCurrentIndex(1);
    EXPECT_TRUE(mainList().isHidden());
    EXPECT_FALSE(dates.isHidden());
    // The upper tab moves the lower one with it: the dates bring up the trade details, and going
    // back brings up the report.
    EXPECT_EQ(w.lowerTab(), LowerTab::TimeDetails);
    EXPECT_TRUE(control<ReportPane>(4160)->isHidden());
    ReportList& trades = *control<ReportList>(4040);
    EXPECT_FALSE(trades.isHidden());
    EXPECT_FALSE(control<QPushButton>(4151)->isHidden());
    EXPECT_TRUE(control<QPushButton>(4148)->isHidden());

    // A date shows its trades; the overall row every trade.
    dates.selectRow(1);
    // The row's value is the day as a number, the key showDate takes; -1 there asks for the trades
    // of all dates.
    std::int32_t day = dates.rowValue(1).toInt();
    ASSERT_EQ(trades.rowCount(), static_cast<int>(w.timeDimension().showDate(day).size()));
    EXPECT_EQ(trades.cellText(0, 3), dates.cellText(1, 0));
    // Trade rows and shownTrades run in the same order, so row 0 is its first entry; both names
    // are GBK and need no conversion.
    EXPECT_EQ(trades.texts().rows[0][1],
              InstrumentNameOf(w.shownTrades()[0].market, w.shownTrades()[0].code));
    dates.selectRow(0);
    EXPECT_EQ(trades.rowCount(), static_cast<int>(w.timeDimension().showDate(-1).size()));

    // The summary row sorts as 0 on the date column: last when descending.
    Q_EMIT dates.header()->sectionClicked(0);
    EXPECT_EQ(utf8(dates.cellText(dates.rowCount() - 1, 0)), "综合统计");
    // With true the text is read as a date, where the profits were read with false. The comparison
    // is strict, as a date has a single row.
    EXPECT_GT(cellValue(dates.cellText(0, 0), true), cellValue(dates.cellText(1, 0), true));

    // The export button of the upper pane writes the date list now; 4151 the trade list.
    test::TempDir out;
    prompts->answerFile(out.file("dates.xls"));
    press(4150);
    // The same button wrote the instrument list in the other test; the upper tab decides which
    // list it exports.
    EXPECT_EQ(out.read("dates.xls"), exportText(dates.texts()));
    prompts->answerFile(out.file("trades.xls"));
    press(4151);
    EXPECT_EQ(out.read("trades.xls"), exportText(trades.texts()));

    // A double-click on a trade shows its instrument on the host's chart.
    server->serviceLog.clear();
    Q_EMIT trades.rowActivated(0);
    ASSERT_EQ(server->serviceLog.size(), 1u);
    EXPECT_EQ(server->serviceLog[0].service, 12);
    EXPECT_EQ(server->serviceLog[0].code, std::string(fieldText(w.shownTrades()[0].code)));

    // The explanation page: loaded on its first showing, silently.
    lower->setCurrentIndex(2);
    auto* web = control<CWebBrowser2>(4177);
    EXPECT_FALSE(web->isHidden());
    EXPECT_TRUE(web->silent());
    EXPECT_TRUE(w.explanationLoaded());
    // The page takes the place of the trade list, and the list's export button goes with it.
    EXPECT_TRUE(trades.isHidden());
    EXPECT_TRUE(control<QPushButton>(4151)->isHidden());

    // Back to the instruments: the report again.
    upper->setCurrentIndex(0);
    EXPECT_FALSE(mainList().isHidden());
    EXPECT_EQ(w.lowerTab(), LowerTab::Report);
    EXPECT_FALSE(control<QPushButton>(4148)->isHidden());
}

TEST_F(ResultsWindow, EmptySelectionListsNothingAndTheButtonsDoNothing) {
    runToEnd(request({maexp()}, twoShares()));
    ResultsInputs in = singleInputs();
    in.rowTemplate.formulaId = 99;  // no result has this entry's id
    CEvalRes& w = open(in);
    EXPECT_EQ(mainList().rowCount(), 0);
    EXPECT_TRUE(w.rows().empty());
    server->serviceLog.clear();
    press(4148);
    press(4149);
    press(4150);  // the dialog is still offered: an empty list exports its header
    // The list has no row 0, so the activation must be ignored and not looked up.
    Q_EMIT mainList().rowActivated(0);
    // Covers the chart button, the indicator button and the activation together: none of them
    // reached the host.
    EXPECT_TRUE(server->serviceLog.empty());
    EXPECT_EQ(w.signalWindow(), nullptr);
    EXPECT_EQ(w.reportText(), "");
}

}  // namespace kvt
