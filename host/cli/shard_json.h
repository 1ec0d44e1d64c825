#pragma once
// The JSON file of one shard of a run split over several processes: the run's document
// (backtest_json.h) with one member more at its end, "shard", saying which share of the run's
// jobs the file holds, the digest of the run and the run's records; and the reading of such a
// file back into a result store, every figure the very value that was stored.

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/result_store.h"
#include "host/cli/backtest_json.h"

namespace kvt::hostapp {

struct ShardHeader {
    int index = 0;  // from 1 to count
    int count = 0;
    long long firstJob = 0;  // the positions of the share in the run's job order
    long long endJob = 0;
    long long totalJobs = 0;  // the jobs of the whole run
    std::string digest;       // shardDigestText of run
    std::string run;          // the run's records (shard_run.h)
    // The jobs of the shard's notices, in their order: the document names only their market
    // and code, the notice's text also the job's instrument name.
    std::vector<EvalJob> noticeJobs;
};

// The member `"shard":{…}` of a header.
std::string shardSection(const ShardHeader& header);

// A sink for writeBacktestJson that adds a shard's member to the document: it passes every
// piece on but the document's closing "}\n", and finish() writes the member and the close.
class ShardJsonSink {
public:
    ShardJsonSink(TextSink out, std::string section)
        : m_out(std::move(out)), m_section(std::move(section)) {}
    bool operator()(std::string_view piece);
    // False when a piece could not be written or the document did not end as one does.
    bool finish();

private:
    TextSink m_out;
    std::string m_section;
    std::string m_held;  // the last bytes seen, at most two
};

// The header of a shard's file (its text whole). False with a message when the text holds
// none or a damaged one.
bool readShardHeader(std::string_view text, ShardHeader& header, std::string& error);

// What a shard's document says of its run beside the jobs.
struct ShardState {
    bool interrupted = false;
    long long jobsDone = 0;
    long long jobsTotal = 0;
};

// Where a job's text lies in a shard's file: the element of "jobs", from its "{" to its "}".
struct ShardJobText {
    EvalJob key;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// The jobs of a shard's file in its order (the store's key order), each with its result,
// signals, ignored signals and text; and its notices.
struct ShardJobList {
    std::vector<ShardJobText> texts;  // the jobs' keys and texts
    // Each job's result in a node of a result map, made by the thread that read it, so that a
    // store takes it over without a copy.
    std::vector<ResultMap::node_type> results;
    std::vector<std::vector<TradeSignal>> signals;
    std::vector<std::size_t> ignored;
    std::vector<RunNotice> notices;
};

// Reads a shard's file as a list of its jobs; false with a message (naming the place) when the
// document is damaged, the list then holding the jobs before the fault. A large file is read by
// up to `threads` threads at once, each taking a stretch of at least minStretchBytes, to the same
// list and the same message.
bool readShardJobList(std::string_view text, const ShardHeader& header, ShardJobList& into,
                      ShardState& state, std::string& error, unsigned threads = 1,
                      std::size_t minStretchBytes = std::size_t{4} << 20);

// Reads the jobs (keys, results, ignored counts, signals) and the notices of a shard's file
// into `into`, a job whose key is held already replacing it, as the engine's store does; no
// capacity applies. With texts, also where each job's text lies, in the file's order. False
// with a message (naming the place) when the document is damaged; `into` then holds what came
// before.
bool readShardJobs(std::string_view text, const ShardHeader& header, ResultStore& into,
                   ShardState& state, std::string& error,
                   std::vector<ShardJobText>* texts = nullptr);

}  // namespace kvt::hostapp
