/*
 * Gives each bar the value of the external data point with exactly its date and time, or NaN if
 * there is none. An ExtDataScope supplies the service, market, code and bars to the functions
 * called on its thread, and restores the scope before it when it ends. fnExtDataUser asks the
 * service for a series per stretch of equal numbers, and match walks that series and the bars
 * together.
 */
#include "host/calc/extdata_function.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kvt::calc {
namespace {

// One per thread, so calculations on different threads do not see each other's scope.
thread_local const ExtDataScope* current = nullptr;

// A point's date and time as one ordered key.
std::uint64_t keyAt(const std::uint8_t* points, std::size_t i) {
    std::uint32_t date, time;
    std::memcpy(&date, points + i * extDataPointBytes, 4);
    std::memcpy(&time, points + i * extDataPointBytes + 4, 4);
    // Widened to 64 bits before multiplying: 20240308 and 93000 give 20240308093000.
    return static_cast<std::uint64_t>(date) * 1000000u + time;
}

std::uint64_t keyOf(const BarRecord& bar) {
    return static_cast<std::uint64_t>(bar.stamp.yyyymmdd()) * 1000000u +
           static_cast<std::uint64_t>(bar.stamp.hhmmss());
}

// Values of series at bars [from, to) matched by date and time; the bars are in time order.
void match(const ExtDataSeries& s, const BarRecord* bars, int from, int to, double* out) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    // The first point not before bar `from`, found by halving.
    std::size_t lo = 0, hi = s.count;
    // Reads a bar at once, so the range must not be empty. The search needs the points in
    // ascending key order.
    const std::uint64_t first = keyOf(bars[from]);
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (keyAt(s.points, mid) < first)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::size_t p = lo;
    for (int i = from; i < to; ++i) {
        // p only moves forward, and stays put on a match, so bars with the same stamp get the same
        // value.
        const std::uint64_t k = keyOf(bars[i]);
        while (p < s.count && keyAt(s.points, p) < k) ++p;
        if (p < s.count && keyAt(s.points, p) == k) {
            float v;
            std::memcpy(&v, s.points + p * extDataPointBytes + 8, sizeof v);
            out[i] = std::isfinite(v) ? v : none;
        } else {
            out[i] = none;
        }
    }
}

}  // namespace

void fnExtDataUser(const Operand* args, int from, int to, double* out, FunctionState&,
                   const StopCheck&) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    const ExtDataScope* c = current;
    // The last test keeps match from reading past the scope's bars.
    if (!c || !c->service || !*c->service || !c->bars || to > c->count) {
        for (int i = from; i < to; ++i) out[i] = none;
        return;
    }
    // N is one number in practice; a series of numbers is read stretch by stretch.
    int i = from;
    while (i < to) {
        double n = args[0].at(i);
        // NaN never equals itself, so each NaN forms a stretch of one bar and is written as NaN
        // below.
        int end = i + 1;
        while (end < to && args[0].at(end) == n) ++end;
        if (!std::isfinite(n) || n < 1 || n > 200 || n != std::floor(n)) {
            for (int k = i; k < end; ++k) out[k] = none;
        } else {
            ExtDataSeries s = (*c->service)(static_cast<int>(n), c->market, c->code);
            if (s.count == 0 || !s.points) {
                for (int k = i; k < end; ++k) out[k] = none;
            } else {
                match(s, c->bars, i, end, out);
            }
        }
        i = end;
    }
}

ExtDataScope::ExtDataScope(const ExtDataService* service, int market, const std::string& code,
                           const BarRecord* bars, int count)
    : service(service), market(market), code(code), bars(bars), count(count), m_previous(current) {
    current = this;
}

ExtDataScope::~ExtDataScope() {
    // Scopes must end in reverse order of their creation, on the thread that made them.
    current = m_previous;
}

bool usesExtData(const Program& program) {
    // Looked up once; the result of the first call holds for the rest of the process.
    static const FunctionInfo* f = findFunction("EXTDATA_USER");
    if (!f) return false;
    const int id = functionId(*f);
    for (const Node& n : program.nodes)
        if (n.kind == NodeKind::Call && n.index == id) return true;
    return false;
}

}  // namespace kvt::calc
