#pragma once
// The merge of a run evaluated in shards: the shards' files are checked to belong to one run
// (the same digest of its records) and to cover each of its jobs exactly once, and their jobs
// and notices are read back into one result store, as one run on one machine would have left
// it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/result_store.h"
#include "host/cli/backtest_json.h"
#include "host/cli/shard_json.h"
#include "host/cli/shard_run.h"

namespace kvt::hostapp {

// A shard's file as the merge knows it.
struct ShardFile {
    std::string path;  // as given (UTF-8), for messages
    ShardHeader header;
};

// Why a set of shards' headers cannot be merged, naming the files and shards concerned ("shard
// 3/4 is missing"); "" when they belong to one run and cover it exactly once.
std::string shardSetFault(const std::vector<ShardFile>& shards);

struct ShardMerge {
    bool ok = false;
    std::string error;       // what was wrong, naming the file or the shard
    ShardRunRecords run;     // the run's records, from the shards
    ResultStore store;       // every job of every shard, and their notices in shard order
    long long jobsDone = 0;  // of the whole run
    long long jobsTotal = 0;
    // The text of every stored job in the store's order, as its shard wrote it, in the shards'
    // files, which stay open while the merge lives.
    std::vector<std::string_view> jobTexts;
    std::vector<std::shared_ptr<const void>> files;
};

// Reads the shards' files (UTF-8 paths, in any order; several at once), checks them and merges
// them into a merge with an empty store.
void mergeShardFiles(const std::vector<std::string>& paths, ShardMerge& merge);

// Writes the merged run's document: doc as writeBacktestJson writes it (its results the merge's
// store, or the maps moved out of it, with the notices), but every job's text copied from the
// shard that wrote it rather than written again: the same writer wrote it there, so the text is
// the same.
bool writeMergedJson(const BacktestDocument& doc, const ShardMerge& merge, const TextSink& out);

}  // namespace kvt::hostapp
