// The main evaluation window offscreen over the terminal's sample data and formula library,
// driven by control id, with scripted prompts and dialogs answered as a user would: the start's
// tests in their order, whole runs with their progress and results window, a stop halfway and a
// restart at once, the scheme files, the combination panel with its schemes and its unsaved-
// change question, the composite editor, and the navigation.

#include "ui/setup/backtor_sys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/eval_engine.h"
#include "core/facade/host_facade.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/scheme_file.h"
#include "core/scheme/store_names.h"
#include "core/state/global_state.h"
#include "support/engine_fixture.h"
#include "support/instrument_ref.h"
#include "support/packed.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "ui/controls/control_id.h"
#include "ui/controls/gradient_progress_ctrl.h"
#include "ui/controls/label.h"
#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_list.h"
#include "ui/controls/tab_sheet.h"
#include "ui/controls/window_message.h"
#include "ui/results/eval_res.h"
#include "ui/setup/combination_panel.h"
#include "ui/setup/create_zh.h"
#include "ui/setup/formula_tree.h"
#include "ui/setup/open_zh.h"
#include "ui/setup/page0.h"
#include "ui/setup/page1.h"
#include "ui/setup/page2.h"
#include "ui/setup/page3.h"
#include "ui/setup/page4.h"
#include "ui/setup/page5.h"
#include "ui/setup/tj_warn_conf_dlg.h"
#include "ui/setup/zh_conf_desc_dlg.h"
#include "ui/setup/zh_conf_dlg.h"

namespace kvt {
namespace {

using test::namedInstrument;
using test::settle;
using test::waitFor;

using namespace std::chrono_literals;

QString q(const char* utf8) {
    return toQString(gbk(utf8));
}

std::string utf8(const std::string& gbkText) {
    return gbkToUtf8Lossy(gbkText);
}

// The sample's shares in the order of its instrument table.
std::vector<InstrumentRef> shares(std::size_t n) {
    const std::pair<std::uint8_t, const char*> codes[] = {
        {0, "000001"}, {0, "000008"}, {0, "000015"}, {0, "000022"}, {0, "000029"},
        {0, "000036"}, {0, "002001"}, {0, "002008"}, {0, "002015"}, {0, "002022"},
        {0, "002029"}, {0, "300001"}, {0, "300008"}, {0, "300015"}, {0, "300022"},
        {0, "300029"}, {1, "600001"}, {1, "600008"}, {1, "600015"}};
    std::vector<InstrumentRef> out;
    for (std::size_t i = 0; i < n && i < std::size(codes); ++i)
        out.push_back(namedInstrument(codes[i].first, codes[i].second));
    return out;
}

// Answers the next modal dialog of type Dialog once it runs: act does what the user does in it
// (and closes it). Polls, since the dialog opens inside the handler of a press.
template <typename Dialog>
void whenModal(std::function<void(Dialog&)> act) {
    auto* timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act, started] {
        auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        // A dialog that never opens must not leave the timer behind for the next test.
        if (!d && started->elapsed() < 20000) return;
        timer->stop();
        timer->deleteLater();
        if (d) act(*d);
    });
    timer->start();
}

class MainWindow : public test::EngineSuite {
protected:
    void SetUp() override {
        test::testApplication();
        EngineSuite::SetUp();
        userDir = user.path();
        homeDir = user.path();
        evalEngine = std::make_shared<CEvalEngin>();
        open();
    }
    void TearDown() override {
        // No question is left for a destruction without anyone to answer a name dialog.
        combinationMode = 0;
        w.reset();
        evalEngine.reset();
        EngineSuite::TearDown();
    }

    void open() {
        w = std::make_unique<CBacktorSys>();
        w->show();
        settle();
    }
    template <typename W = QWidget>
    W* control(int id, QWidget* root = nullptr) {
        W* found = findControl<W>(root ? root : w.get(), id);
        EXPECT_NE(found, nullptr) << id;
        return found;
    }
    QPushButton* button(int id) { return control<QPushButton>(id); }
    void press(int id) {
        QPushButton* b = button(id);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled() && b->isVisible()) << id;
        b->click();
        settle();
    }
    ReportList* schemes() { return control<ReportList>(4028); }
    QString startText() { return button(4005)->text(); }

    // Chooses a formula in the tree by its text, on the formula page, then returns to page.
    void choose(const char* utf8Text, int page = 0) {
        w->selectPage(0);
        auto found = w->page0()->tree()->findItems(QString::fromUtf8(utf8Text),
                                                   Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << utf8Text;
        w->page0()->tree()->setCurrentItem(found.front());
        w->selectPage(page);
        settle();
    }
    void setInstruments(std::vector<InstrumentRef> list) {
        w->page4()->setInstruments(std::move(list));
        w->page4()->showList();
    }
    // A block of a page from a changed default head.
    static SchemeHead headWith(const std::function<void(SchemeHead&)>& change) {
        SchemeHead h = defaultSchemeRecord().head();
        change(h);
        return h;
    }
    void opening(const std::function<void(SchemeHead&)>& change) {
        w->page1()->setBlock(headWith(change));
        w->page1()->showBlock();
    }
    void fees(const std::function<void(SchemeHead&)>& change) {
        w->page2()->setBlock(headWith(change));
        w->page2()->showBlock();
    }
    void closing(const std::function<void(SchemeHead&)>& change) {
        w->page3()->setBlock(headWith(change));
        w->page3()->showBlock();
    }
    void year2023() {
        opening([](SchemeHead& h) {
            h.startDate = 20230101;
            h.endDate = 20231231;
        });
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& s : prompts->shown) out.push_back(utf8(s.text));
        return out;
    }
    // Presses start and lets the run end by itself, as the timer sees it.
    void runToEnd() {
        press(4005);
        ASSERT_TRUE(w->running());
        ASSERT_TRUE(waitFor([&] { return !w->running(); }));
        settle();
    }

    test::TempDir user;
    std::unique_ptr<CBacktorSys> w;
};

}  // namespace

TEST_F(MainWindow, OpensWithItsPagesAndControls) {
    EXPECT_EQ(utf8(fromQString(w->windowTitle())), "程序交易评测系统");
    EXPECT_EQ(controlIdOf(w.get()), 4053);
    CTabSheet* tabs = control<CTabSheet>(4000);
    ASSERT_EQ(tabs->GetPageCount(), 6);
    const char* titles[] = {"评测公式", "建仓规则", "交易方式", "平仓规则", "评测品种", "设置报告"};
    const int ids[] = {4054, 4055, 4056, 4057, 4058, 4059};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tabs->tabText(i), q(titles[i]));
        EXPECT_EQ(tabs->templateIdOf(i), ids[i]);
    }
    EXPECT_EQ(w->currentPage(), 0);
    // The window's own controls come first in a search by id, before a page's of the same id.
    const std::pair<int, const char*> buttons[] = {
        {4001, "引入方案"}, {4109, "保存方案"},  {4110, "下载数据"}, {4003, "< 上一步"},
        {4004, "下一步 >"}, {4006, "组合评测∨"}, {4005, "开始评测"}, {4007, "评测报告"},
        {2, "关闭"},        {3, "添加方案∨"},    {5, "更新方案∨"},   {4, "删除方案"},
        {6, "新建组合"},    {7, "打开组合"},     {8, "保存组合"},    {9, "删除组合"}};
    for (const auto& [id, text] : buttons) EXPECT_EQ(button(id)->text(), q(text)) << text;
    EXPECT_FALSE(button(4007)->isEnabled());
    EXPECT_FALSE(button(4003)->isEnabled());
    EXPECT_TRUE(button(4004)->isEnabled());
    EXPECT_TRUE(control<CGradientProgressCtrl>(4034)->isHidden());
    EXPECT_EQ(control<CLabel>(4179)->text(), QString());
    EXPECT_EQ(
        control<CLabel>(4154)->text(),
        q("上方编辑好方案后点击【添加方案】  下方列表双击方案,在上方修改完成后点击【更新方案】"));
    EXPECT_TRUE(w->combinationPanel()->isHidden());
    // The default scheme fills the pages: the day period, forward adjustment, its dates.
    EXPECT_EQ(w->page0()->period(), 4);
    EXPECT_EQ(w->page0()->priceAdjust(), 1);
    EXPECT_TRUE(std::filesystem::is_directory(user.file("backtor")));
}

TEST_F(MainWindow, StartTestsInTheirOrderEachWithItsMessageAndPage) {
    // Everything the tests look at is wrong at first; each row mends what its test found, and the
    // next test in the order is the one that fails.
    closing([](SchemeHead&) {});
    opening([](SchemeHead& h) {
        h.startDate = 20240101;
        h.endDate = 20230101;
    });
    fees([](SchemeHead& h) { h.futuresMargin = 0; });
    w->page0()->setPeriod(12);  // five seconds
    struct Row {
        const char* mend;
        std::function<void()> apply;
        const char* message;
        int page;  // the page selected afterwards; every row starts on page 2
    };
    const Row rows[] = {
        {"nothing yet", [] {}, "请选择评测的公式!", 0},
        {"an indicator chosen", [&] { choose("MACD - 平滑异同平均线", 2); },
         "请加入参加评测的品种!", 4},
        {"an instrument", [&] { setInstruments(shares(1)); }, "需要至少设置一个平仓条件!", 3},
        {"a closing rule", [&] { closing([](SchemeHead& h) { h.maxLossOn = 1; }); },
         "评测时间段设置错误!", 1},
        {"the dates", [&] { year2023(); }, "期货保证金必须大于0，评测不能开始。", 2},
        {"the margin, and a tradable formula with account functions",
         [&] {
             fees([](SchemeHead&) {});
             choose("TRMA - 双均线交易系统(可交易)", 2);
             tradableHasAccountFunctions = 1;
         },
         "逐K线运行指标中含有帐户函数，暂不支持测试!", 2},
        {"an expert", [&] { choose("MAEXP - 均线专家系统", 2); },
         "暂不支持秒线周期，请重新选择周期!", 0},
    };
    for (const Row& r : rows) {
        // Mended before the page of the last refusal is left, which checks its own fields.
        r.apply();
        w->selectPage(2);
        settle();
        prompts->shown.clear();
        press(4005);
        ASSERT_EQ(prompts->shown.size(), 1u) << r.mend;
        EXPECT_EQ(utf8(prompts->shown[0].text), std::string(r.message) + "\r\n") << r.mend;
        EXPECT_EQ(prompts->shown[0].caption, "KvtW");
        EXPECT_EQ(prompts->shown[0].flags, mb::ok | mb::iconExclamation) << r.mend;
        EXPECT_EQ(w->currentPage(), r.page) << r.mend;
        EXPECT_FALSE(w->running()) << r.mend;
        EXPECT_EQ(startText(), q("开始评测"));
    }
    // With the day period every test passes and the run starts.
    w->selectPage(0);
    w->page0()->setPeriod(4);
    w->selectPage(2);
    prompts->shown.clear();
    press(4005);
    EXPECT_TRUE(w->running());
    EXPECT_EQ(w->currentPage(), 5);
    ASSERT_TRUE(waitFor([&] { return !w->running(); }));
}

TEST_F(MainWindow, RunFollowsItsProgressAndOpensTheResults) {
    choose("MAEXP - 均线专家系统", 1);
    setInstruments({namedInstrument(0, "000001"), namedInstrument(1, "600001")});
    year2023();
    press(4005);
    ASSERT_TRUE(w->running());
    // The running layout: the file and navigation commands hidden, every setting disabled, the
    // progress shown and polled.
    EXPECT_EQ(startText(), q("停止评测"));
    for (int id : {4001, 4109, 4110, 4003, 4004}) EXPECT_TRUE(button(id)->isHidden()) << id;
    for (int id : {4007, 2, 4006, 3, 4, 5, 6, 7, 8, 9}) EXPECT_FALSE(button(id)->isEnabled()) << id;
    EXPECT_FALSE(control<CTabSheet>(4000)->isEnabled());
    EXPECT_TRUE(control<CGradientProgressCtrl>(4034)->isVisible());
    EXPECT_TRUE(w->progressTimerActive());
    EXPECT_TRUE(w->clockTimerActive());
    EXPECT_EQ(w->currentPage(), 5);
    // The close command is refused while the engine reads the settings.
    button(2)->setEnabled(true);
    w->reject();
    EXPECT_TRUE(w->isVisible());
    button(2)->setEnabled(false);

    // The timer sees the end and opens the results without a press.
    ASSERT_TRUE(waitFor([&] { return !w->running(); }));
    settle();
    EXPECT_FALSE(w->progressTimerActive());
    EXPECT_FALSE(w->clockTimerActive());
    EXPECT_EQ(startText(), q("开始评测"));
    for (int id : {4001, 4109, 4110, 4003, 4004}) EXPECT_TRUE(button(id)->isVisible()) << id;
    for (int id : {4007, 2, 4006}) EXPECT_TRUE(button(id)->isEnabled()) << id;
    EXPECT_TRUE(control<CTabSheet>(4000)->isEnabled());
    EXPECT_TRUE(control<CGradientProgressCtrl>(4034)->isHidden());
    const std::string progress = fromQString(control<CLabel>(4152)->text());
    EXPECT_TRUE(std::regex_match(progress, std::regex("2/2 00:0[0-9]"))) << progress;

    CEvalRes* results = w->resultsWindow();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    EXPECT_EQ(results->parentWidget(), w.get());
    EXPECT_EQ(controlIdOf(results), 4067);
    EXPECT_EQ(results->rows().size(), 3u);  // the summary row and the two instruments
    EXPECT_FALSE(results->inputs().optimisationView);
    EXPECT_FALSE(w->run()->outcome().interrupted);

    // "评测报告" shows the hidden window again.
    results->hide();
    press(4007);
    EXPECT_TRUE(results->isVisible());
}

TEST_F(MainWindow, StopPressedHalfwayOpensTheResultsFoundSoFar) {
    choose("MAEXP - 均线专家系统", 2);
    setInstruments(shares(19));
    opening([](SchemeHead& h) {
        h.startDate = 20160101;
        h.endDate = 20251231;
    });
    // Every parameter set of both parameters: 20 × 20 sets on each instrument, over ten years.
    currentFormula.params[0].optimise = 1;
    currentFormula.params[1].optimise = 1;
    press(4005);
    ASSERT_TRUE(w->running());
    // Waited for without the event loop, so that the window's timer cannot see an end first.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (jobsDone.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GT(jobsDone.load(), 0);
    press(4005);
    EXPECT_FALSE(w->running());
    const RunOutcome& outcome = w->run()->outcome();
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_LT(outcome.jobsDone, static_cast<int>(outcome.jobsTotal));
    EXPECT_EQ(outcome.jobsTotal, 19.0f * 400);
    CEvalRes* results = w->resultsWindow();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->inputs().optimisationView);
    // 991 × 220 design pixels at 96 dpi, as far as the window's own panes let it shrink.
    EXPECT_EQ(results->width(), 991);
    EXPECT_EQ(results->height(), std::max(220, results->minimumSizeHint().height()));
    // The parameter sets of the jobs done so far, with the summary row.
    EXPECT_GE(results->rows().size(), 2u);
    EXPECT_LE(results->rows().size(), 401u);
    EXPECT_EQ(startText(), q("开始评测"));
    EXPECT_TRUE(button(4007)->isEnabled());
}

TEST_F(MainWindow, StartStopAndStartAgainShowsTheSecondRunsOwnResults) {
    choose("MAEXP - 均线专家系统", 2);
    setInstruments(shares(10));
    currentFormula.params[0].optimise = 1;
    currentFormula.params[1].optimise = 1;
    press(4005);
    press(4005);
    CEvalRes* first = w->resultsWindow();
    ASSERT_NE(first, nullptr);
    // At once another run, on one other share, without optimisation.
    currentFormula.params[0].optimise = 0;
    currentFormula.params[1].optimise = 0;
    setInstruments({namedInstrument(1, "600008")});
    year2023();
    runToEnd();
    CEvalRes* second = w->resultsWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(w->run()->outcome().interrupted);
    EXPECT_FALSE(second->inputs().optimisationView);
    ASSERT_EQ(second->rows().size(), 2u);
    const EvalJob& key = std::next(second->rows().begin())->first;
    EXPECT_EQ(std::string(fieldText(key.code)), "600008");
    EXPECT_EQ(w->run()->outcome().jobsDone, 1);
}

TEST_F(MainWindow, HostRefusingTheDataEndsTheStartSilently) {
    choose("MAEXP - 均线专家系统", 2);
    setInstruments(shares(2));
    server->refusePrepare = true;
    prompts->shown.clear();
    press(4005);
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_FALSE(w->running());
    EXPECT_FALSE(w->progressTimerActive());
    EXPECT_EQ(startText(), q("开始评测"));
    EXPECT_EQ(w->resultsWindow(), nullptr);
    EXPECT_FALSE(button(4007)->isEnabled());
    EXPECT_TRUE(button(4001)->isVisible());
    EXPECT_TRUE(control<CTabSheet>(4000)->isEnabled());
}

TEST_F(MainWindow, TimeDimensionThatCannotHoldIsAskedAbout) {
    // An expert system never qualifies for the time dimension.
    choose("MAEXP - 均线专家系统", 1);
    setInstruments(shares(1));
    year2023();
    closing([](SchemeHead& h) { h.timeDimension = 1; });
    prompts->answer(Button::No);
    press(4005);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0],
              "时间维度方式的满足条件不成立，将只以品种维度方式显示评测结果。\r\n是否继续？\r\n\r\n"
              "\r\n");
    EXPECT_EQ(prompts->shown[0].flags, mb::yesNo | mb::iconExclamation);
    EXPECT_FALSE(w->running());
    EXPECT_EQ(w->currentPage(), 3);
    EXPECT_TRUE(control<QCheckBox>(CPage3::timeDimensionId, w->page3())->isChecked());

    prompts->answer(Button::Yes);
    runToEnd();
    EXPECT_FALSE(w->page3()->timeDimensionRequested());
    EXPECT_FALSE(control<QCheckBox>(CPage3::timeDimensionId, w->page3())->isChecked());
    EXPECT_EQ(timeDimensionMode, 0);
}

TEST_F(MainWindow, SchemeSavedAndImportedThroughThePages) {
    choose("MAEXP - 均线专家系统", 1);
    control<QLineEdit>(CPage1::capitalId, w->page1())->setText("250000");
    control<QDateEdit>(CPage1::startDateId, w->page1())->setDate(QDate(2022, 1, 3));
    control<QDateEdit>(CPage1::endDateId, w->page1())->setDate(QDate(2022, 12, 30));
    w->selectPage(2);
    control<QLineEdit>(CPage2::marginId, w->page2())->setText("15");
    w->selectPage(3);
    control<QCheckBox>(CPage3::maxLossOnId, w->page3())->click();
    control<QLineEdit>(CPage3::maxLossId, w->page3())->setText("7.5");
    setInstruments({namedInstrument(0, "000008"), namedInstrument(1, "600015")});
    w->selectPage(0);
    QComboBox* period = control<QComboBox>(CTjWarnConfDlg::periodId, w->page0());
    const int week = period->findText(q("周线"));
    ASSERT_GE(week, 0);
    period->setCurrentIndex(week);
    Q_EMIT period->activated(week);
    control<QComboBox>(CTjWarnConfDlg::priceAdjustId, w->page0())->setCurrentIndex(2);

    const std::string chosen = user.path() + "mine.txt";
    prompts->answerFile(chosen);
    press(4109);
    ASSERT_EQ(prompts->fileRequests.size(), 1u);
    EXPECT_TRUE(prompts->fileRequests[0].save);
    EXPECT_EQ(utf8(prompts->fileRequests[0].filter), "程序交易评测方案(*.tes)|*.tes||");
    EXPECT_EQ(texts(), (std::vector<std::string>{"程序交易评测方案保存成功!\r\n"}));
    const std::string path = user.path() + "mine.tes";
    const SchemeRead saved = readSchemeFile(path);
    ASSERT_TRUE(saved.opened);
    EXPECT_EQ(saved.fileLength, 309);  // two instruments
    const SchemeHead h = saved.record.head();
    EXPECT_EQ(test::val(h.period), 5);
    EXPECT_EQ(test::val(h.priceAdjust), 2);
    EXPECT_EQ(test::val(h.initialCapital), 250000.0);
    EXPECT_EQ(test::val(h.startDate), 20220103);
    EXPECT_EQ(test::val(h.futuresMargin), 15);
    EXPECT_EQ(test::val(h.maxLossOn), 1);
    EXPECT_EQ(test::val(h.maxLoss), 7.5f);

    // A folder that does not exist: the failure is said, nothing is written.
    prompts->shown.clear();
    prompts->answerFile(user.path() + "missing/mine");
    press(4109);
    EXPECT_EQ(texts(), (std::vector<std::string>{"创建程序交易评测方案文件失败!\r\n"}));
    EXPECT_FALSE(fileExists(user.path() + "missing/mine.tes"));

    // Other values in the pages, then the file imported again.
    w->selectPage(1);
    control<QLineEdit>(CPage1::capitalId, w->page1())->setText("1");
    setInstruments({});
    w->selectPage(0);
    w->page0()->setPeriod(4);
    w->page0()->setPriceAdjust(0);
    prompts->shown.clear();
    prompts->answerFile(path);
    press(4001);
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_EQ(prompts->fileRequests.back().save, false);
    EXPECT_EQ(w->page0()->period(), 5);
    EXPECT_EQ(w->page0()->priceAdjust(), 2);
    EXPECT_EQ(control<QLineEdit>(CPage1::capitalId, w->page1())->text(), "250000");
    EXPECT_EQ(control<QDateEdit>(CPage1::startDateId, w->page1())->date(), QDate(2022, 1, 3));
    EXPECT_EQ(control<QLineEdit>(CPage2::marginId, w->page2())->text(), "15");
    EXPECT_TRUE(control<QCheckBox>(CPage3::maxLossOnId, w->page3())->isChecked());
    EXPECT_EQ(control<QLineEdit>(CPage3::maxLossId, w->page3())->text(), "7.5");
    EXPECT_EQ(control<QListWidget>(CPage4::listId, w->page4())->count(), 2);
    EXPECT_EQ(schemeRecord->bytes(), saved.record.bytes());
    // What is evaluated follows the period the page shows.
    EXPECT_EQ(test::val(currentFormula.period), 5);

    // A file that is no scheme: the message, and the pages keep what they show.
    const std::string bad = user.file("bad.tes");
    ASSERT_TRUE(writeWholeFile(bad, std::string(100, 'x')));
    prompts->shown.clear();
    prompts->answerFile(bad);
    press(4001);
    EXPECT_EQ(texts(), (std::vector<std::string>{"文件格式有问题!\r\n"}));
    EXPECT_EQ(control<QLineEdit>(CPage1::capitalId, w->page1())->text(), "250000");

    // "保存为默认方案" writes the default file without a dialog.
    w->selectPage(5);
    prompts->shown.clear();
    const std::size_t dialogs = prompts->fileRequests.size();
    control<QPushButton>(CPage5::saveDefaultId, w->page5())->click();
    settle();
    EXPECT_EQ(prompts->fileRequests.size(), dialogs);
    EXPECT_EQ(saveAsDefaultRequested, 0);
    const SchemeRead def = readSchemeFile(defaultSchemePath(userDir));
    ASSERT_TRUE(def.opened);
    EXPECT_EQ(test::val(def.record.head().initialCapital), 250000.0);

    // The next opening of the window reads the default scheme.
    combinationMode = 0;
    w.reset();
    open();
    EXPECT_EQ(w->page0()->period(), 5);
    EXPECT_EQ(control<QLineEdit>(CPage1::capitalId, w->page1())->text(), "250000");
}

TEST_F(MainWindow, PanelOpensAndClosesAndStaysUsableAtAnyHeight) {
    const int compact = w->height();
    EXPECT_EQ(compact, w->compactHeight());
    press(4006);
    EXPECT_TRUE(w->panelOpen());
    EXPECT_EQ(combinationMode, 1);
    EXPECT_EQ(button(4006)->text(), q("组合评测∧"));
    EXPECT_TRUE(w->combinationPanel()->isVisible());
    EXPECT_EQ(w->height(), w->fullHeight());
    EXPECT_GT(w->fullHeight(), compact);

    // A window manager that keeps the window at its height: the panel and the buttons still
    // fit, and the pages scroll.
    w->resize(w->width(), compact);
    settle();
    const QRect inside = w->rect();
    for (QWidget* c : {static_cast<QWidget*>(schemes()), static_cast<QWidget*>(button(4005)),
                       static_cast<QWidget*>(button(3))}) {
        const QRect r(c->mapTo(w.get(), QPoint(0, 0)), c->size());
        EXPECT_TRUE(inside.contains(r)) << controlIdOf(c);
        EXPECT_GT(r.height(), 10) << controlIdOf(c);
    }
    EXPECT_NE(w->findChild<QScrollArea*>(), nullptr);

    press(4006);
    EXPECT_FALSE(w->panelOpen());
    EXPECT_EQ(combinationMode, 0);
    EXPECT_EQ(button(4006)->text(), q("组合评测∨"));
    EXPECT_TRUE(w->combinationPanel()->isHidden());
}

TEST_F(MainWindow, StartWithTheCombinationOpenAndNoScheme) {
    press(4006);
    w->selectPage(2);
    prompts->shown.clear();
    press(4005);
    EXPECT_EQ(texts(), (std::vector<std::string>{"当前组合没有方案可供评测!\r\n"}));
    EXPECT_EQ(w->currentPage(), 2);
    EXPECT_FALSE(w->running());
    EXPECT_EQ(w->resultsWindow(), nullptr);
}

TEST_F(MainWindow, SchemesAddedAndUpdatedWithConsecutiveIds) {
    press(4006);
    choose("MAEXP - 均线专家系统", 1);
    setInstruments(
        {namedInstrument(0, "000001"), namedInstrument(0, "000008"), namedInstrument(0, "000015")});
    year2023();
    press(3);
    const std::vector<CombinationItem>& items = combinations.combinationItems;
    ASSERT_EQ(items.size(), 3u);
    const std::uint32_t t = items[0].formula.id;
    EXPECT_EQ(test::val(items[1].formula.id), t + 1);
    EXPECT_EQ(test::val(items[2].formula.id), t + 2);
    ASSERT_EQ(schemes()->rowCount(), 3);
    EXPECT_EQ(schemes()->cellText(1, 0), "000008");
    EXPECT_EQ(utf8(schemes()->cellText(1, 2)), "MAEXP(5,30)");
    EXPECT_EQ(utf8(schemes()->cellText(1, 3)), "日线");
    EXPECT_EQ(schemes()->cellText(1, 4), "2023/01/01-2023/12/31");
    EXPECT_EQ(schemes()->cellText(1, 5), "1000000");
    EXPECT_EQ(schemes()->topLevelItem(1)->icon(0).pixmap(16, 16).toImage(),
              resourceIcon(4150).pixmap(16, 16).toImage());

    // Without a selected row.
    prompts->shown.clear();
    press(5);
    press(4);
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"请选中您要更新的方案!\r\n", "请选中您要删除的方案!\r\n"}));

    // Row 2 updated with a scheme on two instruments: it is replaced by the first, the second
    // comes at the end.
    setInstruments({namedInstrument(1, "600001"), namedInstrument(1, "600008")});
    w->selectPage(1);
    control<QLineEdit>(CPage1::capitalId, w->page1())->setText("2.5");
    w->selectPage(2);
    schemes()->selectRow(1);
    prompts->shown.clear();
    press(5);
    EXPECT_TRUE(prompts->shown.empty());
    ASSERT_EQ(items.size(), 4u);
    const std::vector<std::string> codes = {schemes()->cellText(0, 0), schemes()->cellText(1, 0),
                                            schemes()->cellText(2, 0), schemes()->cellText(3, 0)};
    EXPECT_EQ(codes, (std::vector<std::string>{"000001", "600001", "000015", "600008"}));
    EXPECT_EQ(schemes()->cellText(1, 5), "2.5");
    EXPECT_EQ(schemes()->cellText(2, 5), "1000000");
    const std::uint32_t u = items[1].formula.id;
    EXPECT_EQ(test::val(items[3].formula.id), u + 1);

    // A refused scheme adds nothing: the test's message and page, for add and update alike.
    setInstruments({});
    prompts->shown.clear();
    press(3);
    EXPECT_EQ(texts(), (std::vector<std::string>{"请加入参加评测的品种!\r\n"}));
    EXPECT_EQ(w->currentPage(), 4);
    EXPECT_EQ(items.size(), 4u);

    // Deleting row 1.
    schemes()->selectRow(0);
    press(4);
    ASSERT_EQ(schemes()->rowCount(), 3);
    EXPECT_EQ(schemes()->cellText(0, 0), "600001");

    // A double-click loads the scheme into the pages.
    w->page0()->setPriceAdjust(2);
    Q_EMIT schemes()->rowActivated(0);
    settle();
    EXPECT_EQ(w->currentPage(), 0);
    EXPECT_EQ(w->page4()->instruments().size(), 1u);
    EXPECT_EQ(std::string(fieldText(w->page4()->instruments()[0].code)), "600001");
    EXPECT_EQ(w->page0()->priceAdjust(), 0);  // "不复权": the scheme's bytes 0 to 3 are zero
    EXPECT_EQ(schemeRecord->size(), 239u);
    EXPECT_EQ(test::val(schemeRecord->head().initialCapital), 2.5);
    w->selectPage(1);
    EXPECT_EQ(control<QLineEdit>(CPage1::capitalId, w->page1())->text(), "2.5");
    EXPECT_EQ(formulaSelected, 1);
    EXPECT_EQ(std::string(fieldText(currentFormula.shortName)), "MAEXP");

    // The combination runs: one result per scheme, in the combination's view.
    runToEnd();
    CEvalRes* results = w->resultsWindow();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->inputs().combinationView);
    EXPECT_EQ(results->inputs().items.size(), 3u);
    EXPECT_EQ(results->rows().size(), 4u);
}

TEST_F(MainWindow, UnsavedQuestionIsAskedOnceOnClose) {
    press(4006);
    choose("MAEXP - 均线专家系统", 2);
    setInstruments(shares(1));
    press(3);
    prompts->shown.clear();
    prompts->answer(Button::No);
    press(2);
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(utf8(prompts->shown[0].text), "组合尚未保存，您是否保存？\r\n");
    EXPECT_EQ(prompts->shown[0].flags, mb::yesNo | mb::iconQuestion);
    EXPECT_TRUE(fileExists(combinationIndexPath(userDir)));
    EXPECT_TRUE(fileExists(compositeIndexPath(userDir)));

    // The next opening shows the window with its state; closing for good asks nothing more.
    w->show();
    EXPECT_TRUE(w->panelOpen());
    EXPECT_EQ(schemes()->rowCount(), 1);
    w.reset();
    EXPECT_EQ(prompts->shown.size(), 1u);
}

TEST_F(MainWindow, UnsavedQuestionAnsweredYesSavesUnderTheCurrentName) {
    press(4006);
    whenModal<CCreateZh>([](CCreateZh& d) {
        d.nameEdit()->setText("daily");
        d.accept();
    });
    press(6);
    choose("MAEXP - 均线专家系统", 2);
    setInstruments(shares(2));
    press(3);
    prompts->shown.clear();
    prompts->answer(Button::Yes);
    press(2);
    EXPECT_EQ(texts(), (std::vector<std::string>{"组合“daily”尚未保存，您是否保存？\r\n"}));
    std::optional<Bytes> stored = readWholeFile(*combinationFilePath(userDir, "daily"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 2u * 901);
    EXPECT_FALSE(isCombinationUnsaved(combinations));
}

TEST_F(MainWindow, CombinationsCreatedSavedOpenedAndDeleted) {
    press(4006);
    choose("MAEXP - 均线专家系统", 2);
    setInstruments(shares(2));

    // "新建组合": the name dialog titled so, the name added and made current.
    whenModal<CCreateZh>([](CCreateZh& d) {
        EXPECT_EQ(d.windowTitle(), q("新建组合"));
        d.nameEdit()->setText(q("均线组合"));
        d.accept();
    });
    press(6);
    EXPECT_EQ(control<CLabel>(4179)->text(), q("当前组合:均线组合"));
    press(3);
    prompts->shown.clear();
    press(8);
    EXPECT_EQ(texts(), (std::vector<std::string>{"保存组合成功！\r\n"}));
    EXPECT_EQ(prompts->shown[0].flags, mb::ok | mb::iconInformation);

    // A second, unnamed until it is saved: the name dialog titled "保存组合".
    whenModal<CCreateZh>([](CCreateZh& d) {
        d.nameEdit()->setText("second");
        d.accept();
    });
    press(6);
    setInstruments(shares(1));
    press(3);
    // Cancelling the name of a save keeps the schemes in the list.
    combinations.currentCombination = -1;
    whenModal<CCreateZh>([](CCreateZh& d) {
        EXPECT_EQ(d.windowTitle(), q("保存组合"));
        d.reject();
    });
    prompts->shown.clear();
    press(8);
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_EQ(schemes()->rowCount(), 1);

    // Opening the first asks about the unsaved one first.
    whenModal<COpenZh>([](COpenZh& d) {
        d.list()->selectRow(0);
        d.onAction();
    });
    prompts->answer(Button::No);
    press(7);
    EXPECT_EQ(texts(), (std::vector<std::string>{"组合尚未保存，您是否保存？\r\n"}));
    EXPECT_EQ(control<CLabel>(4179)->text(), q("当前组合:均线组合"));
    EXPECT_EQ(schemes()->rowCount(), 2);

    // Deleting it: its file goes, the list empties, no combination is current.
    ASSERT_TRUE(fileExists(*combinationFilePath(userDir, gbk("均线组合"))));
    whenModal<COpenZh>([](COpenZh& d) {
        d.list()->selectRow(0);
        d.onAction();
    });
    press(9);
    EXPECT_FALSE(fileExists(*combinationFilePath(userDir, gbk("均线组合"))));
    EXPECT_EQ(schemes()->rowCount(), 0);
    EXPECT_EQ(control<CLabel>(4179)->text(), QString());
    EXPECT_EQ(combinations.combinationNames, (std::vector<std::string>{"second"}));
}

TEST_F(MainWindow, CompositeMadeInTheEditorIsSelectedAndDescribed) {
    choose("MAEXP - 均线专家系统");
    whenModal<CZhConfDlg>([](CZhConfDlg& d) {
        auto* tree = findControl<QTreeWidget>(&d, CZhConfDlg::treeId);
        for (const char* name : {"MAEXP - 均线专家系统", "KDJEXP - KDJ专家系统"}) {
            auto found =
                tree->findItems(QString::fromUtf8(name), Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(found.size(), 1);
            tree->setCurrentItem(found.front());
            d.onAddFormula();
        }
        findControl<QLineEdit>(&d, CZhConfDlg::nameId)->setText(q("双专家"));
        d.accept();
    });
    Q_EMIT w->page0()->newCompositeRequested();
    settle();
    ASSERT_EQ(composites.compositeFormulas.size(), 1u);
    EXPECT_EQ(compositeMode, 1);
    EXPECT_EQ(compositeIndex, 0);
    EXPECT_EQ(formulaSelected, 1);
    const std::vector<std::string>& lines = w->compositeDescription()->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(utf8(lines[0]), "MAEXP(5,30)");
    EXPECT_TRUE(w->compositeDescription()->isVisible());

    // Edited without renaming: the name passes, the mode is stored.
    whenModal<CZhConfDlg>([](CZhConfDlg& d) {
        findControl<QRadioButton>(&d, CZhConfDlg::anySufficesId)->setChecked(true);
        d.accept();
    });
    Q_EMIT w->page0()->editCompositeRequested();
    settle();
    EXPECT_EQ(test::val(composites.compositeFormulas[0].combineMode), 1u);
    EXPECT_EQ(w->compositeDescription()->heading()->text(), q("以下公式相或"));

    // The composite runs through the composite path and opens the composite view.
    setInstruments(shares(1));
    year2023();
    w->selectPage(2);
    runToEnd();
    ASSERT_NE(w->resultsWindow(), nullptr);
    EXPECT_TRUE(w->resultsWindow()->inputs().compositeView);
    EXPECT_EQ(w->resultsWindow()->inputs().compositeIndex, 0);

    // Written when the window closes.
    press(2);
    EXPECT_TRUE(fileExists(*compositeFilePath(userDir, gbk("双专家"))));
}

TEST_F(MainWindow, NavigationAndTheGoToPageMessage) {
    press(4004);
    EXPECT_EQ(w->currentPage(), 1);
    EXPECT_TRUE(button(4003)->isEnabled());
    press(4003);
    EXPECT_EQ(w->currentPage(), 0);
    sendWindowMessage(w.get(), WindowMessage::WizardStep, 5);
    EXPECT_EQ(w->currentPage(), 5);
    EXPECT_FALSE(button(4004)->isEnabled());
    sendWindowMessage(w.get(), WindowMessage::WizardStep, 6);
    sendWindowMessage(w.get(), WindowMessage::WizardStep, -1);
    EXPECT_EQ(w->currentPage(), 5);
    // A click on a tab.
    control<CTabSheet>(4000)->setCurrentIndex(2);
    EXPECT_EQ(w->currentPage(), 2);
    EXPECT_TRUE(button(4004)->isEnabled());

    // "下载数据" asks the host for its download.
    std::vector<std::string> commands;
    server->hostCommand = [&](int, const std::string&, const std::string& text) {
        commands.push_back(text);
    };
    press(4110);
    EXPECT_EQ(commands, (std::vector<std::string>{"ID_DOWNLOAD"}));
}

}  // namespace kvt
