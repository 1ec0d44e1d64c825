// kvt-window-screens: renders the plug-in's result windows to PNG files, each filled from a
// real run over the terminal's data store and formula library: a run per instrument, an
// optimisation with the child window of one parameter set, a time-dimension run and a
// combination, the trade signal window opened from a results row on each of its charts, and the
// indicator explorer before and after a run.
// `./kvt screenshot` calls it after the terminal's own pictures.
//
// usage: kvt-window-screens [--data DIR] [--formulas DIR] [--home DIR] --out DIR

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/charts/signal_selection.h"
#include "core/engine/eval_engine.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/results/results_inputs.h"
#include "core/run/eval_run.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "host/calc/formula_library.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"
#include "host/data/market_data.h"
#include "ui/charts/display_his_dat.h"
#include "ui/charts/signal_chart_view.h"
#include "ui/controls/control_id.h"
#include "ui/controls/report_font.h"
#include "ui/controls/report_list.h"
#include "ui/explorer/test_zb_dlg.h"
#include "ui/results/eval_res.h"

using namespace kvt;

namespace {

struct Options {
    std::string data = KVT_SAMPLE_DIR;
    std::string formulas = KVT_FORMULAS_DIR;
    std::string home = KVT_HOME_DIR;
    std::string out;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kvt-window-screens: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--data")
            o.data = value();
        else if (a == "--formulas")
            o.formulas = value();
        else if (a == "--home")
            o.home = value();
        else if (a == "--out")
            o.out = value();
        else {
            std::fprintf(stderr,
                         "usage: kvt-window-screens [--data DIR] [--formulas DIR] [--home DIR] "
                         "--out DIR\n");
            std::exit(2);
        }
    }
    if (o.out.empty()) {
        std::fprintf(stderr, "kvt-window-screens: --out DIR is needed\n");
        std::exit(2);
    }
    return o;
}

InstrumentRef instrument(std::uint8_t market, const char* code) {
    InstrumentRef r = zeroed<InstrumentRef>();
    r.market = market;
    setFieldText(r.code, code);
    setFieldText(r.name, InstrumentNameOf(market, code));
    return r;
}

std::vector<InstrumentRef> shares(std::size_t n) {
    const std::pair<std::uint8_t, const char*> codes[] = {
        {0, "000001"}, {1, "600001"}, {0, "000008"}, {1, "600008"}, {0, "300001"},
        {1, "601001"}, {0, "002001"}, {1, "688001"}, {0, "000015"}, {1, "600015"}};
    std::vector<InstrumentRef> out;
    for (std::size_t i = 0; i < n && i < std::size(codes); ++i)
        out.push_back(instrument(codes[i].first, codes[i].second));
    return out;
}

// One finished run and the results window over it. The engine is shared so that it can stand
// as the plug-in's engine, which the signal window reads its bars from.
struct Shown {
    std::shared_ptr<CEvalEngin> engine = std::make_shared<CEvalEngin>();
    std::unique_ptr<EvalRun> run = std::make_unique<EvalRun>(*engine);
    std::unique_ptr<CEvalRes> window;
};

class Screens {
public:
    Screens(const Options& o, calc::FormulaLibrary& library) : m_out(o.out), m_library(library) {}

    FormulaEntry formula(const char* name, std::uint32_t id) {
        std::string n = name;
        tag_INDEXINFO* info = m_library.GetIndexInfo(formulaExpert, n.data());
        if (!info) {
            std::fprintf(stderr, "kvt-window-screens: the library has no %s\n", name);
            std::exit(1);
        }
        return formulaEntryOf(*info, id, 4);
    }

    RunRequest request(std::vector<FormulaEntry> formulas, std::vector<InstrumentRef> instruments) {
        RunRequest r;
        r.scheme = defaultSchemeRecord();
        r.scheme.editHead([](SchemeHead& h) {
            h.startDate = 20230101;
            h.endDate = 20241231;
        });
        r.scheme.setInstruments(instruments);
        r.formulas = std::move(formulas);
        return r;
    }

    // Runs the request to its end; false (and a message) when it did not start or end.
    bool runToEnd(Shown& s, RunRequest r) {
        if (!s.run->start(std::move(r)).ok()) {
            std::fprintf(stderr, "kvt-window-screens: a run did not start\n");
            return false;
        }
        bool ended = s.run->waitForEnd(std::chrono::minutes(5));
        s.run->stop();
        if (!ended) std::fprintf(stderr, "kvt-window-screens: a run did not end\n");
        return ended;
    }

    CEvalRes& open(Shown& s, ResultsInputs in) {
        s.window = std::make_unique<CEvalRes>();
        s.window->setInputs(std::move(in));
        s.window->create();
        s.window->show();
        settle();
        return *s.window;
    }

    ResultsInputs singleInputs(Shown& s) {
        return singleRunInputs(s.engine->results, s.run->request().formulas,
                               s.run->request().scheme);
    }

    void grab(QWidget& w, const char* name) {
        settle();
        QString path = QDir(QString::fromStdString(m_out)).filePath(QString(name) + ".png");
        if (!w.grab().save(path)) {
            std::fprintf(stderr, "kvt-window-screens: cannot write %s\n", path.toUtf8().data());
            m_failed = true;
            return;
        }
        std::printf("%s\n", path.toUtf8().data());
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    bool failed() const { return m_failed; }

private:
    std::string m_out;
    calc::FormulaLibrary& m_library;
    bool m_failed = false;
};

ReportList* listOf(QWidget& w, int id) {
    return findControl<ReportList>(&w, id);
}

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, held,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The signal window of a results row, as a trader sees it: the capital curve with the markers
// and an exit's capital point, zoomed in, in cursor mode, then the floating and monthly charts.
void shootSignalWindow(Screens& screens, CDisplayHisDat& w) {
    SignalChartView* view = w.chartView();
    if (auto* markers = findControl<QCheckBox>(&w, CDisplayHisDat::markerCheckId))
        markers->setChecked(true);
    const std::vector<SignalRow>& rows = w.rows();
    for (std::size_t i = rows.size() / 2; i < rows.size(); ++i)
        if (hasCapitalPoint(rows[i].record)) {
            w.signalList()->selectRow(static_cast<int>(i));
            break;
        }
    screens.grab(w, "signal-window-capital");

    const ChartRect plot = view->plotRect();
    if (auto* slider = findControl<QSlider>(&w, CDisplayHisDat::barSliderId))
        slider->setValue(std::max(0, slider->maximum() - 4));
    screens.grab(w, "signal-window-capital-zoomed");

    const QPoint at((plot.left + plot.right) / 2, plot.top + plot.height() / 2);
    mouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
    mouse(view, QEvent::MouseMove, at + QPoint(3, 2), Qt::NoButton);
    screens.grab(w, "signal-window-cursor");
    view->leaveCursorMode();

    w.selectTab(1);
    const FloatChartGeometry& g = view->floatGeometry();
    for (std::size_t i = g.points.size() * 2 / 3; i < g.points.size(); ++i) {
        if (g.points[i] == ChartPoint{}) continue;
        view->selectFloatPoint(static_cast<int>(i));
        break;
    }
    screens.grab(w, "signal-window-floating");

    w.selectTab(2);
    const MonthChartGeometry& m = view->monthGeometry();
    if (!m.months.empty()) {
        const MonthBar& month = m.months[m.months.size() / 2];
        mouse(view, QEvent::MouseButtonPress, QPoint(month.bar.left + 1, plot.top + 5),
              Qt::LeftButton);
    }
    screens.grab(w, "signal-window-monthly");
    mouse(view, QEvent::MouseButtonRelease, QPoint(0, 0), Qt::NoButton);
    w.selectTab(0);
}

}  // namespace

// ---- the main evaluation window and its dialogs ----

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "core/scheme/composite_store.h"
#include "ui/controls/gradient_progress_ctrl.h"
#include "ui/setup/backtor_sys.h"
#include "ui/setup/combination_panel.h"
#include "ui/setup/create_zh.h"
#include "ui/setup/desc_zb_dlg.h"
#include "ui/setup/formula_tree.h"
#include "ui/setup/open_zh.h"
#include "ui/setup/optimize_param.h"
#include "ui/setup/page0.h"
#include "ui/setup/page1.h"
#include "ui/setup/page4.h"
#include "ui/setup/zh_conf_dlg.h"

namespace {

// Selects a formula or composite in the formula page's tree by the text a trader sees.
bool chooseInTree(CBacktorSys& w, const char* utf8Text) {
    QList<QTreeWidgetItem*> found = w.page0()->tree()->findItems(
        QString::fromUtf8(utf8Text), Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) {
        std::fprintf(stderr, "kvt-window-screens: the formula tree has no %s\n", utf8Text);
        return false;
    }
    w.page0()->tree()->setCurrentItem(found.front());
    return true;
}

// The main window on each page with a scheme set up, the combination panel with a few schemes,
// and the dialogs of the window: the combination name and open dialogs, the composite editor,
// the usage notes and the optimisation dialog. The user directory is a temporary one.
void grabEvaluationWindows(Screens& screens, calc::FormulaLibrary& library) {
    QTemporaryDir user;
    if (!user.isValid()) return;
    userDir = user.path().toStdString() + "/";
    combinations = {};
    composites = {};
    // A stored composite of two experts, which the window reads with the other composites.
    CompositeDef both = zeroed<CompositeDef>();
    setFieldText(both.name, gbk("均线与MACD"));
    composites.compositeFormulas = {both};
    composites.compositeMembers[gbk("均线与MACD")] = {screens.formula("MAEXP", 1),
                                                      screens.formula("MACDEXP", 2)};
    writeComposites(composites, userDir);

    auto w = std::make_unique<CBacktorSys>();
    w->show();
    Screens::settle();
    chooseInTree(*w, "MAEXP - 均线专家系统");
    w->page4()->setInstruments(shares(6));
    w->page4()->showList();
    const char* pages[] = {"evaluation-page-formula",     "evaluation-page-opening",
                           "evaluation-page-fees",        "evaluation-page-closing",
                           "evaluation-page-instruments", "evaluation-page-report"};
    for (int i = 0; i < 6; ++i) {
        w->selectPage(i);
        screens.grab(*w, pages[i]);
    }

    // A run under way: every parameter set of the expert on ten shares, caught after the
    // progress timer has shown its first jobs, then stopped.
    currentFormula.params[0].optimise = 1;
    currentFormula.params[1].optimise = 1;
    w->page4()->setInstruments(shares(10));
    w->page4()->showList();
    SchemeHead years = defaultSchemeRecord().head();
    years.startDate = 20160101;
    years.endDate = 20251231;
    w->page1()->setBlock(years);
    w->page1()->showBlock();
    w->onStart();
    QElapsedTimer shown;
    shown.start();
    auto* bar = findControl<CGradientProgressCtrl>(w.get(), 4034);
    while (w->running() && shown.elapsed() < 30000 && (!bar || bar->GetPos() < 10))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    screens.grab(*w, "evaluation-running");
    if (w->running()) w->onStart();
    currentFormula.params[0].optimise = 0;
    currentFormula.params[1].optimise = 0;
    if (CEvalRes* results = w->resultsWindow()) results->hide();

    // The combination panel with schemes of two formulas on a few shares.
    w->selectPage(0);
    w->onTogglePanel();
    w->page4()->setInstruments(shares(3));
    w->page4()->showList();
    w->onAddScheme();
    chooseInTree(*w, "TRMA - 双均线交易系统(可交易)");
    w->page4()->setInstruments({shares(5)[3], shares(5)[4]});
    w->page4()->showList();
    w->onAddScheme();
    combinations.combinationNames = {gbk("均线组合"), gbk("五只股票")};
    combinations.currentCombination = 1;
    w->showCombination();
    w->onSchemeActivated(3);
    screens.grab(*w, "evaluation-combination");

    const std::vector<std::string> names = {gbk("均线组合"), gbk("五只股票"), gbk("期货日内")};
    {
        CCreateZh dialog(gbk("新建组合"), names, w.get());
        dialog.show();
        screens.grab(dialog, "dialog-create-combination");
    }
    {
        COpenZh dialog(OpenZhMode::Open, names, w.get());
        dialog.show();
        screens.grab(dialog, "dialog-open-combination");
    }
    {
        CZhConfDlg dialog(composites, 0, &library, w.get());
        dialog.show();
        if (auto* tree = findControl<QTreeWidget>(&dialog, CZhConfDlg::treeId)) {
            QList<QTreeWidgetItem*> found = tree->findItems(
                QString::fromUtf8("MAEXP - 均线专家系统"), Qt::MatchExactly | Qt::MatchRecursive);
            if (!found.isEmpty()) tree->setCurrentItem(found.front());
        }
        screens.grab(dialog, "dialog-composite-formula");
    }
    std::string macd = "MACDEXP";
    if (tag_INDEXINFO* info = library.GetIndexInfo(formulaExpert, macd.data())) {
        CDescZBDlg dialog(*info, w.get());
        dialog.show();
        screens.grab(dialog, "dialog-usage-notes");
    }
    {
        FormulaEntry e = screens.formula("MACDEXP", 3);
        e.params[0].optimise = 1;
        COptimizeParam dialog(&e, w.get());
        dialog.show();
        screens.grab(dialog, "dialog-optimisation");
    }
    // Nothing of the pictures is kept: the window is closed without its question.
    combinationMode = 0;
    w.reset();
    combinations = {};
    composites = {};
    userDir.clear();
}

// The indicator explorer on one share before a run, with three formulas ticked, and after it,
// with the best set of each and the results window of the first one's parameter sets.
void grabExplorer(Screens& screens) {
    QTemporaryDir user;
    if (!user.isValid()) return;
    userDir = user.path().toStdString() + "/";
    evalEngine = std::make_shared<CEvalEngin>();
    {
        CTestZBDlg w;
        const InstrumentRef share = instrument(0, "000001");
        w.setInstrument(share.market, share.code, share.name);
        w.show();
        Screens::settle();
        ReportList* list = listOf(w, CTestZBDlg::listId);
        for (int row = 0; list && row < list->rowCount(); ++row) {
            const std::string name = list->cellText(row, 0);
            if (name == "MAEXP" || name == "BOLLEXP" || name == "DMIEXP")
                list->topLevelItem(row)->setCheckState(0, Qt::Checked);
        }
        screens.grab(w, "explorer-before-run");
        if (auto* start = findControl<QPushButton>(&w, CTestZBDlg::startStopId)) start->click();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (w.running() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (w.running())
            std::fprintf(stderr, "kvt-window-screens: the explorer's run did not end\n");
        screens.grab(w, "explorer-after-run");
        if (CEvalRes* results = w.resultsWindow()) screens.grab(*results, "explorer-results");
    }
    evalEngine.reset();
    userDir.clear();
}

}  // namespace

int main(int argc, char** argv) {
    Options opt = parse(argc, argv);
    QApplication app(argc, argv);
    // Qt takes the locale from the environment; the system's texts and files print numbers with
    // a decimal point whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");
    installFontSubstitutions();
    QDir().mkpath(QString::fromStdString(opt.out));

    calc::FormulaLibrary library;
    library.load(opt.formulas);
    hostdata::MarketData data;
    if (!data.load(opt.data)) {
        std::fprintf(stderr, "kvt-window-screens: no instrument table in %s\n", opt.data.c_str());
        return 1;
    }
    hostdata::HostServer server(data);
    hostdata::installHost(server, &library);
    // The period names, as the evaluation window has read them before any results are shown.
    host::fetchPeriodTable(periodTable);
    // The optimisation's question is answered with OK; no box is shown.
    installPrompter(std::make_shared<ScriptedPrompter>());
    homeDir = opt.home.empty() || opt.home.back() == '/' ? opt.home : opt.home + "/";

    Screens screens(opt, library);
    bool ran = true;

    // One row per instrument, with the report of the first.
    {
        Shown s;
        ran &= screens.runToEnd(s, screens.request({screens.formula("MAEXP", 11)}, shares(10)));
        CEvalRes& w = screens.open(s, screens.singleInputs(s));
        screens.grab(w, "results-instruments");
        // The explanation of the metrics, the lower pane's last tab when the page is installed.
        if (auto* lower = findControl<QTabBar>(&w, 4163); lower && lower->count() > 1) {
            lower->setCurrentIndex(lower->count() - 1);
            screens.grab(w, "results-explanation");
            lower->setCurrentIndex(0);
        }
        // A double-click on an instrument's row opens its signals; the summary row all of them.
        evalEngine = s.engine;
        if (ReportList* list = listOf(w, 4038); list && list->rowCount() > 1) {
            list->selectRow(1);
            Q_EMIT list->rowActivated(1);
            if (CDisplayHisDat* signal = w.signalWindow()) shootSignalWindow(screens, *signal);
            list->selectRow(0);
            Q_EMIT list->rowActivated(0);
            if (CDisplayHisDat* signal = w.signalWindow())
                screens.grab(*signal, "signal-window-several");
        }
        s.window.reset();
        evalEngine.reset();
    }

    // An optimisation: one row per parameter set, and the child window of one set.
    {
        Shown s;
        FormulaEntry e = screens.formula("MAEXP", 21);
        e.params[0].optimise = 1;
        e.params[0].minimum = 3;
        e.params[0].maximum = 8;
        e.params[0].step = 1;
        e.params[1].optimise = 1;
        e.params[1].minimum = 20;
        e.params[1].maximum = 30;
        e.params[1].step = 10;
        ran &= screens.runToEnd(s, screens.request({e}, shares(4)));
        CEvalRes& w = screens.open(s, screens.singleInputs(s));
        screens.grab(w, "results-parameter-sets");
        if (ReportList* list = listOf(w, 4038); list && list->rowCount() > 3) {
            list->selectRow(3);
            Q_EMIT list->rowActivated(3);
            if (CEvalRes* child = w.childWindow()) screens.grab(*child, "results-child");
        }
    }

    // The time dimension: trades by entry date, with the trades of one date below.
    {
        Shown s;
        RunRequest r = screens.request({screens.formula("MAEXP", 31)}, shares(8));
        r.scheme.editHead([](SchemeHead& h) {
            h.targetPeriodOn = 1;
            h.targetPeriod = 5;
            h.maxLossOn = 0;
            h.maxProfitOn = 0;
        });
        r.timeDimension = true;
        ran &= screens.runToEnd(s, r);
        CEvalRes& w = screens.open(s, screens.singleInputs(s));
        if (auto* upper = findControl<QTabBar>(&w, 4004)) upper->setCurrentIndex(1);
        // A date on which several instruments opened a trade.
        if (ReportList* dates = listOf(w, 4039))
            for (int r = 1; r < dates->rowCount(); ++r)
                if (std::atoi(dates->cellText(r, 1).c_str()) >= 2) {
                    dates->selectRow(r);
                    break;
                }
        screens.grab(w, "results-time-dimension");
        timeDimensionMode = 0;
    }

    // A combination: each item with its own formula and instrument.
    {
        Shown s;
        const std::pair<const char*, InstrumentRef> made[] = {{"MAEXP", instrument(0, "000001")},
                                                              {"MACDEXP", instrument(1, "600001")},
                                                              {"KDJEXP", instrument(0, "300001")},
                                                              {"BOLLEXP", instrument(1, "688001")}};
        RunRequest r;
        r.mode = RunMode::Combination;
        r.scheme = defaultSchemeRecord();
        std::uint32_t id = 40;
        for (const auto& [name, ins] : made) {
            CombinationItem item = zeroed<CombinationItem>();
            item.formula = screens.formula(name, ++id);
            SchemeHead head = defaultSchemeRecord().head();
            head.startDate = 20230101;
            head.endDate = 20241231;
            storeItemSettings(item, head);
            item.instrument = ins;
            r.items.push_back(item);
        }
        combinations.combinationNames = {gbk("四只股票")};
        combinations.currentCombination = 0;
        std::vector<CombinationItem> items = r.items;
        ran &= screens.runToEnd(s, std::move(r));
        ResultsInputs in;
        in.results = &s.engine->results;
        in.scheme = &s.run->request().scheme;
        in.combinationView = true;
        in.items = items;
        screens.grab(screens.open(s, in), "results-combination");
    }

    grabEvaluationWindows(screens, library);
    grabExplorer(screens);

    hostdata::uninstallHost();
    return ran && !screens.failed() ? 0 : 1;
}
