#include "core/engine/job_share.h"

#include <algorithm>

namespace kvt {

JobRange shareRange(JobShare share, long long total) {
    long long count = std::clamp(share.count, 1, maxShardCount);
    long long index = std::clamp<long long>(share.index, 0, count - 1);
    total = std::max(total, 0LL);
    // total ≤ 10^7 sets × instruments, count ≤ 10^5: the products fit in 64 bits.
    return {index * total / count, (index + 1) * total / count, total};
}

}  // namespace kvt
