// A shard's JSON file of any content: the merge reads its header and its jobs or refuses them
// with a message, never reading past the text or stopping in a loop; what it reads is bounded
// by the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/cli/shard_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kvt::hostapp::ShardHeader header;
    std::string error;
    bool headed = kvt::hostapp::readShardHeader(text, header, error);
    if (!headed && error.empty()) std::abort();
    kvt::ResultStore store;
    kvt::hostapp::ShardState state;
    std::vector<kvt::hostapp::ShardJobText> texts;
    error.clear();
    bool read = kvt::hostapp::readShardJobs(text, header, store, state, error, &texts);
    if (read != error.empty()) std::abort();
    // Every job is at least "{}" of the text, and each text lies inside it.
    if (store.resultMap.size() > size / 2 + 1) std::abort();
    for (const kvt::hostapp::ShardJobText& t : texts)
        if (t.offset > size || t.size > size - t.offset) std::abort();
    return 0;
}
