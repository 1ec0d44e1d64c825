#pragma once
// The machine-readable output of kvt-backtest: the run's settings and state, every stored job with
// its result and signals, and the listed rows with the very cells the list printed. Every field is
// described in docs/command-line.md; docs/backtest-result.schema.json is its JSON Schema.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/job_context.h"
#include "core/engine/result_store.h"
#include "core/results/export_file.h"
#include "core/results/result_rows.h"
#include "core/scheme/scheme_record.h"
#include "host/cli/json_writer.h"

namespace kvt::hostapp {

// What a document describes. Everything pointed to outlives the writing; only combination may
// be null.
struct BacktestDocument {
    const SchemeRecord* scheme = nullptr;  // the run's settings and instruments
    // The bar period and price adjustment evaluated: the record handed to the engine carries
    // neither, so they are given here.
    std::uint16_t period = 4;
    std::uint16_t priceAdjust = 1;        // 0 none, 1 forward, 2 backward
    const FormulaEntry* entry = nullptr;  // the run's entry; a combination's carries its name only
    const ResultStore* results = nullptr;
    const RowMap* rows = nullptr;
    const ListTexts* list = nullptr;  // the list as printed and exported: one row of cells per row
    // A combination run's context: its items, and with them each job's own (itemOfJob).
    const JobContext* combination = nullptr;
    bool interrupted = false;  // stopped before every job was done
    long long jobsDone = 0;
    long long jobsTotal = 0;
    // Further members written after "rows", as JSON text ("key":value,...); empty: none.
    std::string_view extraMembers;
    // Members written after those by a callable, when the writer reaches them: members still
    // being made while the jobs are written are waited for only then. It writes each member as
    // key and value to the writer it is given, with the writer's number of threads.
    std::function<void(JsonWriter& writer, unsigned threads)> writeExtraMembers;
    // The list's headers, as "columns"; null: those of list.
    const std::vector<std::string>* columns = nullptr;
    // Jobs' texts as the same writer wrote them (a merge's, from its shards' files), written as
    // the first of "jobs", before the stored jobs.
    const std::vector<std::string_view>* jobTexts = nullptr;
    // Called once the jobs are written, before rows, list and the further members are read: a
    // merge makes them while its jobs go out. False: the document is given up, and its writing
    // fails there.
    std::function<bool()> awaitRest;
};

// Writes the document to out while it is built, never holding more than a batch of jobs of it.
// The jobs are written by `threads` threads at once (0: as many as the machine has, at most
// eight); the text is the same for any number. False as soon as a piece could not be written;
// nothing more is written then.
bool writeBacktestJson(const BacktestDocument& doc, const TextSink& out, unsigned threads = 0);

// The whole document as one text, for small runs and tests.
std::string backtestJson(const BacktestDocument& doc);

}  // namespace kvt::hostapp
