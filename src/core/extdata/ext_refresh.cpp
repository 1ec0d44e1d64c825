#include "core/extdata/ext_refresh.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>

#include "core/extdata/ext_compute.h"
#include "core/extdata/ext_helpers.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/state/global_state.h"

namespace kvt {

std::atomic<std::int32_t> extSharedFormulaFlag{0};
std::mutex extFormulaLock;

namespace {

constexpr auto teardownWait = std::chrono::milliseconds(1000);

// What the workers of one batch share: their stop, told at teardown and never taken back (so a
// worker still running after its wait stops even when the next batch clears extStopFlag), and
// the count of workers still computing.
struct ExtBatchState {
    std::atomic<bool> stop{false};
    std::atomic<int> active{0};
};

// The end of one worker, waited for with a time limit.
struct ExtWorkerEnd {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

// One of the eight workers of a batch (ExtWorkerSlot): the manager it serves, the catalogue slot
// it computes, the kept thread it runs on (none while the slot is free).
struct ExtWorkerSlot {
    ExtDataManager* manager = nullptr;
    int slot = -1;
    std::unique_ptr<ExtHelperGroup> thread;
    std::shared_ptr<ExtWorkerEnd> end;
};

ExtWorkerSlot extWorkers[extMaxWorkers];

// Workers that outlived their wait at a teardown; the next refresh waits until they have ended.
std::mutex lingeringLock;
std::vector<ExtWorkerSlot> lingering;

// Guards a worker's write of its results into the manager's catalogue against the teardown that
// tells its batch to stop: after the teardown no worker of the batch writes there.
std::mutex publishLock;

// The batch whose end sets extStopFlag: a worker of an earlier batch must not end a later one.
std::atomic<const ExtBatchState*> currentBatch{nullptr};

void runWorker(ExtDataManager* manager, int slot, std::shared_ptr<ExtBatchState> batch,
               std::shared_ptr<ExtWorkerEnd> end) {
    ExtDataDef def = manager->catalogue[static_cast<std::size_t>(slot)];
    if (def.number > 0) {
        ExtComputeSetup setup;
        setup.userDir = manager->userDir;
        setup.universes = &manager->universes;
        setup.library = calcInterface;
        setup.formulaLock = &extFormulaLock;
        setup.sharedFormula = extSharedFormulaFlag.load() != 0;
        setup.stopped = [&batch] { return batch->stop.load() || extStopFlag.load() != 0; };
        ExtComputeOutcome outcome = ComputeDefinition(setup, def);
        std::lock_guard lock(publishLock);
        if (!batch->stop.load()) {
            ExtDataDef& kept = manager->catalogue[static_cast<std::size_t>(slot)];
            kept.formulaNumber = def.formulaNumber;
            if (outcome == ExtComputeOutcome::Complete) {
                kept.lastDate = def.lastDate;
                kept.lastTime = def.lastTime;
            }
        }
    }
    if (batch->active.fetch_sub(1) == 1 && currentBatch.load() == batch.get()) {
        extStopFlag.store(1);
        extStopFlag.notify_all();
    }
    std::lock_guard lock(end->lock);
    end->done = true;
    end->ended.notify_all();
}

// Joins the lingering workers that have ended; true when none is left.
bool reapLingering() {
    std::lock_guard lock(lingeringLock);
    for (auto it = lingering.begin(); it != lingering.end();) {
        bool done;
        {
            std::lock_guard l(it->end->lock);
            done = it->end->done;
        }
        if (done) {
            it->thread->wait();
            it = lingering.erase(it);
        } else {
            ++it;
        }
    }
    return lingering.empty();
}

void teardown(ExtBatchState& batch) {
    {
        std::lock_guard lock(publishLock);
        batch.stop.store(true);
    }
    extStopFlag.store(1);
    extStopFlag.notify_all();
    for (ExtWorkerSlot& w : extWorkers) {
        if (!w.thread) continue;
        // The worker ends right after it has ended its batch: a sleep would take longer.
        extAwaitBriefly([&] {
            std::lock_guard lock(w.end->lock);
            return w.end->done;
        });
        bool done;
        {
            std::unique_lock lock(w.end->lock);
            done = w.end->ended.wait_for(lock, teardownWait, [&] { return w.end->done; });
        }
        if (done) {
            w.thread->wait();
        } else {
            std::lock_guard lock(lingeringLock);
            lingering.push_back(std::move(w));
        }
        w = ExtWorkerSlot{};
    }
    host::extDataBatchEnd();
}

void refreshListOf(ExtDataManager& manager) {
    if (manager.refreshList) manager.refreshList();
}

}  // namespace

bool waitForExtBatch() {
    // The last worker of a batch notifies the flag when it sets it.
    while (extStopFlag.load() == 0) extStopFlag.wait(0);
    return true;
}

ExtBatch collectExtBatch(const ExtCatalogue& catalogue, int from, int last, int maxThreads) {
    ExtBatch batch;
    int i = std::max(from, 0);
    last = std::min(last, extSlotCount);
    for (; i < last && static_cast<int>(batch.slots.size()) < maxThreads; ++i)
        if (catalogue[static_cast<std::size_t>(i)].number > 0) batch.slots.push_back(i);
    batch.next = batch.slots.empty() ? last : batch.slots.back() + 1;
    return batch;
}

std::string extBatchLabelOf(const ExtCatalogue& catalogue, const std::vector<int>& slots,
                            int maxThreads, bool selectedOnly) {
    if (slots.empty()) return {};
    char text[160];
    const ExtDataDef& first = catalogue[static_cast<std::size_t>(slots.front())];
    if (selectedOnly) {
        std::snprintf(text, sizeof text, "%d.", first.number);
        return text + std::string(fieldText(first.name));
    }
    const ExtDataDef& lastDef = catalogue[static_cast<std::size_t>(slots.back())];
    if (maxThreads >= 2)
        std::snprintf(text, sizeof text, gbk("%d路并行 %d-%d").c_str(),
                      static_cast<int>(slots.size()), first.number, lastDef.number);
    else
        std::snprintf(text, sizeof text, gbk("顺序执行 %d").c_str(), first.number);
    return text;
}

bool extNonStockRange(const ExtCatalogue& catalogue, int last) {
    for (int i = 0; i < std::min(last, extSlotCount); ++i)
        if (isNonStockUniverse(catalogue[static_cast<std::size_t>(i)].universe)) return true;
    return false;
}

bool RefreshRange(ExtDataManager& manager, int first, int last, int maxThreads) {
    for (const ExtWorkerSlot& w : extWorkers)
        if (w.thread) return false;
    if (!reapLingering()) return false;
    maxThreads = std::clamp(maxThreads, 1, extMaxWorkers);
    last = std::min(last, extSlotCount);
    const bool nonStock = extNonStockRange(manager.catalogue, last);
    if (first == 0 && HostServiceCallback && !host::prepareExtData(nonStock)) return false;
    if (first >= last) {
        refreshListOf(manager);
        return true;
    }
    const bool single = manager.selected >= 0;
    int index = first;
    for (;;) {
        ExtBatch batch;
        if (single)
            batch.slots = {manager.selected};
        else
            batch = collectExtBatch(manager.catalogue, index, last, maxThreads);
        progressFraction.store(0);
        extStopFlag.store(0);
        extSharedFormulaFlag.store(0);
        if (batch.slots.empty()) {
            refreshListOf(manager);
            return true;
        }
        for (std::size_t a = 0; a < batch.slots.size(); ++a)
            for (std::size_t b = a + 1; b < batch.slots.size(); ++b)
                if (manager.catalogue[static_cast<std::size_t>(batch.slots[a])].formulaNumber ==
                    manager.catalogue[static_cast<std::size_t>(batch.slots[b])].formulaNumber)
                    extSharedFormulaFlag.store(1);
        auto state = std::make_shared<ExtBatchState>();
        state->active.store(static_cast<int>(batch.slots.size()));
        currentBatch.store(state.get());
        extBatchLabel.set(extBatchLabelOf(manager.catalogue, batch.slots, maxThreads, single));
        for (std::size_t j = 0; j < batch.slots.size(); ++j) {
            ExtWorkerSlot& w = extWorkers[j];
            w.manager = &manager;
            w.slot = batch.slots[j];
            w.end = std::make_shared<ExtWorkerEnd>();
            w.thread = std::make_unique<ExtHelperGroup>();
            w.thread->run([m = &manager, slot = w.slot, state, end = w.end] {
                runWorker(m, slot, state, end);
            });
        }
        const bool complete = manager.watchBatch ? manager.watchBatch() : waitForExtBatch();
        teardown(*state);
        currentBatch.store(nullptr);
        if (!complete) {
            refreshListOf(manager);
            return false;
        }
        if (single || batch.next >= last) {
            refreshListOf(manager);
            return true;
        }
        index = batch.next;
    }
}

bool refreshAll(ExtDataManager& manager, bool parallel, int startMultiNo) {
    manager.selected = -1;
    if (parallel) return RefreshRange(manager, 0, extSlotCount, extMaxWorkers);
    if (!RefreshRange(manager, 0, startMultiNo - 1, 1)) return false;
    if (startMultiNo < extSlotCount + 1)
        return RefreshRange(manager, startMultiNo - 1, extSlotCount, extMaxWorkers);
    return true;
}

bool refreshOne(ExtDataManager& manager, int slot) {
    manager.selected = slot;
    bool ok = RefreshRange(manager, 0, extSlotCount, extMaxWorkers);
    manager.selected = -1;
    return ok;
}

bool extWorkersBusy() {
    return !reapLingering();
}

void extJoinWorkers() {
    std::vector<ExtWorkerSlot> left;
    {
        std::lock_guard lock(lingeringLock);
        left.swap(lingering);
    }
    for (ExtWorkerSlot& w : left)
        if (w.thread) w.thread->wait();
    extFinishClosing();
}

}  // namespace kvt
