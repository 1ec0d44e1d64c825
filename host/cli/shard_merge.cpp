#include "host/cli/shard_merge.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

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

void mergeShardFiles(const std::vector<std::string>& paths, ShardMerge& merge) {
    merge.ok = false;
    merge.error.clear();
    merge.store.clear();
    merge.jobsDone = merge.jobsTotal = 0;
    merge.store.capacity = static_cast<std::size_t>(-1);
    std::vector<ShardFile> shards;
    std::vector<std::unique_ptr<MappedText>> texts;
    for (const std::string& path : paths) {
        auto text = std::make_unique<MappedText>();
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
    // In the order of the shards, which is the run's job order: the notices come as they
    // came, shard after shard.
    std::vector<std::size_t> order(shards.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return shards[a].header.index < shards[b].header.index;
    });
    for (std::size_t i : order) {
        const ShardFile& s = shards[i];
        ShardState state;
        std::string error;
        if (!readShardJobs(texts[i]->text(), s.header, merge.store, state, error)) {
            merge.error = s.path + ": " + error;
            return;
        }
        const std::string name = shardName(s.header.index, s.header.count);
        if (state.interrupted || state.jobsDone != s.header.endJob - s.header.firstJob) {
            merge.error = name + " (" + s.path +
                          ") did not finish: " + std::to_string(state.jobsDone) + " of its " +
                          std::to_string(s.header.endJob - s.header.firstJob) +
                          " jobs were done; run it again and merge again";
            return;
        }
        merge.jobsDone += state.jobsDone;
    }
    merge.jobsTotal = shards.front().header.totalJobs;
    merge.ok = true;
}

}  // namespace kvt::hostapp
