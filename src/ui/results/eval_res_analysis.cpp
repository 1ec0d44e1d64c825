// The results window's ways into the analysis beside the terminal's views: the equity window
// of a row and the heat map of the parameter sets, over the finished run of the plug-in's
// engine.

#include <QMenu>
#include <QPushButton>

#include "core/analysis/heat_map.h"
#include "core/analysis/run_analysis.h"
#include "core/engine/eval_engine.h"
#include "core/platform/fixed_text.h"
#include "core/results/result_list.h"
#include "core/state/global_state.h"
#include "ui/controls/centre_window.h"
#include "ui/controls/report_list.h"
#include "ui/results/analysis_equity_window.h"
#include "ui/results/analysis_heat_map.h"
#include "ui/results/eval_res.h"

namespace kvt {

// Offers the analysis windows for the row under the pointer; a click below the last row finds no
// item and opens no menu.
void CEvalRes::showRowMenu(const QPoint& at) {
    QTreeWidgetItem* item = m_mainList->itemAt(at);
    if (!item) return;
    // The row's number is what the action captures, so openEquityWindow() looks up the key afresh
    // when it is chosen.
    int row = m_mainList->indexOfTopLevelItem(item);
    QMenu menu(this);
    menu.addAction(QString::fromUtf8("权益分析"), this, [this, row] { openEquityWindow(row); });
    // The button's visibility decides here too, so the menu offers the heat map just where the
    // button does.
    if (m_heatButton->isVisible())
        menu.addAction(QString::fromUtf8("参数热力图"), this, &CEvalRes::openHeatMap);
    menu.exec(m_mainList->viewport()->mapToGlobal(at));
}

void CEvalRes::openEquityWindow(int row) {
    const EvalJob* key = mainRowKey(row);
    CEvalEngin* engine = evalEngine.get();
    if (!key || !engine || !m_in.results) return;
    std::optional<AnalysisRow> analysed =
        analyseRow(engine->runContext(), m_rows, m_in.rowView(), *key, *m_in.results, 0);
    // The ten trailing columns are left out of the name: with twelve columns, leading is 2 and
    // cells 0 and 1 are joined by a space.
    if (!analysed) return;
    // Named by the row's leading cells: code and name, or the parameter set.
    int leading = static_cast<int>(mainListColumns(m_columnsView).size()) - 10;
    std::string name;
    for (int c = 0; c < leading; ++c) {
        std::string cell = m_mainList->cellText(row, c);
        if (!cell.empty()) name += (name.empty() ? "" : " ") + cell;
    }
    // The window is made once and then reused; it is centred at its making alone, so a later row
    // leaves it where the user has moved it.
    bool fresh = !m_equity;
    if (fresh) m_equity = std::make_unique<AnalysisEquityWindow>(this);
    m_equity->setRow(name, std::move(*analysed));
    if (fresh) CentreWindow(m_equity.get());
    m_equity->show();
    m_equity->raise();
}

void CEvalRes::openHeatMap() {
    CEvalEngin* engine = evalEngine.get();
    const FormulaEntry* entry = m_in.shownEntry();
    if (!engine || !m_in.results || !entry || m_in.rowView() != RowView::ParameterSets) return;
    std::vector<AnalysisRow> analysed = analyseRows(
        engine->runContext(), m_rows, RowView::ParameterSets, *m_in.results, {0, false});
    std::vector<AnalysisHeatSet> sets;
    std::size_t i = 0;
    for (const auto& [key, result] : m_rows) {
        // The index moves on before the summary row is skipped, because analysed runs in step with
        // m_rows. Skipping first would give the following sets their neighbour's figures.
        const AnalysisRow& a = analysed[i++];
        if (isSummaryRow(key)) continue;
        sets.push_back({key, result, a.figures});
    }
    std::vector<int> params;
    std::vector<std::string> names;
    for (int k = 0; k < boundedParamCount(*entry); ++k)
        if (entry->params[k].optimise) {
            // Positions in the entry are kept, not a running count: with parameters 0 and 2
            // optimised, params is {0, 2} beside two names.
            params.push_back(k);
            names.emplace_back(fieldText(entry->params[k].name));
        }
    bool fresh = !m_heatMap;
    if (fresh) m_heatMap = std::make_unique<AnalysisHeatMapWindow>(this);
    m_heatMap->setSets(std::move(sets), std::move(params), std::move(names));
    m_heatMap->onActivate = [this](const EvalJob& key) { activateRowKey(key); };
    if (fresh) CentreWindow(m_heatMap.get());
    m_heatMap->show();
    m_heatMap->raise();
}

}  // namespace kvt
