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

// The sink of a merged document: passes everything on, but where the document's jobs array is
// empty ("jobs":[]) writes the jobs' texts into it.
class JobsSplice {
public:
    JobsSplice(const TextSink& out, const std::vector<std::string_view>& jobs)
        : m_out(out), m_jobs(jobs) {}
    bool operator()(std::string_view piece) {
        if (m_done) return m_out(piece);
        m_held += piece;
        std::size_t at = m_held.find(marker);
        if (at == std::string::npos) {
            // Keep what could be the marker's beginning.
            std::size_t keep = std::min(m_held.size(), marker.size() - 1);
            bool ok = m_out(std::string_view(m_held).substr(0, m_held.size() - keep));
            m_held.erase(0, m_held.size() - keep);
            return ok;
        }
        m_done = true;
        std::size_t open = at + marker.size() - 1;  // after the '['
        if (!m_out(std::string_view(m_held).substr(0, open)) || !writeJobs()) return false;
        bool ok = m_out(std::string_view(m_held).substr(open));
        m_held.clear();
        return ok;
    }
    bool finish() { return m_done && (m_held.empty() || m_out(m_held)); }

private:
    bool writeJobs() {
        // Jobs that lie one after another in a shard's file, a comma between them, go out as
        // one span straight from the mapped file; small spans are gathered into pieces of about
        // a megabyte.
        std::string batch;
        for (std::size_t i = 0; i < m_jobs.size();) {
            const char* begin = m_jobs[i].data();
            const char* end = begin + m_jobs[i].size();
            for (++i; i < m_jobs.size() && m_jobs[i].data() == end + 1 && *end == ','; ++i)
                end = m_jobs[i].data() + m_jobs[i].size();
            std::string_view span(begin, static_cast<std::size_t>(end - begin));
            if (span.size() > (1u << 16)) {
                if (!batch.empty() && !m_out(batch)) return false;
                batch.clear();
                if (!m_out(span) || (i < m_jobs.size() && !m_out(","))) return false;
                continue;
            }
            batch += span;
            if (i < m_jobs.size()) batch += ',';
            if (batch.size() >= (1u << 20)) {
                if (!m_out(batch)) return false;
                batch.clear();
            }
        }
        return batch.empty() || m_out(batch);
    }

    static constexpr std::string_view marker = "\"jobs\":[]";
    const TextSink& m_out;
    const std::vector<std::string_view>& m_jobs;
    std::string m_held;
    bool m_done = false;
};

}  // namespace

void mergeShardFiles(const std::vector<std::string>& paths, ShardMerge& merge) {
    merge.ok = false;
    merge.error.clear();
    merge.store.clear();
    merge.store.capacity = static_cast<std::size_t>(-1);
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
    ResultStore& store = merge.store;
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
        for (const RunNotice& n : r.jobs.notices) store.notices.push_back(n);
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
    };
    auto keyOf = [&](const Head& h) -> const EvalJob& {
        return reads[order[h.rank]]->jobs.texts[h.at].key;
    };
    auto after = [&](const Head& a, const Head& b) {  // the heap's order: the least key on top
        if (JobLess{}(keyOf(b), keyOf(a))) return true;
        if (JobLess{}(keyOf(a), keyOf(b))) return false;
        return a.rank > b.rank;
    };
    std::vector<Head> heap;
    for (std::size_t rank = 0; rank < order.size(); ++rank)
        if (!reads[order[rank]]->jobs.texts.empty()) heap.push_back({rank, 0});
    std::make_heap(heap.begin(), heap.end(), after);
    auto pop = [&] {
        std::pop_heap(heap.begin(), heap.end(), after);
        Head h = heap.back();
        heap.pop_back();
        if (h.at + 1 < reads[order[h.rank]]->jobs.texts.size()) {
            heap.push_back({h.rank, h.at + 1});
            std::push_heap(heap.begin(), heap.end(), after);
        }
        return h;
    };
    // The order first; then the three maps are built at once, each by a thread of its own.
    struct Picked {
        Head key;    // the first of the jobs of one key: the map's key
        Head value;  // the last: its values
    };
    std::vector<Picked> picked;
    while (!heap.empty()) {
        Head first = pop(), taken = first;
        while (!heap.empty() && !JobLess{}(keyOf(first), keyOf(heap.front()))) taken = pop();
        picked.push_back({first, taken});
    }
    auto job = [&](const Head& h) -> ShardJobList& { return reads[order[h.rank]]->jobs; };
    std::thread results([&] {
        for (const Picked& p : picked) {
            ResultMap::node_type& node = job(p.value).results[p.value.at];
            node.key() = keyOf(p.key);
            store.resultMap.insert(store.resultMap.end(), std::move(node));
        }
    });
    std::thread signals([&] {
        for (const Picked& p : picked)
            store.signalMap.emplace_hint(store.signalMap.end(), keyOf(p.key),
                                         std::move(job(p.value).signals[p.value.at]));
    });
    merge.jobTexts.reserve(picked.size());
    for (const Picked& p : picked) {
        if (std::size_t ignored = job(p.value).ignored[p.value.at])
            store.ignoredMap.emplace_hint(store.ignoredMap.end(), keyOf(p.key), ignored);
        const ShardJobText& t = job(p.value).texts[p.value.at];
        merge.jobTexts.push_back(texts[order[p.value.rank]]->text().substr(t.offset, t.size));
    }
    results.join();
    signals.join();
    for (auto& t : texts) merge.files.push_back(t);
    merge.jobsTotal = shards.front().header.totalJobs;
    merge.ok = true;
}

bool writeMergedJson(const BacktestDocument& doc, const ShardMerge& merge, const TextSink& out) {
    // The document without jobs, then the jobs' texts inside it.
    ResultStore notices;
    notices.notices = doc.results->notices;
    BacktestDocument withoutJobs = doc;
    withoutJobs.results = &notices;
    JobsSplice splice(out, merge.jobTexts);
    return writeBacktestJson(withoutJobs, std::ref(splice)) && splice.finish();
}

}  // namespace kvt::hostapp
