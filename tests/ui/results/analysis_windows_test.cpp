// The analysis windows beside the results window, offscreen on real runs of the sample data:
// the equity window of a row with its chart, figures and months; the heat map of a parameter-set
// view, its fixed parameters and a double-click on a cell opening the set's child window as a
// double-click on its row does.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QWheelEvent>
#include <chrono>
#include <memory>

#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/run/eval_run.h"
#include "core/state/global_state.h"
#include "support/engine_fixture.h"
#include "support/instrument_ref.h"
#include "support/qt_app.h"
#include "ui/controls/control_id.h"
#include "ui/controls/report_list.h"
#include "ui/results/analysis_equity_window.h"
#include "ui/results/analysis_heat_map.h"
#include "ui/results/eval_res.h"

namespace kvt {
namespace {

using test::namedInstrument;

using namespace std::chrono_literals;

class AnalysisWindows : public test::EngineSuite {
protected:
    void SetUp() override {
        test::testApplication();
        EngineSuite::SetUp();
    }
    void TearDown() override {
        window.reset();
        run.reset();
        evalEngine.reset();
        engine.reset();
        EngineSuite::TearDown();
    }
    CEvalRes& runAndOpen(bool optimise) {
        RunRequest r;
        r.scheme = defaultSchemeRecord();
        r.scheme.editHead([](SchemeHead& h) {
            h.startDate = 20220101;
            h.endDate = 20231231;
        });
        r.scheme.setInstruments({namedInstrument(0, "000001"), namedInstrument(1, "600001")});
        FormulaEntry e = entry(formulaExpert, "MAEXP", 5);
        if (optimise) {
            for (int k : {0, 1}) e.params[k].optimise = 1;
            e.params[0].minimum = 3, e.params[0].maximum = 5, e.params[0].step = 1;
            e.params[1].minimum = 30, e.params[1].maximum = 50, e.params[1].step = 10;
            e.optimiseMarker = 1;
        }
        r.formulas = {e};
        engine = std::make_shared<CEvalEngin>();
        evalEngine = engine;
        run = std::make_unique<EvalRun>(*engine);
        EXPECT_TRUE(run->start(std::move(r)).ok());
        EXPECT_TRUE(run->waitForEnd(60s));
        run->stop();
        window = std::make_unique<CEvalRes>();
        window->setInputs(
            singleRunInputs(engine->results, run->request().formulas, run->request().scheme));
        window->create();
        window->show();
        return *window;
    }
    std::shared_ptr<CEvalEngin> engine;
    std::unique_ptr<EvalRun> run;
    std::unique_ptr<CEvalRes> window;
};

TEST_F(AnalysisWindows, EquityWindowShowsTheRowsCurveFiguresAndMonths) {
    CEvalRes& w = runAndOpen(false);
    auto* heat = findControl<QPushButton>(&w, 4193);
    ASSERT_NE(heat, nullptr);
    EXPECT_TRUE(heat->isHidden());  // instruments: no parameter sets
    w.openEquityWindow(1);
    AnalysisEquityWindow* e = w.equityWindow();
    ASSERT_NE(e, nullptr);
    const AnalysisCurve& c = e->chart()->curve();
    ASSERT_GT(c.points.size(), 400u);  // two years of days
    EXPECT_EQ(c.points.front().stamp.yyyymmdd() / 10000, 2022);
    EXPECT_TRUE(c.hasReference);
    EXPECT_EQ(e->monthTable()->rowCount(), 2);  // 2022, 2023
    EXPECT_EQ(e->monthTable()->item(1, 0)->text(), "2023");
    EXPECT_EQ(e->figureTable()->item(7, 0)->text(), QString::fromUtf8("夏普比率"));
    EXPECT_TRUE(e->windowTitle().contains("000001")) << e->windowTitle().toStdString();
    // The wheel zooms around the pointer, a double-click puts the cross-hair there.
    AnalysisEquityChart* chart = e->chart();
    chart->resize(800, 400);
    QPointF middle(chart->width() / 2.0, chart->height() / 3.0);
    QWheelEvent wheel(middle, chart->mapToGlobal(middle), {}, {0, 240}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(chart, &wheel);
    EXPECT_LT(chart->window().count(), static_cast<int>(c.points.size()));
    EXPECT_GT(chart->window().first, 0);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, middle, chart->mapToGlobal(middle), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &dbl);
    EXPECT_TRUE(chart->crossHair());
    EXPECT_GE(chart->crossHairIndex(), chart->window().first);
    EXPECT_LE(chart->crossHairIndex(), chart->window().last);
    // The summary row's curve is the sum of both instruments'.
    double ends = 0;
    for (int row : {1, 2}) {
        w.openEquityWindow(row);
        ends += w.equityWindow()->row().figures.endEquity;
    }
    w.openEquityWindow(0);
    EXPECT_NEAR(w.equityWindow()->row().figures.endEquity, ends, 1e-6 * ends);
}

TEST_F(AnalysisWindows, HeatMapPlacesTheSetsAndOpensACellsSet) {
    CEvalRes& w = runAndOpen(true);
    auto* heat = findControl<QPushButton>(&w, 4193);
    ASSERT_NE(heat, nullptr);
    EXPECT_FALSE(heat->isHidden());
    w.openHeatMap();
    AnalysisHeatMapWindow* h = w.heatMapWindow();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->sets().size(), 9u);
    h->choose(0, 1, AnalysisHeatFigure::NetProfit);
    const AnalysisHeatGrid& g = h->view()->grid();
    ASSERT_EQ(g.xs, (std::vector<float>{3, 4, 5}));
    ASSERT_EQ(g.ys, (std::vector<float>{30, 40, 50}));
    // Each cell holds the set of its two values, coloured by the row's own net profit.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            int i = g.at(x, y);
            ASSERT_GE(i, 0);
            const AnalysisHeatSet& s = h->sets()[static_cast<std::size_t>(i)];
            EXPECT_EQ(+s.key.params[0], g.xs[static_cast<std::size_t>(x)]);
            EXPECT_EQ(+s.key.params[1], g.ys[static_cast<std::size_t>(y)]);
            EXPECT_EQ(g.value[static_cast<std::size_t>(x + 3 * y)],
                      w.rows().at(s.key).netProfit[sideTotal]);
        }
    EXPECT_TRUE(h->setText(g.at(0, 0)).contains(QString::fromUtf8("夏普比率")));
    // One axis: the other parameter is fixed by its combo.
    h->choose(0, -1, AnalysisHeatFigure::Sharpe);
    h->fix(1, 2);
    const AnalysisHeatGrid& row = h->view()->grid();
    ASSERT_EQ(row.ys.size(), 1u);
    EXPECT_EQ(+h->sets()[static_cast<std::size_t>(row.at(1, 0))].key.params[1], 50.0f);
    // A double-click on a cell opens its set's child results window.
    h->view()->resize(600, 300);
    QPointF at = h->view()->cellRect(2, 0).center();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, h->view()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(h->view(), &dbl);
    CEvalRes* child = w.childWindow();
    ASSERT_NE(child, nullptr);
    // The child lists the set's two instruments and their summary.
    EXPECT_EQ(child->rows().size(), 3u);
    for (const auto& [key, result] : child->rows()) {
        if (isSummaryRow(key)) continue;
        EXPECT_EQ(+key.params[0], 5.0f);
        EXPECT_EQ(+key.params[1], 50.0f);
    }
}

}  // namespace
}  // namespace kvt
