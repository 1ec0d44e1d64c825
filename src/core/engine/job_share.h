#pragma once
// A share of a run's jobs, for a run split over several processes (a cluster's job array): shard
// `index` (from 0) of `count` evaluates the jobs at the positions index × total / count up to
// (index + 1) × total / count of the producer's order. The single producer goes by instrument
// first and then by parameter set, so a shard holds a run of whole instruments (and parts of at
// most two more) and fetches each instrument's bars once; together the shards hold every job
// exactly once.

namespace kvt {

inline constexpr int maxShardCount = 100000;

struct JobShare {
    int index = 0;  // from 0
    int count = 1;  // 1: every job
    bool whole() const { return count <= 1; }
};

// Positions in the producer's order of a run of `total` jobs, from first up to (not with) end.
struct JobRange {
    long long first = 0;
    long long end = 0;
    long long total = 0;  // the jobs of the whole run
    bool holds(long long position) const { return position >= first && position < end; }
    long long size() const { return end - first; }
};

// The positions of a share of total jobs; count is taken from 1 to maxShardCount and index
// from 0 to count − 1.
JobRange shareRange(JobShare share, long long total);

}  // namespace kvt
