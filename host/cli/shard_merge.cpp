#include "host/cli/shard_merge.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "core/engine/job_key.h"
#include "core/engine/job_share.h"
#include "core/platform/gbk.h"

namespace kvt::hostapp {
namespace {

// A file's bytes, mapped rather than read: a shard of a large run is large.
class MappedText {
public:
    MappedText() = default;
    ~MappedText() {
        if (m_data) munmap(m_data, m_size);
    }
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;

    // False with errno's text in error.
    bool open(const std::string& path, std::string& error) {
        TextConversion gbkPath = utf8ToGbk(path);
        int fd = ::open(gbkPath.ok ? gbkPath.text.c_str() : path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            error = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            return false;
        }
        m_size = static_cast<std::size_t>(st.st_size);
        if (m_size > 0) {
            void* p = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                error = std::strerror(errno);
                ::close(fd);
                m_size = 0;
                return false;
            }
            m_data = p;
            madvise(p, m_size, MADV_SEQUENTIAL);
        }
        ::close(fd);
        return true;
    }
    std::string_view text() const { return {static_cast<const char*>(m_data), m_size}; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

std::string shardName(int index, int count) {
    return "shard " + std::to_string(index) + "/" + std::to_string(count);
}

}  // namespace

std::string shardSetFault(const std::vector<ShardFile>& shards) {
    if (shards.empty()) return "no shard's file to merge";
    const ShardHeader& first = shards.front().header;
    for (const ShardFile& s : shards) {
        const ShardHeader& h = s.header;
        if (h.digest != first.digest)
            return s.path + " belongs to another run than " + shards.front().path + " (digest " +
                   h.digest + ", not " + first.digest + ")";
        if (h.count != first.count)
            return s.path + " is " + shardName(h.index, h.count) + ", " + shards.front().path +
                   " a shard of " + std::to_string(first.count) +
                   ": a run is merged from the shards of one split";
        JobRange planned = shareRange({h.index - 1, h.count}, h.totalJobs);
        if (h.totalJobs != first.totalJobs || h.firstJob != planned.first ||
            h.endJob != planned.end)
            return s.path + " (" + shardName(h.index, h.count) +
                   ") does not hold the share of the jobs its shard holds";
    }
    std::map<int, std::vector<std::string>> byIndex;
    for (const ShardFile& s : shards) byIndex[s.header.index].push_back(s.path);
    for (const auto& [index, paths] : byIndex)
        if (paths.size() > 1) {
            std::string files;
            for (std::size_t i = 0; i < paths.size(); ++i)
                files += (i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ") + paths[i];
            return shardName(index, first.count) + " is given " + std::to_string(paths.size()) +
                   " times: " + files;
        }
    std::vector<int> missing;
    for (int i = 1; i <= first.count; ++i)
        if (!byIndex.count(i)) missing.push_back(i);
    if (!missing.empty()) {
        std::string list;
        for (std::size_t i = 0; i < missing.size() && i < 20; ++i)
            list += (i == 0 ? "" : ", ") + std::to_string(missing[i]);
        if (missing.size() > 20) list += " and " + std::to_string(missing.size() - 20) + " more";
        return (missing.size() == 1
                    ? shardName(missing[0], first.count) + " is missing"
                    : "shards " + list + " of " + std::to_string(first.count) + " are missing") +
               ": run it (array index " + list + ") and merge again";
    }
    return {};
}

namespace {

// What one thread read of one shard's file.
struct ShardRead {
    ShardJobList jobs;
    ShardState state;
    std::string error;
    bool ok = false;
};

}  // namespace

// The shards' lists in the order of the shards, and where each job of the merged order lies in
// them: its key in the first list that holds it, its values in the last.
struct ShardMerge::Parts {
    struct Job {
        std::size_t keyList, keyAt;
        std::size_t valueList, valueAt;
    };
    std::vector<Job> jobs;
    std::vector<ShardJobList> lists;
};

void mergeShardFiles(const std::vector<std::string>& paths, ShardMerge& merge) {
    merge.ok = false;
    merge.error.clear();
    merge.notices.clear();
    merge.parts.reset();
    merge.jobsDone = merge.jobsTotal = 0;
    merge.jobTexts.clear();
    merge.files.clear();
    std::vector<ShardFile> shards;
    std::vector<std::shared_ptr<MappedText>> texts;
    for (const std::string& path : paths) {
        auto text = std::make_shared<MappedText>();
        std::string error;
        if (!text->open(path, error)) {
            merge.error = "cannot read " + path + ": " + error;
            return;
        }
        ShardFile s{path, {}};
        if (!readShardHeader(text->text(), s.header, error)) {
            merge.error = path + ": " + error;
            return;
        }
        shards.push_back(std::move(s));
        texts.push_back(std::move(text));
    }
    merge.error = shardSetFault(shards);
    if (!merge.error.empty()) return;
    std::optional<ShardRunRecords> run = decodeShardRun(shards.front().header.run);
    if (!run) {
        merge.error = shards.front().path + ": its run's records are of another version";
        return;
    }
    merge.run = std::move(*run);

    // The files are read several at once, each into a list of its own; with cores to spare,
    // each file by several threads.
    std::vector<std::unique_ptr<ShardRead>> reads(shards.size());
    for (auto& r : reads) r = std::make_unique<ShardRead>();
    std::atomic<std::size_t> next{0};
    const unsigned cores = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 16);
    const unsigned perFile = std::max<unsigned>(1, cores / static_cast<unsigned>(shards.size()));
    auto reader = [&] {
        for (std::size_t i; (i = next++) < shards.size();) {
            ShardRead& r = *reads[i];
            r.ok = readShardJobList(texts[i]->text(), shards[i].header, r.jobs, r.state, r.error,
                                    perFile);
        }
    };
    unsigned threads = std::min<unsigned>(cores, static_cast<unsigned>(shards.size()));
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(reader);
    reader();
    for (std::thread& w : workers) w.join();

    // In the order of the shards, which is the run's job order: the notices come shard after
    // shard, and of two jobs of nearly equal keys the later one's values are kept.
    std::vector<std::size_t> order(shards.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return shards[a].header.index < shards[b].header.index;
    });
    for (std::size_t i : order) {
        const ShardFile& s = shards[i];
        ShardRead& r = *reads[i];
        if (!r.ok) {
            merge.error = s.path + ": " + r.error;
            return;
        }
        const std::string name = shardName(s.header.index, s.header.count);
        if (r.state.interrupted || r.state.jobsDone != s.header.endJob - s.header.firstJob) {
            merge.error = name + " (" + s.path +
                          ") did not finish: " + std::to_string(r.state.jobsDone) + " of its " +
                          std::to_string(s.header.endJob - s.header.firstJob) +
                          " jobs were done; run it again and merge again";
            return;
        }
        merge.jobsDone += r.state.jobsDone;
        for (const RunNotice& n : r.jobs.notices) merge.notices.push_back(n);
        const auto& jobs = r.jobs.texts;
        for (std::size_t k = 1; k < jobs.size(); ++k)
            if (!JobLess{}(jobs[k - 1].key, jobs[k].key)) {
                merge.error =
                    s.path + ": its jobs are not in the store's order (the file was changed)";
                return;
            }
    }

    // Each shard's jobs are in key order: merged shard by shard into the store's order, each job
    // placed at the end of the maps.
    struct Head {
        std::size_t rank;  // the shard's place in order
        std::size_t at;    // its next job
        const ShardJobText* job;
    };
    auto keyOf = [](const Head& h) -> const EvalJob& { return h.job->key; };
    // The shards' next jobs in a heap, the least key on top, of equal keys the earlier shard's;
    // each comparison compares the keys once.
    auto before = [&](const Head& a, const Head& b) {
        int c = compareJobs(keyOf(a), keyOf(b));
        return c != 0 ? c < 0 : a.rank < b.rank;
    };
    std::vector<Head> heap;
    for (std::size_t rank = 0; rank < order.size(); ++rank)
        if (!reads[order[rank]]->jobs.texts.empty())
            heap.push_back({rank, 0, reads[order[rank]]->jobs.texts.data()});
    auto siftDown = [&](std::size_t i) {
        for (;;) {
            std::size_t least = i, child = 2 * i + 1;
            if (child < heap.size() && before(heap[child], heap[least])) least = child;
            if (child + 1 < heap.size() && before(heap[child + 1], heap[least])) least = child + 1;
            if (least == i) return;
            std::swap(heap[i], heap[least]);
            i = least;
        }
    };
    for (std::size_t i = heap.size() / 2; i-- > 0;) siftDown(i);
    // The top taken, its shard's next job put in its place.
    auto pop = [&] {
        Head h = heap.front();
        if (h.at + 1 < reads[order[h.rank]]->jobs.texts.size()) {
            ++heap.front().at;
            ++heap.front().job;
        } else {
            heap.front() = heap.back();
            heap.pop_back();
        }
        if (!heap.empty()) siftDown(0);
        return h;
    };
    // The order first; then the three maps are built at once, each by a thread of its own.
    struct Picked {
        Head key;    // the first of the jobs of one key: the map's key
        Head value;  // the last: its values
    };
    std::vector<Picked> picked;
    std::size_t listed = 0;
    for (const auto& r : reads) listed += r->jobs.texts.size();
    picked.reserve(listed);
    while (!heap.empty()) {
        Head first = pop(), taken = first;
        while (!heap.empty() && compareJobs(keyOf(first), keyOf(heap.front())) >= 0) taken = pop();
        picked.push_back({first, taken});
    }
    auto parts = std::make_shared<ShardMerge::Parts>();
    parts->jobs.reserve(picked.size());
    merge.jobTexts.reserve(picked.size());
    for (const Picked& p : picked) {
        parts->jobs.push_back({p.key.rank, p.key.at, p.value.rank, p.value.at});
        const ShardJobText& t = reads[order[p.value.rank]]->jobs.texts[p.value.at];
        merge.jobTexts.push_back(texts[order[p.value.rank]]->text().substr(t.offset, t.size));
    }
    for (std::size_t i : order) parts->lists.push_back(std::move(reads[i]->jobs));
    merge.parts = std::move(parts);
    for (auto& t : texts) merge.files.push_back(t);
    merge.jobsTotal = shards.front().header.totalJobs;
    merge.ok = true;
}

void takeMergedStore(ShardMerge& merge, ResultStore& store) {
    store.clear();
    store.capacity = static_cast<std::size_t>(-1);
    store.notices = merge.notices;
    if (!merge.parts) return;
    // Each job's node is taken from the shard that holds its values, under the key of the first
    // of its shards to hold it; the three maps are filled at once, each by a thread of its own.
    const std::vector<ShardMerge::Parts::Job>& jobs = merge.parts->jobs;
    std::vector<ShardJobList>& lists = merge.parts->lists;
    auto keyOf = [&](const ShardMerge::Parts::Job& p) -> const EvalJob& {
        return lists[p.keyList].texts[p.keyAt].key;
    };
    std::thread results([&] {
        for (const auto& p : jobs) {
            ResultMap::node_type& node = lists[p.valueList].results[p.valueAt];
            node.key() = keyOf(p);
            store.resultMap.insert(store.resultMap.end(), std::move(node));
        }
    });
    std::thread signals([&] {
        for (const auto& p : jobs)
            store.signalMap.emplace_hint(store.signalMap.end(), keyOf(p),
                                         std::move(lists[p.valueList].signals[p.valueAt]));
    });
    for (const auto& p : jobs)
        if (std::size_t ignored = lists[p.valueList].ignored[p.valueAt])
            store.ignoredMap.emplace_hint(store.ignoredMap.end(), keyOf(p), ignored);
    results.join();
    signals.join();
    merge.parts.reset();
}

namespace {

// doc with the shards' notices (held by `notices`, which outlives it) and no stored job, the
// merge's jobs' texts taking their place.
BacktestDocument mergedDocument(BacktestDocument doc, const ShardMerge& merge,
                                ResultStore& notices) {
    notices.notices = merge.notices;
    doc.results = &notices;
    doc.jobTexts = &merge.jobTexts;
    return doc;
}

}  // namespace

bool writeMergedJson(const BacktestDocument& doc, const ShardMerge& merge, const TextSink& out) {
    ResultStore notices;
    return writeBacktestJson(mergedDocument(doc, merge, notices), out);
}

bool MergedJsonFile::begin(const std::string& gbkPath, const BacktestDocument& doc,
                           const ShardMerge& merge) {
    abandon();
    // A large output the run can write again: replaced whole, without waiting for the disk.
    m_file.emplace();
    if (!m_file->open(gbkPath, StreamedFile::Durability::Unsynced)) return false;
    m_doc = doc;
    m_rest = {};
    std::shared_future<bool> rest = m_rest.get_future().share();
    m_thread = std::thread([this, head = doc, rest, &merge] {
        ResultStore notices;
        BacktestDocument d = mergedDocument(head, merge, notices);
        d.awaitRest = [&d, this, rest] {
            if (!rest.get()) return false;
            // What the caller has set since.
            d.rows = m_doc.rows;
            d.list = m_doc.list;
            d.combination = m_doc.combination;
            d.extraMembers = m_doc.extraMembers;
            d.writeExtraMembers = m_doc.writeExtraMembers;
            return true;
        };
        m_written = writeBacktestJson(d, [this](std::string_view piece) {
            return m_file->write(piece.data(), piece.size());
        });
        m_error = m_written ? 0 : errno;
    });
    return true;
}

void MergedJsonFile::tell(bool write) {
    if (!m_thread.joinable()) return;
    try {
        m_rest.set_value(write);
    } catch (const std::future_error&) {  // said already
    }
}

void MergedJsonFile::settle(bool write) {
    tell(write);
    if (m_thread.joinable()) m_thread.join();
}

void MergedJsonFile::restIsMade() {
    tell(true);
}

bool MergedJsonFile::finish() {
    settle(true);
    if (!m_file) return false;
    if (!m_written) {
        errno = m_error;
        m_file.reset();
        return false;
    }
    bool ok = m_file->commit();
    int error = errno;
    m_file.reset();
    errno = error;
    return ok;
}

void MergedJsonFile::abandon() {
    settle(false);
    m_written = false;
    m_file.reset();  // an unfinished file is removed
}

}  // namespace kvt::hostapp
