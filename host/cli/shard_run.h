#pragma once
// What identifies a run split over several processes: the records it was started with, as bytes
// every shard writes into its file, and the digest of those bytes by which the merge knows that
// shards belong to one run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/run/run_request.h"
#include "core/scheme/scheme_record.h"

namespace kvt::hostapp {

// The run as its outputs need it: the request as the run started it, the record the engine was
// handed and the entry the outputs name the run by.
struct ShardRunRecords {
    RunRequest request;
    SchemeRecord evaluated;
    FormulaEntry entry{};
};

// The records as bytes of this machine's layout, and back; nullopt for bytes that are not such
// records (damaged, or written by another version).
std::string encodeShardRun(const ShardRunRecords& run);
std::optional<ShardRunRecords> decodeShardRun(std::string_view bytes);

// FNV-1a over bytes: a check that two files describe the same run, not a safeguard against a
// file made to look like another.
std::uint64_t shardDigest(std::string_view bytes);
// 16 lowercase hexadecimal digits.
std::string shardDigestText(std::uint64_t digest);

// The formula id every shard of a run gives its entry when no id is given: made of the digest
// of the run's records with the ids left out, so that shards started apart agree. Never 0 (an
// entry with id 0 makes no jobs).
std::uint32_t shardRunId(const RunRequest& request, const FormulaEntry& entry);

std::string base64Text(std::string_view bytes);
std::optional<std::string> base64Bytes(std::string_view text);

}  // namespace kvt::hostapp
