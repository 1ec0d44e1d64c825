#pragma once
// The merge of a run evaluated in shards: the shards' files are checked to belong to one run
// (the same digest of its records) and to cover each of its jobs exactly once, and their jobs
// and notices are read back into one result store, as one run on one machine would have left
// it.

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/engine/result_store.h"
#include "core/platform/files.h"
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
    std::string error;               // what was wrong, naming the file or the shard
    ShardRunRecords run;             // the run's records, from the shards
    std::vector<RunNotice> notices;  // the shards' notices, shard after shard
    long long jobsDone = 0;          // of the whole run
    long long jobsTotal = 0;
    // The text of every job of the run in the store's order, as its shard wrote it, in the
    // shards' files, which stay open while the merge lives.
    std::vector<std::string_view> jobTexts;
    std::vector<std::shared_ptr<const void>> files;
    // The jobs read from the files, until takeMergedStore moves them into a store.
    struct Parts;
    std::shared_ptr<Parts> parts;
};

// Reads the shards' files (UTF-8 paths, in any order; several at once), checks them, and puts
// their jobs in the store's order: every job's text is known then, before a store holds them.
void mergeShardFiles(const std::vector<std::string>& paths, ShardMerge& merge);

// Moves the merged jobs (keys, results, signals, ignored counts) and the notices into store,
// emptied first, which keeps every one (no capacity); the jobs' texts stay.
void takeMergedStore(ShardMerge& merge, ResultStore& store);

// Writes the merged run's document: doc as writeBacktestJson writes it (its rows and list those
// of the merged store; doc.results is not read), with the shards' notices, and every job's text
// copied from the shard that wrote it rather than written again: the same writer wrote it
// there, so the text is the same.
bool writeMergedJson(const BacktestDocument& doc, const ShardMerge& merge, const TextSink& out);

// A merge's JSON file written on a thread of its own from the moment its jobs' order is known:
// the document's head and every job's text go out while the caller makes the store, the rows
// and the list, and the rest once the caller says they are made. The file replaces its target
// only when it is whole.
class MergedJsonFile {
public:
    MergedJsonFile() = default;
    ~MergedJsonFile() { abandon(); }
    MergedJsonFile(const MergedJsonFile&) = delete;
    MergedJsonFile& operator=(const MergedJsonFile&) = delete;

    // Begins a temporary file beside gbkPath and writes doc into it as writeMergedJson does;
    // false with errno when the file cannot be made. What doc points to outlives the writing;
    // its rows, list and further members are read only after restIsMade().
    bool begin(const std::string& gbkPath, const BacktestDocument& doc, const ShardMerge& merge);
    // The document being written, whose rows, list and further members the caller sets before
    // restIsMade().
    BacktestDocument& document() { return m_doc; }
    // The rest of the document is made: the thread writes it and ends the file.
    void restIsMade();
    // Waits for the thread and puts the file in place of its target; false with errno when
    // anything could not be written (the target is then as it was).
    bool finish();
    // Stops the writing where it is and removes the unfinished file (a failed command does
    // before it exits).
    void abandon();

private:
    // Tells the thread whether to write the rest (once; later calls change nothing).
    void tell(bool write);
    // tell, then waits for the thread.
    void settle(bool write);

    std::optional<StreamedFile> m_file;
    BacktestDocument m_doc;
    std::promise<bool> m_rest;  // true: write the rest; false: stop
    std::thread m_thread;
    bool m_written = false;
    int m_error = 0;
};

}  // namespace kvt::hostapp
