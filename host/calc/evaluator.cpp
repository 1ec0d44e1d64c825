/*
 * Computes a compiled program node by node over an array of bars, leaving in each node's slot
 * either one scalar or a pointer to a series with one double per bar. setBars comes first; then
 * run calls prepare once and evaluateNode in index order, so a node's arguments must stand before
 * it in the program. Bar fields become series on first use and are kept until the next setBars,
 * while computed series live in a buffer per node that later runs reuse. NaN means "no value" and
 * is carried through the operators.
 */
#include "host/calc/evaluator.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kvt::calc {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

inline double binary(BinaryOp op, double x, double y) {
    // Needed for the comparisons and logic: NaN > 5 would otherwise give 0 and NaN != 5 would give
    // 1, both looking like real answers.
    if (std::isnan(x) || std::isnan(y)) return nan;
    switch (op) {
        case BinaryOp::Add:
            return x + y;
        case BinaryOp::Sub:
            return x - y;
        case BinaryOp::Mul:
            return x * y;
        case BinaryOp::Div:
            return y == 0 ? nan : x / y;
        case BinaryOp::Gt:
            // Comparisons and logic yield 1 or 0, the bool being converted to double.
            return x > y;
        case BinaryOp::Lt:
            return x < y;
        case BinaryOp::Ge:
            return x >= y;
        case BinaryOp::Le:
            return x <= y;
        case BinaryOp::Eq:
            return x == y;
        case BinaryOp::Ne:
            return x != y;
        case BinaryOp::And:
            return x != 0 && y != 0;
        case BinaryOp::Or:
            return x != 0 || y != 0;
    }
    return nan;
}

// 0 Sunday .. 6 Saturday.
int weekday(int y, int m, int d) {
    // For 2024-03-08 the sum is 2024 + 506 - 20 + 5 + 2 + 8 = 2525, and 2525 % 7 = 5, a Friday.
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // A month outside 1..12 would index past the table; the result 0 then looks the same as a
    // Sunday.
    if (m < 1 || m > 12) return 0;
    // January and February count with the year before, so that a leap day only shifts the dates
    // after it.
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// Applies f bar by bar, choosing the operand shapes once outside the loop. At least one operand
// must be a series: the last branch reads b.series without a test.
template <typename F>
void forEach(int n, const Operand& a, const Operand& b, double* out, F f) {
    if (a.series && b.series) {
        for (int i = 0; i < n; ++i) out[i] = f(a.series[i], b.series[i]);
    } else if (a.series) {
        for (int i = 0; i < n; ++i) out[i] = f(a.series[i], b.scalar);
    } else {
        for (int i = 0; i < n; ++i) out[i] = f(a.scalar, b.series[i]);
    }
}

}  // namespace

// Keeps only the pointer, so bars changed in place need another setBars before their new values
// are seen. The cached series are marked stale but keep their memory.
void Evaluator::setBars(const BarRecord* bars, int count) {
    m_bars = bars;
    m_count = count < 0 ? 0 : count;
    for (bool& r : m_dataReady) r = false;
}

// Builds a field's series on first request and returns the cached array afterwards. The pointer
// stays good until the series is rebuilt after a setBars.
const double* Evaluator::dataSeries(DataField field) {
    auto f = static_cast<std::size_t>(field);
    std::vector<double>& d = m_data[f];
    if (m_dataReady[f]) return d.data();
    d.resize(static_cast<std::size_t>(m_count));
    for (int i = 0; i < m_count; ++i) {
        BarRecord b;
        // Copying into a local keeps the field reads below independent of the alignment of the
        // caller's array.
        std::memcpy(&b, m_bars + i, sizeof b);
        const DateStamp& s = b.stamp;
        double v = 0;
        switch (field) {
            case DataField::Open:
                v = b.open;
                break;
            case DataField::High:
                v = b.high;
                break;
            case DataField::Low:
                v = b.low;
                break;
            case DataField::Close:
                v = b.close;
                break;
            case DataField::Vol:
                v = b.volume;
                break;
            case DataField::Amount:
                v = b.amount;
                break;
            // (year − 1900) · 10000 + month · 100 + day, as formula languages of the trade
            // write dates: 1240308 for 2024-03-08. Below 2^24 until the year 3577, so the value
            // survives the single-precision line buffers, where yyyymmdd would not.
            case DataField::Date:
                v = (s.year - 1900) * 10000 + s.month * 100 + s.day;
                break;
            case DataField::Time:
                v = s.hhmmss();
                break;
            case DataField::Year:
                v = s.year;
                break;
            case DataField::Month:
                v = s.month;
                break;
            case DataField::Day:
                v = s.day;
                break;
            case DataField::Hour:
                v = s.hour;
                break;
            case DataField::Minute:
                v = s.minute;
                break;
            case DataField::Weekday:
                v = weekday(s.year, s.month, s.day);
                break;
            case DataField::BarPos:
                // Positions count from 1, so the first bar gives 1.
                v = i + 1;
                break;
        }
        d[static_cast<std::size_t>(i)] = v;
    }
    m_dataReady[f] = true;
    return d.data();
}

// Buffers only grow in number, but slots are reset completely: a series pointer left from another
// program would win over the scalar of a node that is now scalar.
void Evaluator::prepare(const Program& program) {
    std::size_t nodes = program.nodes.size();
    if (m_buffers.size() < nodes) m_buffers.resize(nodes);
    m_slots.assign(nodes, Slot{});
}

// Constants, parameters and data fields are settled in the first switch and return; operators and
// calls gather their operands and compute in the second.
void Evaluator::evaluateNode(const Program& program, int k, const std::vector<double>& params) {
    const Node& node = program.nodes[static_cast<std::size_t>(k)];
    Slot& slot = m_slots[static_cast<std::size_t>(k)];
    switch (node.kind) {
        case NodeKind::Constant:
            slot.scalar = node.value;
            return;
        case NodeKind::Param:
            // The cast turns a negative index into a huge one, so a single comparison rejects both
            // ends and yields NaN.
            slot.scalar = static_cast<std::size_t>(node.index) < params.size()
                              ? params[static_cast<std::size_t>(node.index)]
                              : nan;
            return;
        case NodeKind::Data:
            // The slot points at the shared cache, so nodes reading the same field use one array
            // without copying.
            slot.series = dataSeries(static_cast<DataField>(node.index));
            return;
        default:
            break;
    }
    Operand args[3];
    for (std::size_t a = 0; a < node.args.size() && a < 3; ++a) args[a] = operand(node.args[a]);
    double scalarOut = 0;
    // A scalar node runs the same code as a series node, with n = 1 and scalarOut as its
    // one-element output.
    double* out = &scalarOut;
    int n = 1;
    if (!node.scalar) {
        std::vector<double>& buffer = m_buffers[static_cast<std::size_t>(k)];
        buffer.resize(static_cast<std::size_t>(m_count));
        out = buffer.data();
        n = m_count;
    }
    switch (node.kind) {
        case NodeKind::Negate:
            for (int i = 0; i < n; ++i) out[i] = -args[0].at(i);
            break;
        case NodeKind::Not:
            for (int i = 0; i < n; ++i) {
                double x = args[0].at(i);
                out[i] = std::isnan(x) ? nan : (x == 0 ? 1 : 0);
            }
            break;
        case NodeKind::Binary: {
            auto op = static_cast<BinaryOp>(node.index);
            if (node.scalar) {
                scalarOut = binary(op, args[0].scalar, args[1].scalar);
            } else {
                // The operator is fixed for the whole loop, so each case is its own tight loop.
                // NaN passes through +, − and × by itself; an overflow to infinity, which
                // single-precision prices cannot reach, is caught when the line is written.
                switch (op) {
                    case BinaryOp::Add:
                        forEach(n, args[0], args[1], out, [](double x, double y) { return x + y; });
                        break;
                    case BinaryOp::Sub:
                        forEach(n, args[0], args[1], out, [](double x, double y) { return x - y; });
                        break;
                    case BinaryOp::Mul:
                        forEach(n, args[0], args[1], out, [](double x, double y) { return x * y; });
                        break;
                    default:
                        // Division, comparisons and logic need the NaN and zero tests in binary,
                        // so they go through it for each bar.
                        forEach(n, args[0], args[1], out,
                                [op](double x, double y) { return binary(op, x, y); });
                        break;
                }
            }
            // Concerns scalar nodes, such as 1e200 * 1e200; for a series scalarOut is still 0
            // here.
            if (std::isinf(scalarOut)) scalarOut = nan;
            break;
        }
        case NodeKind::Call:
            // m_scratch carries the stop test that run installed, which lets a long function
            // notice a stop.
            functionAt(node.index).impl(args, n, out, m_scratch);
            break;
        default:
            break;
    }
    if (node.scalar)
        slot.scalar = scalarOut;
    else
        slot.series = out;
}

}  // namespace kvt::calc
