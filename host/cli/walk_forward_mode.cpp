/*
 * Runs a walk-forward optimisation and renders the result as a table or as JSON.
 * runWalkForwardMode derives the windows from the bar dates of the first instrument and gives
 * runWalkForward two callbacks: optimise runs the parameter sets over one span and returns them as
 * candidates, evaluate reruns a single fixed set over another. Both share one WalkForwardRunner
 * and its engine, so figures must be taken from a run before the next one starts. walkForwardText
 * and walkForwardJson read the finished output, using its optimised indexes to pick values from
 * the parameters of each step.
 */
#include "host/cli/walk_forward_mode.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/analysis/run_analysis.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/run/eval_run.h"
#include "host/cli/analysis_json.h"

namespace kvt::hostapp {
namespace {

using namespace std::chrono_literals;

// Splits a yyyymmdd number by division: 20240315 gives 2024, then 202403 % 100 = 3, then 15,
// printed as 2024-03-15.
std::string dateText(int d) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", d / 10000, d / 100 % 100, d % 100);
    return b;
}

// NaN and infinity become "-", which lets the table pass NAN for a cell without a value.
std::string fixed2(double v) {
    if (!std::isfinite(v)) return "-";
    char b[48];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// A run of the request over [from, to]; the engine's results stay until the next run.
class WalkForwardRunner {
public:
    WalkForwardRunner(const WalkForwardRequest& request, const std::function<bool()>& stop)
        : m_request(request), m_stop(stop) {}

    // The rows and their analysis, or nullopt when the run did not start or was stopped.
    struct Done {
        // The callers take analysis[i] as belonging to the i-th entry of rows, so the two must
        // keep the same order. It stays empty when run was called without analyse.
        RunRows rows;
        std::vector<AnalysisRow> analysis;
    };
    // analyse: the rows' figures (with their curves when keepCurves), or none.
    std::optional<Done> run(RunRequest request, int from, int to, bool analyse, bool keepCurves) {
        // request is a copy, so the new dates do not reach the caller's request, which every
        // window starts from again.
        request.scheme.editHead([&](SchemeHead& h) {
            h.startDate = from;
            h.endDate = to;
        });
        m_run = std::make_unique<EvalRun>(m_engine);
        if (!m_run->start(request).ok()) return std::nullopt;
        while (!m_run->waitForEnd(100ms))
            if (m_stop()) break;
        // The engine's threads wind down while an ended run's rows and figures are made.
        m_run->beginStop();
        Done d;
        // Read once, before stop(), so that the copying of the rows and the return value judge the
        // run by the same answer.
        const bool ended = m_run->progress().ended();
        if (ended) {
            d.rows = m_run->rows();
            if (analyse)
                d.analysis = analyseRows(m_engine.runContext(), d.rows.rows, d.rows.view,
                                         m_engine.results, {m_request.riskFreePct, keepCurves});
        }
        // Called for an ended run as well: its outcome can still report an interruption, and then
        // the rows already gathered are discarded.
        RunOutcome outcome = m_run->stop();
        if (!ended || outcome.interrupted) return std::nullopt;
        return d;
    }

    // The figures of one row of the last run.
    AnalysisFigures figuresOf(const Done& done, const EvalJob& row) {
        // Reads m_engine.results, so done must come from the latest run and row must be one of its
        // rows. Without an analysis the figures are default ones.
        std::optional<AnalysisRow> a =
            analyseRow(m_engine.runContext(), done.rows.rows, done.rows.view, row, m_engine.results,
                       m_request.riskFreePct);
        return a ? a->figures : AnalysisFigures{};
    }

private:
    // Held by reference, as is m_stop: both objects must outlive the runner.
    const WalkForwardRequest& m_request;
    const std::function<bool()>& m_stop;
    // Declared before m_run so that it is destroyed after it; the EvalRun was built on this
    // engine.
    CEvalEngin m_engine;
    std::unique_ptr<EvalRun> m_run;
};

}  // namespace

WalkForwardOutput runWalkForwardMode(const WalkForwardRequest& request,
                                     const std::function<void(const std::string&)>& say,
                                     const std::function<bool()>& stop) {
    WalkForwardOutput out;
    const FormulaEntry& entry = request.run.formulas.front();
    for (int k = 0; k < boundedParamCount(entry); ++k)
        if (entry.params[k].optimise) {
            // optimised and names grow together, so names[i] belongs to parameter number
            // optimised[i].
            out.optimised.push_back(k);
            out.names.push_back(gbkToUtf8Lossy(fieldText(entry.params[k].name)));
        }
    // The windows over the bars of the first instrument.
    SchemeHead h = request.run.scheme.head();
    std::vector<InstrumentRef> instruments = request.run.scheme.instruments();
    std::vector<int> dates;
    if (!instruments.empty()) {
        // The other instruments have no say in the windows. Without any instrument dates stays
        // empty, and walkForwardWindows has just the scheme's dates and the lengths to go by.
        std::vector<BarRecord> bars =
            host::bars(instruments.front().code, instruments.front().market, runPeriod(request.run),
                       DateStamp::fromDate(h.startDate), DateStamp::fromDate(h.endDate),
                       static_cast<std::uint8_t>(request.run.priceAdjust));
        for (const BarRecord& b : bars) dates.push_back(b.stamp.yyyymmdd());
    }
    out.windows = walkForwardWindows(dates, h.startDate, h.endDate, request.lengths);
    // Nothing is run then: the report stays as constructed and interrupted stays false.
    if (out.windows.empty()) return out;

    WalkForwardRunner runner(request, stop);
    std::unique_ptr<ScopedPrompter> yes;  // after the first window the question is answered
    int window = 0;
    WalkForwardOptimise optimise = [&](int from, int to) {
        std::vector<WalkForwardCandidate> candidates;
        // Counts the calls of optimise, so the messages name the right window as long as
        // runWalkForward calls it once per window and in order.
        ++window;
        if (stop()) return candidates;
        say("window " + std::to_string(window) + " of " + std::to_string(out.windows.size()) +
            ": optimising " + dateText(from) + " to " + dateText(to));
        // The explorer's objectives compare the list's figures: only the chosen set's analysis is
        // needed then, the ratios need every set's.
        const bool ratios = request.objective == WalkForwardObjective::Sharpe ||
                            request.objective == WalkForwardObjective::Sortino ||
                            request.objective == WalkForwardObjective::Calmar;
        std::optional<WalkForwardRunner::Done> done =
            runner.run(request.run, from, to, ratios, false);
        // Installed after the first run has returned, even a failed one, so a question of that run
        // still goes to the prompter in place before. It lasts until runWalkForwardMode returns.
        if (!yes) yes = std::make_unique<ScopedPrompter>(std::make_shared<ScriptedPrompter>());
        if (!done) {
            // run gives nullopt for a stop as well as for a failed start; asking stop() again
            // tells them apart.
            if (!stop()) say("window " + std::to_string(window) + ": the run did not start");
            return candidates;
        }
        std::size_t i = 0;
        // keys[n] is the row of candidates[n]. The pointers lead into done->rows.rows, which must
        // not change while they are used.
        std::vector<const EvalJob*> keys;
        for (const auto& [key, result] : done->rows.rows) {
            // Advances for summary rows too, since analysis has entries for them: if entry 0 is a
            // summary row, candidates[0] takes its figures from analysis[1].
            const std::size_t at = i++;
            if (isSummaryRow(key)) continue;
            WalkForwardCandidate c;
            // Holds the values by parameter number, not just the optimised ones, because evaluate
            // and the printed set look them up by that number.
            for (int k = 0; k < key.paramCount && k < 16; ++k) c.params.push_back(+key.params[k]);
            c.result = result;
            if (ratios) c.figures = done->analysis[at].figures;
            candidates.push_back(std::move(c));
            keys.push_back(&key);
        }
        int best = bestWalkForwardCandidate(candidates, request.objective);
        // Without ratios the candidates went through the choice with default figures. The chosen
        // one gets its own here, while the engine still holds this run's results.
        if (!ratios && best >= 0)
            candidates[static_cast<std::size_t>(best)].figures =
                runner.figuresOf(*done, *keys[static_cast<std::size_t>(best)]);
        return candidates;
    };
    WalkForwardEvaluate evaluate =
        [&](int from, int to,
            const std::vector<float>& params) -> std::optional<WalkForwardOutcome> {
        if (stop()) return std::nullopt;
        // Works on a copy, since the optimise marks cleared below are needed again by the next
        // window's optimisation.
        RunRequest fixed = request.run;
        FormulaEntry& e = fixed.formulas.front();
        for (int k = 0; k < boundedParamCount(e); ++k) {
            e.params[k].optimise = 0;
            // A parameter beyond the end of params keeps the value it has in the request.
            if (static_cast<std::size_t>(k) < params.size()) e.params[k].value = params[k];
        }
        e.optimiseMarker = 0;
        std::optional<WalkForwardRunner::Done> done = runner.run(fixed, from, to, true, true);
        if (!done) return std::nullopt;
        std::size_t i = 0;
        for (const auto& [key, result] : done->rows.rows) {
            AnalysisRow& a = done->analysis[i++];
            if (!isSummaryRow(key)) continue;
            WalkForwardOutcome o;
            o.result = result;
            // May be moved out because the first summary row ends the function, and done goes with
            // it.
            o.curve = std::move(a.curve);
            o.figures = a.figures;
            return o;
        }
        return std::nullopt;
    };
    AnalysisSettings settings;
    // The same rate the runner uses for its rows, so that chained and single-window figures rest
    // on one assumption.
    settings.riskFreePct = request.riskFreePct;
    AnalysisCurve periodProbe;
    settings.barsPerYear = barsPerYearOf(runPeriod(request.run), periodProbe);
    out.report = runWalkForward(out.windows, request.objective, optimise, evaluate, settings);
    // Asked once more at the end, so a stop during the last window marks the output as
    // interrupted; the steps in the report stay.
    out.interrupted = stop();
    return out;
}

std::string walkForwardText(const WalkForwardRequest& request, const WalkForwardOutput& out) {
    const WalkForwardLengths& s = request.lengths;
    // The in-sample length decides the unit for all three: 12, 3 and 3 in months print as
    // 12m:3m:3m (months).
    const char* unit = s.in.months ? "m" : "";
    const char* objective = walkForwardObjectiveName(request.objective);
    std::string text = "walk-forward " + std::to_string(s.in.count) + unit + ":" +
                       std::to_string(s.out.count) + unit + ":" + std::to_string(s.step.count) +
                       unit + (s.in.months ? " (months)" : " (bars)") + ", objective " + objective +
                       ", " + std::to_string(out.windows.size()) + " windows\n";
    char line[512];
    // These widths must match those of the row format below. The 22 of the range columns is two
    // dates of 10 characters and the ".." between them.
    std::snprintf(
        line, sizeof line, "%6s  %-22s  %-22s  %-24s  %14s  %14s  %10s  %10s  %11s\n", "window",
        "in-sample", "out-of-sample", "set", (std::string("in ") + objective).c_str(),
        (std::string("out ") + objective).c_str(), "in annual%", "out annual%", "efficiency%");
    text += line;
    for (std::size_t w = 0; w < out.report.steps.size(); ++w) {
        const WalkForwardStep& st = out.report.steps[w];
        std::string set;
        for (std::size_t i = 0; i < out.optimised.size(); ++i) {
            // Translates the position among the optimised parameters into a parameter number: with
            // optimised {0, 2} and params {5, 1, 20} the set shows 5 and 20.
            auto k = static_cast<std::size_t>(out.optimised[i]);
            char b[64];
            std::snprintf(b, sizeof b, "%s%s=%g", i ? " " : "", out.names[i].c_str(),
                          k < st.params.size() ? static_cast<double>(st.params[k]) : 0.0);
            set += b;
        }
        // Empty params mean that no set was chosen; this replaces the zeros the loop has just
        // written.
        if (st.params.empty()) set = "(none)";
        std::string in = dateText(st.window.inFrom) + ".." + dateText(st.window.inTo);
        std::string outRange = dateText(st.window.outFrom) + ".." + dateText(st.window.outTo);
        const double none = NAN;
        // The in-sample cells depend on a chosen set, the out-of-sample cells on evaluated,
        // because a set can be chosen and its evaluation still yield nothing.
        std::snprintf(line, sizeof line,
                      "%6zu  %-22s  %-22s  %-24s  %14s  %14s  %10s  %10s  %11s\n", w + 1,
                      in.c_str(), outRange.c_str(), set.c_str(),
                      fixed2(st.params.empty() ? none : st.inObjective).c_str(),
                      fixed2(st.evaluated ? st.outObjective : none).c_str(),
                      fixed2(st.params.empty() ? none : st.in.figures.annualReturnPct).c_str(),
                      fixed2(st.evaluated ? st.out.figures.annualReturnPct : none).c_str(),
                      fixed2(st.efficiencyPct).c_str());
        text += line;
    }
    const AnalysisFigures& f = out.report.chainedFigures;
    if (f.bars > 0) {
        text += "out-of-sample chained: " + dateText(f.firstDate) + " to " + dateText(f.lastDate) +
                ", return " + fixed2(f.totalReturnPct) + " %, annualised " +
                fixed2(f.annualReturnPct) + " %, Sharpe " + fixed2(f.sharpe) + ", max drawdown " +
                fixed2(f.maxDrawdownPct) + " %\n";
        text += "walk-forward efficiency: " + fixed2(out.report.efficiencyPct) +
                " % (the chained out-of-sample annualised return over the mean in-sample " +
                fixed2(out.report.meanInAnnualPct) + " % of the chosen sets)\n";
    } else {
        text += "no out-of-sample window was evaluated\n";
    }
    return text;
}

std::string walkForwardJson(const WalkForwardRequest& request, const WalkForwardOutput& out) {
    const WalkForwardLengths& s = request.lengths;
    JsonText text;
    JsonWriter j(text);
    j.open('{').key("walkForward").open('{');
    j.field("in", static_cast<long long>(s.in.count));
    j.field("out", static_cast<long long>(s.out.count));
    j.field("step", static_cast<long long>(s.step.count));
    j.key("unit").text(s.in.months ? "months" : "bars");
    j.key("objective").text(walkForwardObjectiveName(request.objective));
    j.field("riskFreePct", request.riskFreePct);
    j.key("interrupted").boolean(out.interrupted);
    j.key("parameters").open('[');
    for (const std::string& name : out.names) {
        // A name as it stands, without the characters a JSON text would have to escape.
        std::string plain;
        // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would
        // otherwise be negative and be dropped as control characters.
        for (char c : name)
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) plain += c;
        j.text(plain);
    }
    j.close(']');
    j.key("windows").open('[');
    for (const WalkForwardStep& st : out.report.steps) {
        j.open('{');
        j.field("inFrom", static_cast<long long>(st.window.inFrom));
        j.field("inTo", static_cast<long long>(st.window.inTo));
        j.field("outFrom", static_cast<long long>(st.window.outFrom));
        j.field("outTo", static_cast<long long>(st.window.outTo));
        j.key("evaluated").boolean(st.evaluated);
        j.key("set");
        if (st.params.empty()) {
            j.null();
        } else {
            // Follows the order of optimised, so the n-th value belongs to the n-th entry of
            // "parameters".
            j.open('[');
            for (int index : out.optimised) {
                auto k = static_cast<std::size_t>(index);
                j.number(k < st.params.size() ? static_cast<double>(st.params[k]) : NAN);
            }
            j.close(']');
        }
        j.field("inObjective", st.params.empty() ? NAN : st.inObjective);
        j.field("outObjective", st.evaluated ? st.outObjective : NAN);
        j.key("inFigures");
        if (st.params.empty())
            j.null();
        else
            writeAnalysisFigures(j, st.in.figures);
        j.key("outFigures");
        if (st.evaluated)
            writeAnalysisFigures(j, st.out.figures);
        else
            j.null();
        j.field("efficiencyPct", st.efficiencyPct);
        j.close('}');
    }
    j.close(']');
    j.key("chained").open('{');
    j.key("figures");
    // Written even when no window was evaluated, unlike the table, which prints a sentence
    // instead.
    writeAnalysisFigures(j, out.report.chainedFigures);
    j.key("curve");
    writeAnalysisCurve(j, out.report.chained);
    j.close('}');
    j.field("meanInAnnualPct", out.report.meanInAnnualPct);
    j.field("efficiencyPct", out.report.efficiencyPct);
    j.close('}').close('}');
    j.finish();
    // Copies the text out, as the JsonText behind the view is local to this function.
    return std::string(text.view());
}

}  // namespace kvt::hostapp
