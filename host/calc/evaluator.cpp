/*
 * Evaluates a program node by node in index order, giving each node a slot that holds either one
 * scalar or a pointer to one double per bar. evaluateNode reads the slots of a node's arguments,
 * so arguments must come before the nodes that use them. prepare resets the slots for a run, and
 * compute does the arithmetic or calls the function. With a memo, values are named by ids so that
 * equal calls share one result. Without one, each node keeps its own buffer and state, from which
 * a later step computes the appended bars.
 */
#include "host/calc/evaluator.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace kvt::calc {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

inline double binary(BinaryOp op, double x, double y) {
    // Tested before the switch because comparisons with NaN give true or false: x != NaN would
    // yield 1 instead of no value. And and Or follow the same rule, so 1 Or NaN is NaN.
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
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // Keeps t[m - 1] inside the table; a month out of range gives 0, the same as a Sunday.
    if (m < 1 || m > 12) return 0;
    // January and February count with the year before, so that a leap day only shifts the months
    // after it. For 2024-03-08 the sum is 2024 + 506 - 20 + 5 + 2 + 8 = 2525, and 2525 % 7 = 5, a
    // Friday.
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// At least one operand must be a series: the last branch reads b.series without a test.
template <typename F>
void forEach(int from, int n, const Operand& a, const Operand& b, double* out, F f) {
    if (a.series && b.series) {
        for (int i = from; i < n; ++i) out[i] = f(a.series[i], b.series[i]);
    } else if (a.series) {
        for (int i = from; i < n; ++i) out[i] = f(a.series[i], b.scalar);
    } else {
        for (int i = from; i < n; ++i) out[i] = f(a.scalar, b.series[i]);
    }
}

double fieldValue(DataField field, const BarRecord* bars, int i) {
    BarRecord b;
    std::memcpy(&b, bars + i, sizeof b);
    const DateStamp& s = b.stamp;
    switch (field) {
        case DataField::Open:
            return b.open;
        case DataField::High:
            return b.high;
        case DataField::Low:
            return b.low;
        case DataField::Close:
            return b.close;
        case DataField::Vol:
            return b.volume;
        case DataField::Amount:
            return b.amount;
        // (year − 1900) · 10000 + month · 100 + day, as formula languages of the trade write
        // dates: 1240308 for 2024-03-08. Below 2^24 until the year 3577, so the value survives
        // the single-precision line buffers, where yyyymmdd would not.
        case DataField::Date:
            return (s.year - 1900) * 10000 + s.month * 100 + s.day;
        case DataField::Time:
            return s.hhmmss();
        case DataField::Year:
            return s.year;
        case DataField::Month:
            return s.month;
        case DataField::Day:
            return s.day;
        case DataField::Hour:
            return s.hour;
        case DataField::Minute:
            return s.minute;
        case DataField::Weekday:
            return weekday(s.year, s.month, s.day);
        case DataField::BarPos:
            return i + 1;
        case DataField::Opi:
            return b.extra;
        default:  // the account fields are given, not read from the bars
            return 0;
    }
}

// Compares values by representation: 0.0 and -0.0 differ, while a NaN equals another with the same
// bits.
std::uint64_t bitsOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

}  // namespace

void Evaluator::setBars(const BarRecord* bars, int count) {
    m_bars = bars;
    m_count = count < 0 ? 0 : count;
    // The vectors keep their memory; a cleared flag makes dataSeries fill them again from the new
    // bars.
    for (bool& r : m_dataReady) r = false;
    clearAccount();
    m_hasState = false;
}

void Evaluator::clearAccount() {
    // Relies on the account fields standing last in DataField, from LongQuantity on.
    for (int f = static_cast<int>(DataField::LongQuantity); f < dataFieldCount; ++f)
        m_data[f].clear();
}

void Evaluator::setAccountAt(int bar, const double* values) {
    if (bar < 0) return;
    for (int k = 0; k < accountFieldCount; ++k) {
        std::vector<double>& d = m_data[static_cast<int>(DataField::LongQuantity) + k];
        // Growing fills the gap with zeros: a first call for bar 4 makes five entries, the first
        // four 0. Bars may thus be given in any order.
        if (d.size() <= static_cast<std::size_t>(bar)) d.resize(static_cast<std::size_t>(bar) + 1);
        d[static_cast<std::size_t>(bar)] = values[k];
    }
}

void Evaluator::extendBars(const BarRecord* bars, int count) {
    assert(count >= m_count);
    int before = m_count;
    m_bars = bars;
    m_count = count;
    for (std::size_t f = 0; f < std::size(m_data); ++f) {
        // A series not read so far is filled whole by dataSeries on first use. The account fields
        // never get this flag, so they are lengthened there too.
        if (!m_dataReady[f]) continue;
        std::vector<double>& d = m_data[f];
        d.resize(static_cast<std::size_t>(m_count));
        for (int i = before; i < m_count; ++i)
            d[static_cast<std::size_t>(i)] = fieldValue(static_cast<DataField>(f), m_bars, i);
    }
}

const double* Evaluator::dataSeries(DataField field) {
    auto f = static_cast<std::size_t>(field);
    std::vector<double>& d = m_data[f];
    if (isAccountField(field)) {
        // Done on each call, since values may have been given or bars added in between; missing
        // bars at the end become 0.
        d.resize(static_cast<std::size_t>(m_count));
        return d.data();
    }
    if (m_dataReady[f]) return d.data();
    d.resize(static_cast<std::size_t>(m_count));
    for (int i = 0; i < m_count; ++i) d[static_cast<std::size_t>(i)] = fieldValue(field, m_bars, i);
    m_dataReady[f] = true;
    return d.data();
}

void Evaluator::prepare(const Program& program, FunctionMemo* memo) {
    std::size_t nodes = program.nodes.size();
    if (m_buffers.size() < nodes) m_buffers.resize(nodes);
    m_slots.assign(nodes, Slot{});
    // Cleared before any node is computed, so that a run that stops early leaves nothing to step
    // from.
    m_hasState = false;
    if (memo) {
        memo->beginRun();
        m_valueIds.assign(nodes, -1);
        m_paramMasks.assign(nodes, 0);
    } else if (m_states.size() < nodes) {
        m_states.resize(nodes);
    }
}

void Evaluator::keepState(const Program& program, const std::vector<double>& params, bool kept) {
    m_hasState = kept;
    if (!kept) return;
    // The program is remembered by address alone, so it must stay alive and unchanged while steps
    // are to follow.
    m_stateProgram = &program;
    m_stateParams = params;
    m_stateCount = m_count;
}

// Also false when no bars were appended. The test for empty parameters stands before memcmp
// because data() of an empty vector may be null.
bool Evaluator::canStep(const Program& program, const std::vector<double>& params) const {
    // Parameters compare by their bits: a step must compute with exactly the values of before.
    return m_hasState && m_stateProgram == &program && m_stateCount < m_count &&
           params.size() == m_stateParams.size() &&
           (params.empty() ||
            std::memcmp(params.data(), m_stateParams.data(), params.size() * sizeof(double)) == 0);
}

FunctionMemo::Key Evaluator::keyOf(const Program& program, const Node& node) const {
    FunctionMemo::Key key;
    std::uint64_t scalarArgs = 0;
    for (std::size_t a = 0; a < node.args.size() && a < maxFunctionArgs; ++a) {
        auto arg = static_cast<std::size_t>(node.args[a]);
        if (program.nodes[arg].scalar) {
            // The mask records which words hold a scalar's bits and which a value id, so that
            // equal words of different meaning give different keys.
            scalarArgs |= std::uint64_t{1} << a;
            key.words[a + 1] = bitsOf(m_slots[arg].scalar);
        } else {
            key.words[a + 1] = static_cast<std::uint64_t>(m_valueIds[arg]);
        }
    }
    // From the top: kind, 32 bits of index, 8 bits of scalar mask, 8 bits of argument count. For
    // index 5 and two arguments of which the second is scalar, the part below the kind is 0x50202.
    // More than eight arguments would push the mask into the index.
    key.words[0] = static_cast<std::uint64_t>(node.kind) << 56 |
                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(node.index)) << 16 |
                   scalarArgs << 8 | node.args.size();
    return key;
}

bool Evaluator::memoised(const Node& node) {
    // Operators and pointwise functions cost less than finding their result.
    return node.kind == NodeKind::Call && !functionAt(node.index).pointwise;
}

void Evaluator::evaluateNode(const Program& program, int k, const std::vector<double>& params,
                             int from, const StopCheck& stop, FunctionMemo* memo) {
    const Node& node = program.nodes[static_cast<std::size_t>(k)];
    auto at = static_cast<std::size_t>(k);
    Slot& slot = m_slots[at];
    switch (node.kind) {
        case NodeKind::Constant:
            slot.scalar = node.value;
            return;
        case NodeKind::Param:
            // A missing parameter gives NaN; a negative index turns into a huge unsigned one and
            // ends here as well.
            slot.scalar = static_cast<std::size_t>(node.index) < params.size()
                              ? params[static_cast<std::size_t>(node.index)]
                              : nan;
            if (memo)
                m_paramMasks[at] = node.index >= 0 && node.index < 32 ? 1u << node.index : ~0u;
            return;
        case NodeKind::Data:
            // Set anew on every evaluation, steps included, because the vector may have moved when
            // bars were appended.
            slot.series = dataSeries(static_cast<DataField>(node.index));
            if (memo) m_valueIds[at] = memo->valueId(keyOf(program, node));
            return;
        default:
            break;
    }
    if (memo)
        for (int a : node.args) m_paramMasks[at] |= m_paramMasks[static_cast<std::size_t>(a)];
    // With a memo all nodes share one state, so a function starting at bar 0 must not rely on what
    // the state holds.
    FunctionState& state = memo ? m_runState : m_states[at];
    if (node.scalar) {
        // A scalar is computed as an array of one bar, whatever from is, and gets no value id:
        // keyOf uses its bits instead.
        double value = 0;
        compute(node, 0, 1, &value, stop, state);
        slot.scalar = value;
        return;
    }
    // A value of two or more parameters is never kept, nor is anything computed from it: it
    // needs no value id either.
    if (memo && std::popcount(m_paramMasks[at]) <= 1) {
        // Series arguments have their ids by now: their masks are contained in this one, so they
        // passed the same test. Parameters 0 and 3 together give mask 9, two bits, and are left
        // out.
        m_valueIds[at] = memo->valueId(keyOf(program, node));
        if (memoised(node)) {
            int id = m_valueIds[at];
            if (const std::vector<double>* found = memo->find(id)) {
                slot.series = found->data();
                return;
            }
            std::vector<double> values = memo->room();
            values.resize(static_cast<std::size_t>(m_count));
            // Covers all bars, as only run passes a memo and it starts at 0.
            compute(node, 0, m_count, values.data(), stop, state);
            // A stopped function leaves its values unspecified: they are not kept.
            if (stop()) return;
            slot.series = memo->store(id, std::move(values)).data();
            return;
        }
    }
    std::vector<double>& buffer = m_buffers[at];
    // Resizing keeps the values before from, which a step leaves as the last evaluation wrote
    // them.
    buffer.resize(static_cast<std::size_t>(m_count));
    compute(node, from, m_count, buffer.data(), stop, state);
    slot.series = buffer.data();
}

void Evaluator::compute(const Node& node, int from, int n, double* out, const StopCheck& stop,
                        FunctionState& state) {
    Operand args[maxFunctionArgs];
    for (std::size_t a = 0; a < node.args.size() && a < maxFunctionArgs; ++a)
        args[a] = operand(node.args[a]);
    switch (node.kind) {
        case NodeKind::Negate:
            for (int i = from; i < n; ++i) out[i] = -args[0].at(i);
            break;
        case NodeKind::Not:
            for (int i = from; i < n; ++i) {
                double x = args[0].at(i);
                out[i] = std::isnan(x) ? nan : (x == 0 ? 1 : 0);
            }
            break;
        case NodeKind::Binary: {
            auto op = static_cast<BinaryOp>(node.index);
            if (node.scalar) {
                double v = binary(op, args[0].scalar, args[1].scalar);
                // Overflow is caught here for scalars: 1e200 * 1e200 is infinite and becomes NaN.
                out[0] = std::isinf(v) ? nan : v;
                break;
            }
            // The operator is fixed for the whole loop, so each case is its own tight loop.
            // NaN passes through +, − and × by itself; an overflow to infinity, which
            // single-precision prices cannot reach, is caught when the line is written.
            switch (op) {
                case BinaryOp::Add:
                    forEach(from, n, args[0], args[1], out,
                            [](double x, double y) { return x + y; });
                    break;
                case BinaryOp::Sub:
                    forEach(from, n, args[0], args[1], out,
                            [](double x, double y) { return x - y; });
                    break;
                case BinaryOp::Mul:
                    forEach(from, n, args[0], args[1], out,
                            [](double x, double y) { return x * y; });
                    break;
                // These need binary's own tests: Div for a zero divisor, comparisons and logic for
                // NaN, which they would otherwise turn into 0 or 1.
                default:
                    forEach(from, n, args[0], args[1], out,
                            [op](double x, double y) { return binary(op, x, y); });
                    break;
            }
            break;
        }
        case NodeKind::Call:
            // Arguments and out are indexed by bar, not relative to from. On a step, state carries
            // what the function kept from earlier bars.
            functionAt(node.index).impl(args, from, n, out, state, stop);
            break;
        default:
            break;
    }
}

}  // namespace kvt::calc
