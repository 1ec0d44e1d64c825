#pragma once
// A refresh of extended data: the definitions of a range of catalogue slots computed in batches
// of up to eight at once, each on a worker thread of its own, while something watches the batch
// (the manager's progress window, the command line's progress bar).

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/contract/host_records.h"
#include "core/extdata/ext_catalogue.h"
#include "core/extdata/ext_universes.h"

namespace kvt {

inline constexpr int extMaxWorkers = 8;

// What a refresh works on: the manager's catalogue and universes, and how it shows a batch.
struct ExtDataManager {
    std::string userDir;  // ends with a separator
    ExtCatalogue catalogue{};
    ExtUniverses universes;
    PeriodTable periods{};
    // −1: a refresh computes every defined slot of its range; else only this slot.
    int selected = -1;
    // Watches a running batch until extStopFlag is 1 (true: complete) or the user cancels
    // (false). The manager's window shows its progress window modally here.
    std::function<bool()> watchBatch;
    // Rebuilds the manager's list after a refresh (no row selected); may be empty.
    std::function<void()> refreshList;
};

// Set at the start of a batch when two of its definitions use the same formula number; the
// parameter overwrite of those definitions is then done under extFormulaLock.
extern std::atomic<std::int32_t> extSharedFormulaFlag;
extern std::mutex extFormulaLock;

// The slots of the next batch: the defined slots from index from up to last, in order, at most
// maxThreads of them; next is where the following batch starts.
struct ExtBatch {
    std::vector<int> slots;
    int next = 0;
};
ExtBatch collectExtBatch(const ExtCatalogue& catalogue, int from, int last, int maxThreads);

// The title of a batch: "%d路并行 %d-%d" (count, first and last number) for maxThreads ≥ 2,
// "顺序执行 %d" otherwise; "%d.%s" (number, name) for a single selected definition. GBK.
std::string extBatchLabelOf(const ExtCatalogue& catalogue, const std::vector<int>& slots,
                            int maxThreads, bool selectedOnly);

// True when the slots below last name a futures, Hong Kong or US universe.
bool extNonStockRange(const ExtCatalogue& catalogue, int last);

// Computes the defined slots first ≤ i < last in batches of at most maxThreads (8 parallel, 1
// sequential); only the selected slot when one is. Asks the host to prepare the data first
// (service 67, when first is 0) and ends each batch with service 68. Does nothing while a worker
// of an earlier refresh is still writing its files. Returns false when it did not run (a worker
// still busy, the host refused) or was cancelled.
bool RefreshRange(ExtDataManager& manager, int first, int last, int maxThreads);

// Refresh all as the manager's question is answered: parallel ("是") computes all 200 slots
// eight at a time; sequential ("否") computes slots 1..n−1 one at a time, then, when n < 201, the
// rest eight at a time (n = startMultiNo, already clamped to 1..201).
bool refreshAll(ExtDataManager& manager, bool parallel, int startMultiNo);

// Refresh one slot alone (the manager's "刷新", and the recomputation after a change).
bool refreshOne(ExtDataManager& manager, int slot);

// Waits until the running batch is complete (extStopFlag 1): the watch of a refresh that shows
// nothing. Always true.
bool waitForExtBatch();

// True while a worker that did not end within its wait at a batch's teardown still runs.
bool extWorkersBusy();
// Waits for every such worker, and for the files the refreshes replaced to be closed (the
// manager's destruction, the module's unload).
void extJoinWorkers();

}  // namespace kvt
