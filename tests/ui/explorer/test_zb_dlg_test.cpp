// The indicator explorer offscreen over the terminal's sample data and formula library (with one
// expert formula without parameters added), driven by control id with scripted message boxes:
// its opening state, the start's refusals, a period that forces all local data, a whole run with
// its results window, an objective change after it, a stop halfway, the close refused while
// running, and the main window's start closing the explorer's results window.

#include "ui/explorer/test_zb_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/eval_engine.h"
#include "core/explorer/explorer_start.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/state/global_state.h"
#include "host/calc/catalogue.h"
#include "support/engine_fixture.h"
#include "support/packed.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "ui/controls/control_id.h"
#include "ui/controls/gradient_progress_ctrl.h"
#include "ui/controls/label.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_list.h"
#include "ui/results/eval_res.h"
#include "ui/setup/backtor_sys.h"
#include "ui/setup/formula_tree.h"
#include "ui/setup/page0.h"
#include "ui/setup/page4.h"

namespace kvt {
namespace {

using namespace std::chrono_literals;
using D = CTestZBDlg;
using test::settle;
using test::waitFor;

QString q(const char* utf8) {
    return toQString(gbk(utf8));
}

class Explorer : public test::EngineSuite {
protected:
    static void SetUpTestSuite() { loadSuite(test::plainExpertFormula().formulas); }
    void SetUp() override {
        test::testApplication();
        EngineSuite::SetUp();
        LocalTime now;
        now.year = 2024, now.month = 3, now.day = 15, now.hour = 10;
        setClockForTesting(now);
        userDir = user.path();
        homeDir = user.path();
        evalEngine = std::make_shared<CEvalEngin>();
        w = std::make_unique<CTestZBDlg>();
        w->setInstrument(0, "000001", "SAMPLE");
        w->show();
        settle();
    }
    void TearDown() override {
        w.reset();
        evalEngine.reset();
        setClockForTesting(std::nullopt);
        EngineSuite::TearDown();
    }

    template <typename W = QWidget>
    W* control(int id) {
        W* found = findControl<W>(w.get(), id);
        EXPECT_NE(found, nullptr) << id;
        return found;
    }
    ReportList* list() { return control<ReportList>(D::listId); }
    QString status() { return control<CLabel>(D::statusId)->GetWindowText(); }
    void press(int id) {
        auto* b = control<QPushButton>(id);
        ASSERT_TRUE(b && b->isEnabled()) << id;
        b->click();
        settle();
    }
    // The list row of a formula by its short name, −1 when none.
    int row(const char* name) {
        for (int i = 0; i < list()->rowCount(); ++i)
            if (list()->cellText(i, 0) == name) return i;
        return -1;
    }
    void tick(const char* name, bool on = true) {
        const int r = row(name);
        ASSERT_GE(r, 0) << name;
        list()->topLevelItem(r)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        settle();
    }
    void choosePeriod(int id) {
        auto* combo = control<QComboBox>(D::periodComboId);
        const int index = combo->findData(id);
        ASSERT_GE(index, 0) << id;
        combo->setCurrentIndex(index);
        settle();
    }
    void runToTheEnd() {
        press(D::startStopId);
        ASSERT_TRUE(w->running());
        ASSERT_TRUE(waitFor([&] { return !w->running(); }));
    }

    test::TempDir user;
    std::unique_ptr<CTestZBDlg> w;
};

}  // namespace

TEST_F(Explorer, OpensWithEveryExpertFormulaUntickedAndTheDefaults) {
    EXPECT_EQ(w->windowTitle(), q("探索最佳专家系统 - SAMPLE"));
    EXPECT_EQ(status(), q("评测前,请确保下载的相应数据的完整性.评测时使用评测平台默认方案!"));
    EXPECT_EQ(control<CLabel>(D::statusId)->textColor(), QColor(240, 0, 0));
    ASSERT_EQ(list()->rowCount(), 7);
    EXPECT_EQ(list()->cellText(0, 0), "MAEXP");
    EXPECT_EQ(list()->cellText(6, 0), "PLAINEXP");
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(list()->topLevelItem(i)->checkState(0), Qt::Unchecked);
        EXPECT_EQ(list()->cellText(i, 1), "");
    }
    EXPECT_EQ(control<QComboBox>(D::strategyComboId)->count(), 6);
    EXPECT_EQ(control<QComboBox>(D::strategyComboId)->currentText(), q("净利润最大化"));
    EXPECT_EQ(control<QComboBox>(D::periodComboId)->currentData().toInt(), 4);
    EXPECT_EQ(control<QLineEdit>(D::instrumentCountId)->text(), "1");
    EXPECT_TRUE(control<QRadioButton>(D::allDataId)->isChecked());
    EXPECT_TRUE(control<QRadioButton>(D::dateRangeId)->isEnabled());
    EXPECT_FALSE(control<QDateEdit>(D::startDateId)->isEnabled());
    EXPECT_EQ(control<QDateEdit>(D::endDateId)->date(), QDate(2024, 3, 15));
    EXPECT_EQ(control<QDateEdit>(D::startDateId)->date(), QDate(2023, 3, 16));  // 365 days
    EXPECT_EQ(control<QPushButton>(D::startStopId)->text(), q("开始评测"));
    // The instrument switches without a new window; the title follows.
    w->setInstrument(1, "600001", "OTHER");
    EXPECT_EQ(w->windowTitle(), q("探索最佳专家系统 - OTHER"));
    EXPECT_EQ(std::string(fieldText(w->instrument().code)), "600001");
}

// A whole run of two formulas: the counts, "评测完毕!", the results window per parameter set of
// the first ticked formula, figures in the ticked rows only, an empty parameter cell for the
// formula without parameters. Then a start without a ticked formula is refused, after the
// earlier results window was closed, and no run starts.
TEST_F(Explorer, RunsTickedFormulasThenRefusesAStartWithoutAny) {
    tick("DMIEXP");
    tick("PLAINEXP");
    runToTheEnd();
    EXPECT_EQ(status(), q("评测完毕!"));
    EXPECT_EQ(control<CLabel>(D::statusId)->textColor(), QColor(92, 0, 0));
    EXPECT_EQ(control<QLineEdit>(D::jobsTotalId)->text(), "57");  // 56 sets and one
    EXPECT_EQ(control<QLineEdit>(D::jobsDoneId)->text(), "57");
    EXPECT_FALSE(w->progressTimerActive());
    EXPECT_EQ(control<QPushButton>(D::startStopId)->text(), q("开始评测"));
    EXPECT_TRUE(control<QComboBox>(D::periodComboId)->isEnabled());
    CEvalRes* results = w->resultsWindow();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->inputs().optimisationView);
    EXPECT_EQ(results->parentWidget(), w.get());
    EXPECT_EQ(results->rows().size(), 57u);  // DMIEXP's 56 parameter sets and the summary
    // The run's dates: all local data, 19910101 to today.
    EXPECT_EQ(test::val(w->run()->evaluatedScheme().head().startDate), 19910101);
    EXPECT_EQ(test::val(w->run()->evaluatedScheme().head().endDate), 20240315);

    EXPECT_FALSE(list()->cellText(row("DMIEXP"), 1).empty());
    EXPECT_EQ(list()->cellText(row("DMIEXP"), 5).front(), '(');
    EXPECT_FALSE(list()->cellText(row("PLAINEXP"), 1).empty());
    EXPECT_EQ(list()->cellText(row("PLAINEXP"), 5), "");
    EXPECT_EQ(list()->cellText(row("MAEXP"), 1), "");

    tick("DMIEXP", false);
    tick("PLAINEXP", false);
    prompts->shown.clear();
    press(D::startStopId);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].text, gbk("请先选中评测指标!\r\n"));
    EXPECT_FALSE(w->running());
    EXPECT_EQ(w->resultsWindow(), nullptr);
    EXPECT_FALSE(w->progressTimerActive());
}

// After a run, another objective chooses anew for the ticked rows; an unticked row keeps what
// was last stored for it.
TEST_F(Explorer, ObjectiveChangeAfterARunRecomputesTickedRowsOnly) {
    tick("MAEXP");
    tick("BOLLEXP");
    runToTheEnd();
    const std::string bollByNet = list()->cellText(row("BOLLEXP"), 5);
    const FormulaEntry& boll = w->list().formulas()[static_cast<std::size_t>(row("BOLLEXP"))];
    const FormulaEntry& ma = w->list().formulas()[0];
    const ResultMap& stored = evalEngine->results.resultMap;
    // The fixture shows something only if the objectives disagree on BOLLEXP's best set.
    ASSERT_NE(explorerCells(boll, explorerBest(stored, boll, ExplorerObjective::Trades))[5],
              bollByNet);
    tick("BOLLEXP", false);
    control<QComboBox>(D::strategyComboId)->setCurrentIndex(1);  // the most trades
    settle();
    EXPECT_EQ(list()->cellText(row("BOLLEXP"), 5), bollByNet);
    const ExplorerSlot best = explorerBest(stored, ma, ExplorerObjective::Trades);
    EXPECT_EQ(list()->cellText(row("MAEXP"), 5), explorerCells(ma, best)[5]);
    EXPECT_EQ(list()->cellText(row("MAEXP"), 2), std::to_string(best.result.wins[sideTotal]));
}

TEST_F(Explorer, PeriodOutsideDayToMonthForcesAllLocalData) {
    control<QRadioButton>(D::dateRangeId)->setChecked(true);
    settle();
    EXPECT_TRUE(control<QDateEdit>(D::startDateId)->isEnabled());
    choosePeriod(7);
    EXPECT_TRUE(control<QRadioButton>(D::allDataId)->isChecked());
    EXPECT_FALSE(control<QRadioButton>(D::dateRangeId)->isEnabled());
    EXPECT_FALSE(control<QDateEdit>(D::startDateId)->isEnabled());
    EXPECT_EQ(control<CLabel>(D::noticeId)->GetWindowText(), "");
    tick("PLAINEXP");
    runToTheEnd();
    const SchemeHead h = w->run()->evaluatedScheme().head();
    EXPECT_EQ(test::val(h.startDate), 19910101);
    EXPECT_EQ(test::val(h.endDate), 20240315);
    EXPECT_EQ(test::val(w->run()->request().formulas.front().period), 7);

    // Back on a day period the range may be chosen again; a second-based one shows the notice.
    choosePeriod(5);
    EXPECT_TRUE(control<QRadioButton>(D::dateRangeId)->isEnabled());
    choosePeriod(12);
    EXPECT_EQ(control<CLabel>(D::noticeId)->GetWindowText(), q("不支持秒线数据评测"));
    EXPECT_FALSE(control<QRadioButton>(D::dateRangeId)->isEnabled());
}

TEST_F(Explorer, StartAfterEndIsRefused) {
    control<QRadioButton>(D::dateRangeId)->setChecked(true);
    control<QDateEdit>(D::startDateId)->setDate(QDate(2024, 2, 1));
    control<QDateEdit>(D::endDateId)->setDate(QDate(2024, 1, 1));
    tick("PLAINEXP");
    press(D::startStopId);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].text, gbk("起始日期应在终至日期之前!\r\n\r\n"));
    EXPECT_FALSE(w->running());
}

// A stop halfway: "评测中断...", and a results window with the parameter sets finished so far.
// While the run is active the close is refused.
TEST_F(Explorer, StopHalfwayShowsTheFinishedJobs) {
    tick("KDJEXP");  // 170586 parameter sets
    press(D::startStopId);
    ASSERT_TRUE(w->running());
    EXPECT_EQ(status(), q("正在进行评测..."));
    EXPECT_EQ(control<QPushButton>(D::startStopId)->text(), q("停止评测"));
    EXPECT_FALSE(control<QComboBox>(D::periodComboId)->isEnabled());
    EXPECT_FALSE(control<QPushButton>(D::tickAllId)->isEnabled());
    EXPECT_FALSE(control<QPushButton>(D::evaluationSystemId)->isEnabled());
    EXPECT_TRUE(w->progressTimerActive());
    ASSERT_TRUE(waitFor([] { return jobsDone.load() >= 200; }));
    // The 200 ms timer has shown the counts meanwhile.
    ASSERT_TRUE(waitFor([&] {
        return !control<QLineEdit>(D::jobsDoneId)->text().isEmpty() &&
               control<QLineEdit>(D::jobsDoneId)->text() != "0";
    }));
    EXPECT_EQ(control<QLineEdit>(D::jobsTotalId)->text(), "170586");
    press(D::closeId);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->running());

    press(D::startStopId);
    EXPECT_FALSE(w->running());
    EXPECT_EQ(status(), q("评测中断..."));
    EXPECT_TRUE(w->run()->outcome().interrupted);
    CEvalRes* results = w->resultsWindow();
    ASSERT_NE(results, nullptr);
    const std::size_t sets = results->rows().size() - 1;
    EXPECT_GE(sets, 200u);
    EXPECT_LT(sets, 170586u);
    EXPECT_EQ(sets, evalEngine->results.resultMap.size());
    EXPECT_FALSE(list()->cellText(row("KDJEXP"), 1).empty());

    // Idle again, the close hides the window and forgets the figures.
    press(D::closeId);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->resultsWindow(), nullptr);
    EXPECT_TRUE(evalEngine->results.resultMap.empty());
    w->show();
    settle();
    EXPECT_EQ(list()->cellText(row("KDJEXP"), 1), "");
}

// A click on a figure's header sorts by it, largest first, and the order survives a refill; a
// click on the name column leaves the list order again. "评测系统" asks the plug-in for its main
// window.
TEST_F(Explorer, HeaderSortSurvivesRefillsAndTheEvaluationButtonOpensTheMainWindow) {
    for (const char* name : {"MAEXP", "BOLLEXP", "DMIEXP", "PLAINEXP"}) tick(name);
    runToTheEnd();
    auto wins = [&] {
        std::vector<double> out;
        for (int i = 0; i < list()->rowCount(); ++i)
            if (!list()->cellText(i, 2).empty()) out.push_back(std::stod(list()->cellText(i, 2)));
        return out;
    };
    Q_EMIT list()->headerClicked(2);
    settle();
    std::vector<double> sorted = wins();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_TRUE(std::is_sorted(sorted.rbegin(), sorted.rend()));
    // The rows without figures follow.
    EXPECT_EQ(list()->cellText(4, 1), "");
    control<QComboBox>(D::strategyComboId)->setCurrentIndex(0);
    settle();
    sorted = wins();
    EXPECT_TRUE(std::is_sorted(sorted.rbegin(), sorted.rend()));
    Q_EMIT list()->headerClicked(0);
    settle();
    EXPECT_EQ(list()->cellText(0, 0), "MAEXP");
    EXPECT_EQ(list()->cellText(6, 0), "PLAINEXP");

    int opened = 0;
    w->setEvaluationWindowOpener([&] { ++opened; });
    press(D::evaluationSystemId);
    EXPECT_EQ(opened, 1);
}

TEST_F(Explorer, TickAllTogglesEveryRowAndTheButtonText) {
    press(D::tickAllId);
    EXPECT_EQ(control<QPushButton>(D::tickAllId)->text(), q("全部取消"));
    for (int i = 0; i < list()->rowCount(); ++i)
        EXPECT_EQ(list()->topLevelItem(i)->checkState(0), Qt::Checked);
    EXPECT_EQ(w->list().tickedEntries().size(), 7u);
    press(D::tickAllId);
    EXPECT_EQ(control<QPushButton>(D::tickAllId)->text(), q("全部选中"));
    EXPECT_TRUE(w->list().tickedEntries().empty());
}

// The two windows share the engine and its results: neither starts over the other's run.
TEST_F(Explorer, NeitherWindowStartsOverTheOthersRun) {
    CBacktorSys main;
    main.show();
    settle();
    tick("KDJEXP");  // 170586 parameter sets: still running when the main window is pressed
    press(D::startStopId);
    ASSERT_TRUE(w->running());
    prompts->shown.clear();
    main.onStart();
    settle();
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].text, explorerEngineBusyText() + "\r\n");
    EXPECT_FALSE(main.running());
    EXPECT_TRUE(w->running());
    press(D::startStopId);
    ASSERT_FALSE(w->running());

    // The main window's optimisation of MAEXP over ten shares, and the explorer's start.
    main.selectPage(0);
    auto found = main.page0()->tree()->findItems(QString::fromUtf8("MAEXP - 均线专家系统"),
                                                 Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    main.page0()->tree()->setCurrentItem(found.front());
    settle();
    std::vector<InstrumentRef> shares;
    for (const char* code : {"000001", "000008", "000015", "000022", "000029", "000036"}) {
        InstrumentRef r = zeroed<InstrumentRef>();
        setFieldText(r.code, code);
        shares.push_back(r);
    }
    main.page4()->setInstruments(shares);
    main.page4()->showList();
    currentFormula.params[0].optimise = 1;
    currentFormula.params[1].optimise = 1;
    main.onStart();
    settle();
    ASSERT_TRUE(main.running());
    prompts->shown.clear();
    press(D::startStopId);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].text, explorerEngineBusyText() + "\r\n");
    EXPECT_FALSE(w->running());
    EXPECT_EQ(status(), q("评测中断..."));  // the status of the explorer's own last run
    main.onStart();                         // stops it
    settle();
    EXPECT_FALSE(main.running());
}

TEST_F(Explorer, MainWindowStartClosesTheExplorersResultsWindow) {
    tick("PLAINEXP");
    runToTheEnd();
    ASSERT_NE(w->resultsWindow(), nullptr);
    CBacktorSys main;
    main.onStart();
    settle();
    EXPECT_EQ(w->resultsWindow(), nullptr);
}

}  // namespace kvt
