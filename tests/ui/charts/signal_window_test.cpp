// The trade signal window on real runs of the terminal's sample data, offscreen: the list's rows
// and images, the background task and its cancel, the charts' sliders, dragging and cross-hair,
// row selection across instruments, and the export.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidgetItem>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/charts/signal_selection.h"
#include "core/engine/eval_engine.h"
#include "core/engine/job_key.h"
#include "core/engine/job_setting.h"
#include "core/engine/signal_kind.h"
#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/gbk.h"
#include "core/results/export_file.h"
#include "support/engine_fixture.h"
#include "support/packed.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "ui/charts/display_his_dat.h"
#include "ui/charts/signal_chart_view.h"
#include "ui/charts/signal_window_support.h"
#include "ui/controls/control_id.h"
#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_list.h"
#include "ui/extdata/exdata_progress.h"

namespace kvt {
namespace {

using namespace std::chrono_literals;
using test::val;

// Delivers the event through sendEvent, so the widget's handler has run by the time this returns
// and a test can check the result on the next line. held is the button state after the event: the
// left button for a press or a drag, none for a release.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, held,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void click(QWidget* w, QPoint at) {
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Follows Qt's own order for a double-click: the second press arrives as MouseButtonDblClick,
// after a complete first click. The widget therefore handles a plain click before it sees the
// double-click.
void doubleClick(QWidget* w, QPoint at) {
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
    mouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// One fixed pixel format lets two grabs be compared with == and lets the cross-hair test do
// arithmetic on single pixels.
QImage pixels(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// QIcon has no comparison of its own, so both are drawn at 16 by 16 and the pictures compared. Two
// icons that look alike at that size count as equal.
bool sameIcon(const QIcon& a, const QIcon& b) {
    return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

// Runs the real engine on sample data and opens the window on its results. A test calls run()
// first, which fills formula and evalEngine; keys(), signalsOf(), barsOf() and open() all read
// what it left there. Expected values come from the engine's own stores, so the tests hold no
// fixed figures for signals or bars.
class SignalWindow : public test::EngineSuite {
protected:
    // The application must exist before a test makes its first widget. The base set-up comes
    // before the lines that use scheme, and the date range is in place before run() hands the
    // scheme to the engine.
    void SetUp() override {
        test::testApplication();
        EngineSuite::SetUp();
        host::fetchPeriodTable(periodTable);
        scheme->editHead([](SchemeHead& h) {
            h.startDate = 20200101;
            h.endDate = 20241231;
        });
    }
    void TearDown() override {
        // A test's windows are locals of its body and are gone by now, so the engine is released
        // after them and before the base class clears up. After the export test the pointer is
        // already empty, and reset() does nothing.
        evalEngine.reset();
        EngineSuite::TearDown();
    }

    // MAEXP over the instruments, 2020 to 2024, left in evalEngine as a finished run.
    void run(const std::vector<std::pair<int, const char*>>& instruments) {
        std::vector<InstrumentRef> list;
        for (const auto& [market, code] : instruments) {
            InstrumentRef r = zeroed<InstrumentRef>();
            r.market = static_cast<std::uint8_t>(market);
            setFieldText(r.code, code);
            setFieldText(r.name, InstrumentNameOf(static_cast<std::uint16_t>(market), code));
            list.push_back(r);
        }
        // The instruments must be in the scheme before its bytes go to the engine two lines below.
        // The formula is kept in the member because open() has to give the window the same entry
        // the run used.
        scheme->setInstruments(list);
        formula = entry(formulaExpert, "MAEXP", 3);
        evalEngine = std::make_shared<CEvalEngin>();
        evalEngine->SetScheme(scheme->data(), scheme->size());
        evalEngine->SetFormula(formula);
        // StartSingle begins the run and waitForCompletion blocks for up to 120 seconds. Results
        // are read after Stop(). With one formula, each instrument must give exactly one result,
        // so two instruments mean two entries in resultMap.
        ASSERT_EQ(evalEngine->StartSingle(), 1);
        ASSERT_TRUE(evalEngine->waitForCompletion(120s));
        evalEngine->Stop();
        ASSERT_EQ(evalEngine->results.resultMap.size(), instruments.size());
    }

    // The keys come in the map's own order, which need not be the order given to run(). Tests with
    // two instruments therefore compare against jobs[0] and jobs[1] and not against a code.
    std::vector<EvalJob> keys() const {
        std::vector<EvalJob> out;
        for (const auto& [key, result] : evalEngine->results.resultMap) out.push_back(key);
        return out;
    }
    // at() throws for a key without a stored list, so a wrong key ends the test at once instead of
    // adding an empty list to the store.
    const std::vector<TradeSignal>& signalsOf(const EvalJob& key) const {
        return evalEngine->results.signalMap.at(key);
    }
    // Rebuilds the bars from the run's context, independently of the window, and gives an empty
    // vector when there are none for the job.
    std::vector<BarRecord> barsOf(const EvalJob& key) const {
        std::optional<JobBars> bars = barsOfJob(evalEngine->runContext(), key);
        return bars ? bars->bars : std::vector<BarRecord>{};
    }
    // Passes no engine, so the window reads evalEngine. The number of jobs picks the message: one
    // key opens the single-job view, several the multi-job view.
    std::unique_ptr<CDisplayHisDat> open(std::vector<EvalJob> jobs) {
        return test::openSignalWindow(*scheme, formula, std::move(jobs));
    }
    // A point inside the bar chart's plot, away from its edges.
    static QPoint inPlot(CDisplayHisDat& w, int dx = 0) {
        // Half way across and a third of the way down. For a plot from x 50 to 450 with top 30 and
        // height 300 that is (250, 130), moved sideways by dx.
        ChartRect plot = w.chartView()->plotRect();
        return {(plot.left + plot.right) / 2 + dx, plot.top + plot.height() / 3};
    }

    FormulaEntry formula{};
};

TEST_F(SignalWindow, ListsTheJobsSignalsWithTheirImages) {
    run({{0, "000001"}});
    const EvalJob key = keys().front();
    auto w = open({key});
    EXPECT_EQ(w->currentKey().market, key.market);
    EXPECT_FALSE(w->multiJob());

    ReportList* list = findControl<ReportList>(w.get(), CDisplayHisDat::listId);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->columnCount(), 12);
    EXPECT_EQ(list->headerItem()->text(0), toQString(gbk("品种代码")));
    EXPECT_EQ(list->headerItem()->text(11), toQString(gbk("可用资金(元)")));

    // A row per record but reversals; texts and image by the record, in list order.
    std::vector<const TradeSignal*> listed;
    // Applies the same filter as the window and keeps the store's order, so row i of the list must
    // match listed[i].
    for (const TradeSignal& s : signalsOf(key))
        if (listedSignal(s)) listed.push_back(&s);
    // Guards the loop below: with an empty list it would pass without checking a single row.
    ASSERT_GT(listed.size(), 4u);
    ASSERT_EQ(list->rowCount(), static_cast<int>(listed.size()));
    int entries = 0, gains = 0, losses = 0;
    for (int i = 0; i < list->rowCount(); ++i) {
        const TradeSignal& s = *listed[static_cast<std::size_t>(i)];
        const std::vector<std::string> texts = signalRow(key, s, 2);
        for (int c = 0; c < 12; ++c)
            EXPECT_EQ(list->cellText(i, c), texts[static_cast<std::size_t>(c)]) << i;
        const SignalImage image = signalImage(s);
        EXPECT_TRUE(sameIcon(list->topLevelItem(i)->icon(0), resourceIcon(signalImageIcon(image))))
            << "row " << i;
        (image == SignalImage::Entry ? entries : image == SignalImage::Gain ? gains : losses)++;
    }
    // Makes sure the image check met both kinds of row, entries and closed trades. Either a gain
    // or a loss is enough for the second kind, as the data may hold just one of them.
    EXPECT_GT(entries, 0);
    EXPECT_GT(gains + losses, 0);
    EXPECT_EQ(list->cellText(0, 1), InstrumentNameOf(0, "000001"));

    // With a single job the title ends in the instrument's code and name; the multi-job title
    // stops after the formula's description.
    EXPECT_EQ(fromQString(w->windowTitle()), gbk("交易信号-MAEXP-") +
                                                 std::string(fieldText(formula.description)) +
                                                 "-000001-" + std::string(fieldText(key.name)));
    // The message returned after the task had ended, so all four parts can be checked here without
    // waiting.
    EXPECT_TRUE(w->listDone() && w->capitalDone() && w->floatDone() && w->monthlyDone());

    // The charts are drawn on the bars the job ran on; the curve starts with the initial capital.
    SignalChartView* view = w->chartView();
    EXPECT_EQ(view->bars().size(), barsOf(key).size());
    ASSERT_FALSE(view->capitalCurve().empty());
    // The curve stores its capital as a float, so the scheme's figure is narrowed the same way
    // before the exact comparison.
    EXPECT_EQ(val(view->capitalCurve().front().capitalAfter),
              static_cast<float>(scheme->head().initialCapital));
    EXPECT_FALSE(view->floatSeries().empty());
    EXPECT_FALSE(view->monthly().empty());
    // A newly opened window shows everything, from the first bar to the last.
    EXPECT_EQ(view->barWindow(), wholeRange(static_cast<int>(view->bars().size())));
    EXPECT_FALSE(pixels(view).isNull());
}

TEST_F(SignalWindow, CancelDuringTheFloatingSeriesKeepsListAndCapitalCurve) {
    run({{0, "000001"}});
    const EvalJob key = keys().front();
    auto w = std::make_unique<CDisplayHisDat>();
    w->setSchemeCopy(*scheme);
    w->show();

    // The task waits at the floating series until the cancel has set its stop flag.
    std::atomic<bool> atFloating{false};
    // The hook blocks the task's thread while the timer below fires on the user interface's
    // thread, which is why atFloating is atomic. The deadline of 20 seconds lets the test fail
    // instead of hanging when the cancel does not arrive.
    w->setTaskHook([&](SignalTaskStep step) {
        if (step != SignalTaskStep::FloatSeries) return;
        atFloating = true;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (bgTaskDone.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    });
    bool cancelled = false;
    QTimer press;
    press.setInterval(5);
    // sendWindowMessage does not return until the task has ended, so the cancel button has to be
    // pressed by a timer that fires meanwhile. The press waits until the task has reached the
    // floating series and the progress window is visible; cancelled keeps it to one press.
    QObject::connect(&press, &QTimer::timeout, [&] {
        auto* progress = findControl<CExdataProgress>(w.get(), CExdataProgress::templateId);
        if (!atFloating || !progress || !progress->isVisible() || cancelled) return;
        cancelled = true;
        findControl<QPushButton>(progress, CExdataProgress::cancelId)->click();
    });
    press.start();
    sendWindowMessage(w.get(), WindowMessage::SingleJob, SingleJobMessage{key, formula});
    press.stop();
    ASSERT_TRUE(cancelled);

    // The list and the capital curve are finished before the floating series starts, so they
    // survive the cancel. The floating series and the monthly figures count as not done and stay
    // empty, and the slider has no range because there are no records.
    EXPECT_TRUE(w->listDone());
    EXPECT_TRUE(w->capitalDone());
    EXPECT_FALSE(w->floatDone());
    EXPECT_FALSE(w->monthlyDone());
    EXPECT_GT(w->signalList()->rowCount(), 0);
    EXPECT_FALSE(w->chartView()->capitalCurve().empty());
    EXPECT_TRUE(w->chartView()->floatSeries().empty());
    EXPECT_TRUE(w->chartView()->monthly().empty());
    EXPECT_EQ(findControl<QSlider>(w.get(), CDisplayHisDat::floatSliderId)->maximum(), 0);
    // The charts of the parts left stay drawable.
    w->selectTab(1);
    EXPECT_FALSE(pixels(w->chartView()).isNull());

    // The next message computes everything again.
    w->setTaskHook({});
    // The hook was cleared first because the timer has stopped and nothing would press cancel this
    // time.
    sendWindowMessage(w.get(), WindowMessage::SingleJob, SingleJobMessage{key, formula});
    EXPECT_TRUE(w->floatDone() && w->monthlyDone());
    EXPECT_FALSE(w->chartView()->floatSeries().empty());
}

TEST_F(SignalWindow, SlidersAndDraggingStayWithinTheRecords) {
    run({{0, "000001"}});
    auto w = open({keys().front()});
    SignalChartView* view = w->chartView();
    const int n = static_cast<int>(view->bars().size());
    ASSERT_GT(n, 200);
    auto* bars = findControl<QSlider>(w.get(), CDisplayHisDat::barSliderId);
    auto* floating = findControl<QSlider>(w.get(), CDisplayHisDat::floatSliderId);
    ASSERT_TRUE(bars && floating);
    // One slider step hides 20 bars at the left. With 1213 bars the maximum is 60, and at 60 the
    // view starts at bar 1200 and shows the last 13. With 1200 bars, 60 steps would start just
    // past the end, so the check below asks for at least one bar.
    EXPECT_EQ(bars->maximum(), n / 20);
    EXPECT_EQ(bars->value(), 0);

    bars->setValue(bars->maximum());  // the slider's end: at least the last bar stays
    EXPECT_EQ(view->barWindow().last, n - 1);
    EXPECT_GE(view->barWindow().count(), 1);
    bars->setValue(0);
    EXPECT_EQ(view->barWindow(), wholeRange(n));
    bars->setValue(1);
    EXPECT_EQ(view->barWindow(), (VisibleRange{20, n - 1}));

    // Dragging: left at the last bar changes nothing; right shows earlier bars down to the
    // first, and no further.
    const QPoint start = inPlot(*w);
    // Each move counts from the one before it, not from the press: after the step 3 pixels left,
    // start + 1 is already a move to the right. The number of bars shown stays n - 20 while the
    // window slides, so its last index falls together with its first.
    mouse(view, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(view, QEvent::MouseMove, start - QPoint(3, 0), Qt::LeftButton);
    EXPECT_EQ(view->barWindow(), (VisibleRange{20, n - 1}));
    for (int i = 1; i <= 4; ++i) {
        mouse(view, QEvent::MouseMove, start + QPoint(i, 0), Qt::LeftButton);
        EXPECT_GE(view->barWindow().first, 0);
        EXPECT_EQ(view->barWindow().count(), n - 20);
    }
    EXPECT_EQ(view->barWindow(), (VisibleRange{0, n - 21}));
    // Left again: later bars, a step of count / 40 held at the last bar.
    mouse(view, QEvent::MouseMove, start, Qt::LeftButton);
    // With 520 bars, 500 are shown and a step is 500 / 40 = 12, giving bars 12 to 511. With 1220
    // bars the step would be 30, but just 20 later bars exist, so the window stops at 20 to 1219.
    EXPECT_EQ(view->barWindow(),
              (VisibleRange{std::min((n - 20) / 40, 20), n - 21 + std::min((n - 20) / 40, 20)}));
    mouse(view, QEvent::MouseButtonRelease, start, Qt::NoButton);
    bars->setValue(0);  // 0 shows everything, also after panning
    EXPECT_EQ(view->barWindow(), wholeRange(n));

    // The floating chart has its own slider, shown on its tab only.
    findControl<QTabBar>(w.get(), CDisplayHisDat::tabId)->setCurrentIndex(1);
    EXPECT_EQ(view->tab(), ChartTab::Floating);
    EXPECT_FALSE(bars->isVisibleTo(w.get()));
    EXPECT_TRUE(floating->isVisibleTo(w.get()));
    const int records = static_cast<int>(view->floatSeries().size());
    // The range comes from the number of floating records, which is counted apart from the bars.
    EXPECT_EQ(floating->maximum(), records / 20);
    floating->setValue(floating->maximum());
    EXPECT_EQ(view->floatWindow().last, records - 1);
    EXPECT_GE(view->floatWindow().count(), 1);
    floating->setValue(0);
    EXPECT_EQ(view->floatWindow(), wholeRange(records));
    findControl<QTabBar>(w.get(), CDisplayHisDat::tabId)->setCurrentIndex(2);
    EXPECT_FALSE(bars->isVisibleTo(w.get()) || floating->isVisibleTo(w.get()));
}

TEST_F(SignalWindow, CrossHairLeavesNoTraceAfterTwoToggles) {
    run({{0, "000001"}});
    auto w = open({keys().front()});
    SignalChartView* view = w->chartView();
    findControl<QCheckBox>(w.get(), CDisplayHisDat::markerCheckId)->setChecked(true);
    const QPoint at = inPlot(*w, 7);
    // The selection made by this click is already part of the reference picture, so later
    // differences come from the cross-hair alone.
    click(view, at);  // the clicks of a double-click select as a click does
    const QImage before = pixels(view);

    doubleClick(view, at);
    ASSERT_TRUE(view->cursorMode());
    const QImage inCursorMode = pixels(view);
    EXPECT_NE(inCursorMode, before);
    // The cross-hair inverts the pixels under it with light grey.
    const ChartRect plot = view->plotRect();
    // Two pixels below the plot's top this point lies on the vertical line and well clear of the
    // horizontal one, so it is inverted exactly once.
    const QPoint onLine(at.x(), plot.top + 2);
    // XOR with the same value twice gives back the first colour: white FFFFFF becomes 3F3F3F and
    // then FFFFFF again. That is how the line can be removed without a trace. The mask leaves the
    // alpha byte out.
    EXPECT_EQ(inCursorMode.pixel(onLine) & 0xFFFFFF, (before.pixel(onLine) ^ 0xC0C0C0) & 0xFFFFFF);
    // Moving it fills the value boxes around the plot.
    mouse(view, QEvent::MouseMove, at + QPoint(5, 9), Qt::NoButton);
    EXPECT_NE(pixels(view), inCursorMode);

    // Leaves cursor mode at the moved position, so both the lines and the filled value boxes must
    // be gone for the picture to match.
    doubleClick(view, at + QPoint(5, 9));
    EXPECT_FALSE(view->cursorMode());
    EXPECT_EQ(pixels(view), before);

    // Twice at the same place without moving: no trace either.
    doubleClick(view, at);
    doubleClick(view, at);
    EXPECT_EQ(pixels(view), before);
}

TEST_F(SignalWindow, SeveralJobsListEveryRowOnTheFirstJobsBars) {
    run({{0, "000001"}, {1, "600001"}});
    const std::vector<EvalJob> jobs = keys();
    auto w = open(jobs);
    EXPECT_TRUE(w->multiJob());
    EXPECT_EQ(fromQString(w->windowTitle()),
              gbk("交易信号-MAEXP-") + std::string(fieldText(formula.description)));
    const std::vector<SignalRow>& rows = w->rows();
    std::size_t expected = 0;
    // Counts the listed signals over both jobs, which is the length the joined list must have.
    for (const EvalJob& k : jobs)
        for (const TradeSignal& s : signalsOf(k)) expected += listedSignal(s) ? 1 : 0;
    ASSERT_EQ(rows.size(), expected);
    // The rows follow the order of the jobs in the message: the first row belongs to the first
    // job, the last row to the second.
    EXPECT_EQ(compareJobs(rows.front().job, jobs[0]), 0);
    EXPECT_EQ(compareJobs(rows.back().job, jobs[1]), 0);
    // The bars shown are those of the first job.
    EXPECT_EQ(w->chartView()->bars().size(), barsOf(jobs[0]).size());
    EXPECT_EQ(w->chartView()->bars().front().stamp, barsOf(jobs[0]).front().stamp);

    // An exit row of the second instrument: its bars, its curve, and its capital point.
    int exitRow = -1, entryRow = -1;
    // Finds the second job's first row with a capital point and its first without one. -1 means
    // not found yet, and the asserts below stop the test if either is missing.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (compareJobs(rows[i].job, jobs[1]) != 0) continue;
        if (exitRow < 0 && hasCapitalPoint(rows[i].record)) exitRow = static_cast<int>(i);
        if (entryRow < 0 && !hasCapitalPoint(rows[i].record)) entryRow = static_cast<int>(i);
    }
    ASSERT_GE(exitRow, 0);
    ASSERT_GE(entryRow, 0);
    // Selecting a row of another job makes that job current: key, bars and capital curve are
    // replaced, while the list keeps the rows of both.
    w->signalList()->selectRow(exitRow);
    EXPECT_EQ(compareJobs(w->currentKey(), jobs[1]), 0);
    EXPECT_EQ(w->chartView()->bars().size(), barsOf(jobs[1]).size());
    const int point = w->chartView()->selectedCapitalPoint();
    ASSERT_GE(point, 0);
    const TradeSignal& exit = rows[static_cast<std::size_t>(exitRow)].record;
    const TradeSignal& chosen = w->chartView()->capitalCurve()[static_cast<std::size_t>(point)];
    // The chosen point is checked by value and by time, with the stamps compared at the precision
    // of the formula's period.
    EXPECT_EQ(val(chosen.capitalAfter), val(exit.capitalAfter));
    EXPECT_TRUE(sameStampAtPeriod(chosen.stamp, exit.stamp, formula.period));
    EXPECT_EQ(w->signalList()->rowCount(), static_cast<int>(expected));  // the list stays

    // An entry row selects no point.
    w->signalList()->selectRow(entryRow);
    EXPECT_EQ(w->chartView()->selectedCapitalPoint(), -1);
    EXPECT_EQ(compareJobs(w->currentKey(), jobs[1]), 0);
}

TEST_F(SignalWindow, CombinationJobsTakeFormulaAndSettingsFromTheirItem) {
    run({{0, "000001"}, {1, "600001"}});
    const std::vector<EvalJob> jobs = keys();
    // Two items of one id (made within a second of each other): each job finds its own.
    auto item = [&](const EvalJob& job, int capital) {
        CombinationItem it = zeroed<CombinationItem>();
        it.formula = formula;
        it.instrument.market = static_cast<std::uint8_t>(job.market);
        setFieldText(it.instrument.code, fieldText(job.code));
        SchemeHead h = scheme->head();
        h.initialCapital = capital;
        storeItemSettings(it, h);
        return it;
    };
    // The items stand in the opposite order to the jobs. Matching them by position would give the
    // first job 500000; finding them by instrument gives the expected 200000.
    std::vector<CombinationItem> items = {item(jobs[1], 500000), item(jobs[0], 200000)};
    combinations.combinationNames = {gbk("组合一")};
    combinations.currentCombination = 0;
    auto w = std::make_unique<CDisplayHisDat>();
    w->setCombinationItems(items);
    w->show();
    sendWindowMessage(w.get(), WindowMessage::CombinationJobs, CombinationJobsMessage{jobs});
    EXPECT_TRUE(w->combination() && w->multiJob());
    EXPECT_EQ(fromQString(w->windowTitle()), gbk("交易信号 - 组合一"));
    EXPECT_EQ(std::memcmp(&w->formulaEntry(), &items[1].formula, sizeof(FormulaEntry)), 0);
    // The scheme copy: bytes 4 to 47 of the item's settings, the rest zero.
    EXPECT_EQ(std::memcmp(w->schemeCopy().data() + 4, items[1].settings, 44), 0);
    EXPECT_EQ(w->schemeCopy().data()[48], 0);
    EXPECT_EQ(val(w->schemeCopy().head().initialCapital), 200000.0);
    ASSERT_FALSE(w->chartView()->capitalCurve().empty());
    EXPECT_EQ(val(w->chartView()->capitalCurve().front().capitalAfter), 200000.0f);

    // A row of the other instrument brings its own item's settings.
    const std::vector<SignalRow>& rows = w->rows();
    auto other = std::find_if(rows.begin(), rows.end(),
                              [&](const SignalRow& r) { return compareJobs(r.job, jobs[1]) == 0; });
    ASSERT_NE(other, rows.end());
    // Positions in rows() are also row numbers in the list, so the distance from the beginning
    // selects the row found.
    w->signalList()->selectRow(static_cast<int>(other - rows.begin()));
    EXPECT_EQ(compareJobs(w->currentKey(), jobs[1]), 0);
    EXPECT_EQ(val(w->schemeCopy().head().initialCapital), 500000.0);
    EXPECT_EQ(val(w->chartView()->capitalCurve().front().capitalAfter), 500000.0f);
    EXPECT_EQ(fromQString(w->windowTitle()), gbk("交易信号 - 组合一"));
}

TEST_F(SignalWindow, JobsWithoutSignalsOrWithoutAStoredList) {
    run({{0, "000001"}});
    const EvalJob key = keys().front();
    // Every signal ignored: the store keeps an empty list and their number.
    evalEngine->results.signalMap[key].clear();
    evalEngine->results.ignoredMap[key] = 3;
    auto ignored = open({key});
    EXPECT_EQ(ignored->signalList()->rowCount(), 0);
    ASSERT_EQ(ignored->chartView()->capitalCurve().size(), 1u);  // its start alone
    EXPECT_EQ(val(ignored->chartView()->capitalCurve().front().capitalAfter),
              static_cast<float>(scheme->head().initialCapital));
    EXPECT_TRUE(ignored->chartView()->floatSeries().empty());
    // A curve of one point must still be laid out: a spot far outside hits nothing, and the point
    // has a real place instead of the default one.
    EXPECT_EQ(pointAt(ignored->chartView()->barGeometry().capitalPoints, -100, -100), -1);
    EXPECT_NE(ignored->chartView()->barGeometry().capitalPoints.front(), ChartPoint{});

    // No stored list at all: no rows and no series; the export does nothing.
    EvalJob missing = key;
    // No instrument of this code was run, so the key has neither a result nor a signal list.
    setFieldText(missing.code, "999999");
    auto none = open({missing});
    EXPECT_EQ(none->signalList()->rowCount(), 0);
    EXPECT_TRUE(none->chartView()->capitalCurve().empty());
    EXPECT_TRUE(none->chartView()->monthly().empty());
    for (int tab = 0; tab < 3; ++tab) {
        none->selectTab(tab);
        EXPECT_FALSE(pixels(none->chartView()).isNull());
    }
    findControl<QPushButton>(none.get(), CDisplayHisDat::exportId)->click();
    // The export must stop before it asks for a file name, so no request reaches the prompts.
    EXPECT_TRUE(prompts->fileRequests.empty());
}

TEST_F(SignalWindow, ExportsTheListAsShown) {
    run({{0, "000001"}});
    // A window on an engine of its own, not the plug-in's.
    std::shared_ptr<CEvalEngin> own = std::move(evalEngine);
    const EvalJob key = own->results.resultMap.begin()->first;
    auto w = test::openSignalWindow(*scheme, formula, {key}, own.get());
    ASSERT_GT(w->signalList()->rowCount(), 0);
    test::TempDir dir;
    const std::string path = dir.file("signals.xls");
    LocalTime t;
    t.year = 2025, t.month = 3, t.day = 4, t.hour = 5, t.minute = 6, t.second = 7;
    // The suggested file name contains the time, so the clock is fixed for the click. It is
    // released before the next ASSERT, which could leave the test early and keep the fixed time
    // for others.
    setClockForTesting(t);
    // The answer must be ready before the click, because the export asks for the file while the
    // click is being handled.
    prompts->answerFile(path);
    findControl<QPushButton>(w.get(), CDisplayHisDat::exportId)->click();
    setClockForTesting(std::nullopt);
    ASSERT_EQ(prompts->fileRequests.size(), 1u);
    const FileRequest& asked = prompts->fileRequests.front();
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.title, gbk("保存文件"));
    // Month, day and time are written without leading zeros: March is 3, not 03.
    EXPECT_EQ(asked.defaultName, fromQString(w->windowTitle()) + gbk("-2025年3月4日5点6分7秒.xls"));
    // Binary mode keeps the line ends as written, so the bytes can be compared exactly.
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(written, exportText(w->signalList()->texts()));
    // rfind with position 0 tests whether the text starts with these headings, separated by tabs.
    EXPECT_EQ(written.rfind(gbk("品种代码\t品种名称\t时间\t信号\t"), 0), 0u);
    const std::size_t lines =
        static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n'));
    // One line for the headings and one per row, each closed by a line feed.
    EXPECT_EQ(lines, static_cast<std::size_t>(w->signalList()->rowCount()) + 1);
}

}  // namespace
}  // namespace kvt
