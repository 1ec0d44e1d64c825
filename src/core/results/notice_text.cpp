#include "core/results/notice_text.h"

#include <cstdio>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt {

std::string noticeText(const RunNotice& n) {
    // The instrument as the lists show it: code, and the name where the job carries one.
    std::string instrument(fieldText(n.job.code));
    if (n.job.name[0]) instrument += " " + std::string(fieldText(n.job.name));
    char b[160];
    switch (n.kind) {
        case NoticeKind::BarsCapped:
            std::snprintf(b, sizeof b, "：逐K线计算只评测了最后%d根K线（区间内共%d根）",
                          n.evaluated, n.available);
            return instrument + gbk(b);
        case NoticeKind::ItemSkipped:
            std::snprintf(b, sizeof b, "组合第%d项（", n.item + 1);
            return gbk(b) + instrument + gbk("）的公式已不存在，未评测");
        case NoticeKind::ItemNotFound:
            return instrument + gbk("：找不到对应的组合项，未评测");
    }
    return instrument;
}

}  // namespace kvt
