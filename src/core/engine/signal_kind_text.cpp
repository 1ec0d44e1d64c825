/*
 * Gives a record's numeric kind its Chinese display word, and a second function passes that word
 * through gbk for callers that need GBK bytes. The argument is a plain number, so a value outside
 * the enum matches no case and falls through to the last return.
 */
#include "core/engine/signal_kind_text.h"

#include "core/engine/signal_kind.h"
#include "core/platform/gbk.h"

namespace kvt {

std::string_view signalKindName(std::uint32_t kind) {
    switch (static_cast<SignalKind>(kind)) {
        case SignalKind::EnterLong:
            return "买开";
        case SignalKind::ExitLong:
            return "卖平";
        case SignalKind::EnterShort:
            return "卖开";
        case SignalKind::ExitShort:
            return "买平";
        case SignalKind::TakeProfit:
            return "止赢";
        case SignalKind::StopLoss:
            return "止损";
        case SignalKind::TargetPeriod:
            return "目标周期";
        case SignalKind::ExitLongMid:
            return "清多仓";
        case SignalKind::ExitShortMid:
            return "清空仓";
        case SignalKind::FinalClose:
            return "平盘";
        case SignalKind::Ignored:
        case SignalKind::ReverseToLong:
        case SignalKind::ReverseToShort:
            return "";
    }
    // The switch has no default, so compilers that check enum switches can report a new kind.
    return "";
}

std::string signalKindText(std::uint32_t kind) {
    return gbk(signalKindName(kind));
}

}  // namespace kvt
