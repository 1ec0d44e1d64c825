// Renders the trade signal window from a real run on the sample data to PNG files, to look at:
// each tab with its selection, the markers on, and cursor mode. Not a test; run by hand:
//   QT_QPA_PLATFORM=offscreen build/tests/kvt_signal_window_shots OUTDIR
// (and with QT_SCALE_FACTOR=2 for the 200 % look).

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QSlider>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "core/charts/signal_selection.h"
#include "core/engine/eval_engine.h"
#include "core/engine/signal_kind.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "host/calc/catalogue.h"
#include "host/calc/formula_library.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"
#include "host/data/market_data.h"
#include "ui/charts/display_his_dat.h"
#include "ui/charts/signal_chart_view.h"
#include "ui/charts/signal_window_support.h"
#include "ui/controls/control_id.h"
#include "ui/controls/report_list.h"

using namespace kvt;

namespace {

// Sends a left-button event at a point in the widget's own coordinates. sendEvent returns only
// after the widget has handled it, so the next step sees its effect. held is the button state
// after the event: LeftButton for a press, NoButton for a release.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, held,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Pending events run first so that the picture shows finished layouts and updates. The directory
// must already exist, as saving does not create it; a failure is printed and returned, and the
// caller goes on to the next picture.
bool save(QWidget* w, const std::string& dir, const char* name) {
    QApplication::processEvents();
    const std::string path = dir + "/" + name + ".png";
    const bool ok = w->grab().save(QString::fromStdString(path));
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}

}  // namespace

// Returns 2 on wrong usage, 1 when the data, the formula or the run fails or a picture could not
// be written, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const std::string dir = argv[1];

    hostdata::MarketData data;
    if (!data.load(KVT_SAMPLE_DIR)) return 1;
    calc::FormulaLibrary library;
    calc::CatalogueLoad loaded = calc::loadCatalogue(KVT_FORMULAS_DIR);
    library.load(std::move(loaded.formulas), std::move(loaded.errors));
    hostdata::HostServer server(data);
    resetGlobalState();
    // The library is handed over by pointer, so it has to live until uninstallHost at the end of
    // main.
    hostdata::installHost(server, &library);
    host::fetchPeriodTable(periodTable);

    SchemeRecord scheme = defaultSchemeRecord();
    scheme.editHead([](SchemeHead& h) {
        h.startDate = 20220101;
        h.endDate = 20241231;
    });
    std::vector<InstrumentRef> instruments;
    for (auto [market, code] : {std::pair<int, const char*>{0, "000001"}, {1, "600001"}}) {
        InstrumentRef r = zeroed<InstrumentRef>();
        r.market = static_cast<std::uint8_t>(market);
        setFieldText(r.code, code);
        setFieldText(r.name, InstrumentNameOf(static_cast<std::uint16_t>(market), code));
        instruments.push_back(r);
    }
    scheme.setInstruments(instruments);
    // A std::string rather than a literal, because the lookup by name takes a non-const char
    // pointer.
    std::string name = "MAEXP";
    tag_INDEXINFO* info = library.GetIndexInfo(formulaExpert, name.data());
    if (!info) return 1;
    FormulaEntry entry = formulaEntryOf(*info, 3, 4);
    evalEngine = std::make_shared<CEvalEngin>();
    evalEngine->SetScheme(scheme.data(), scheme.size());
    evalEngine->SetFormula(entry);
    // Scheme and formula are set before the start. A run that does not start, or does not complete
    // within two minutes, ends the program without pictures.
    if (evalEngine->StartSingle() != 1 || !evalEngine->waitForCompletion(std::chrono::minutes(2)))
        return 1;
    evalEngine->Stop();
    // The first job in the map's order is the one shown in all pictures but the last.
    const EvalJob key = evalEngine->results.resultMap.begin()->first;

    std::unique_ptr<CDisplayHisDat> w = test::openSignalWindow(scheme, entry, {key});
    SignalChartView* view = w->chartView();
    findControl<QCheckBox>(w.get(), CDisplayHisDat::markerCheckId)->setChecked(true);
    // An exit row selected: its capital point.
    const std::vector<SignalRow>& rows = w->rows();
    // Searches from the middle row on, so 100 rows start at row 50. If no later row has a capital
    // point, the selection stays as it was and the picture is still taken.
    for (std::size_t i = rows.size() / 2; i < rows.size(); ++i)
        if (hasCapitalPoint(rows[i].record)) {
            w->signalList()->selectRow(static_cast<int>(i));
            break;
        }
    bool ok = save(w.get(), dir, "signal-window-capital");
    // Zoomed in to see the candles and markers.
    const ChartRect plot = view->plotRect();
    auto* slider = findControl<QSlider>(w.get(), CDisplayHisDat::barSliderId);
    // Four steps below the maximum, but not under 0: a maximum of 10 gives 6, a maximum of 3 gives
    // 0.
    slider->setValue(std::max(0, slider->maximum() - 4));
    ok &= save(w.get(), dir, "signal-window-capital-zoomed");
    // Cursor mode with its value boxes.
    const QPoint at((plot.left + plot.right) / 2, plot.top + plot.height() / 2);
    // The double click at the plot's centre enters cursor mode, and the small move afterwards
    // gives the cursor a new position. The mode is left again before the tab changes.
    mouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
    mouse(view, QEvent::MouseMove, at + QPoint(3, 2), Qt::NoButton);
    ok &= save(w.get(), dir, "signal-window-cursor");
    view->leaveCursorMode();

    w->selectTab(1);
    const FloatChartGeometry& g = view->floatGeometry();
    // Starts two thirds along, at index 60 of 90, and passes over points equal to a default
    // ChartPoint.
    for (std::size_t i = g.points.size() * 2 / 3; i < g.points.size(); ++i) {
        if (g.points[i] == ChartPoint{}) continue;
        view->selectFloatPoint(static_cast<int>(i));
        break;
    }
    ok &= save(w.get(), dir, "signal-window-floating");

    w->selectTab(2);
    const MonthChartGeometry& m = view->monthGeometry();
    if (!m.months.empty()) {
        const MonthBar& month = m.months[m.months.size() / 2];
        // Pressed one pixel inside the middle month's bar and not released until the picture is
        // saved, so it shows the view with the button held.
        mouse(view, QEvent::MouseButtonPress, QPoint(month.bar.left + 1, plot.top + 5),
              Qt::LeftButton);
    }
    ok &= save(w.get(), dir, "signal-window-monthly");
    mouse(view, QEvent::MouseButtonRelease, QPoint(0, 0), Qt::NoButton);

    // Several instruments in one list.
    std::vector<EvalJob> keys;
    // The keys of all results, where the window above was given just one.
    for (const auto& [k, r] : evalEngine->results.resultMap) keys.push_back(k);
    std::unique_ptr<CDisplayHisDat> several = test::openSignalWindow(scheme, entry, keys);
    ok &= save(several.get(), dir, "signal-window-several");

    // The windows go first, while the engine and the host still exist, then the engine, then the
    // host.
    w.reset();
    several.reset();
    evalEngine.reset();
    hostdata::uninstallHost();
    return ok ? 0 : 1;
}
