#pragma once
// Results of the formula functions over one set of bars, kept from one calculation to the next
// so that a function called again with the same arguments (MA(C,5) in every parameter set that
// uses it, or in another formula) is not computed again. An argument is named by its value: a
// scalar by its bits, a series by the value id of the expression that made it, so that equal
// expressions of different formulas and parameter sets get the same id.

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kvt::calc {

class FunctionMemo {
public:
    // An expression by value: its kind and index with the arguments' kinds (word 0), then one
    // word per argument (at most five), a scalar's bits or a series' value id.
    struct Key {
        std::array<std::uint64_t, 6> words{};
        bool operator==(const Key& other) const { return words == other.words; }
    };

    // The results kept between calculations stay within this many bytes; a calculation's own
    // results are kept whole until the next one starts.
    static constexpr std::size_t budgetBytes = std::size_t{16} << 20;
    // Beyond this many value ids the memo starts afresh, so that a long run of ever other
    // expressions cannot grow the table without end.
    static constexpr std::size_t maxIds = std::size_t{1} << 14;

    // Forgets every id and result: the bars are others now.
    void clear();
    // Starts a calculation: drops results until the budget holds, those never found again
    // first, then the least recently used. What is found or stored from here on stays until the
    // next beginRun, so that the calculation may point into it.
    void beginRun();
    // The value id of an expression; a new one for an expression not seen before.
    int valueId(const Key& key);
    // The stored result of a value id, or null.
    const std::vector<double>* find(int id);
    // Room for a result: a released buffer when there is one.
    std::vector<double> room();
    // Keeps values as the result of id (which has none) and returns them.
    const std::vector<double>& store(int id, std::vector<double> values);

    std::size_t bytes() const { return m_bytes; }
    std::size_t storedResults() const { return m_stored; }
    // Results found since the memo was made.
    std::size_t hits() const { return m_hits; }

private:
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct Entry {
        std::vector<double> values;
        std::uint64_t lastUse = 0;  // the calculation that last found or stored it
        bool found = false;         // found again after it was stored
        bool stored = false;
    };
    void release(Entry& e);

    std::unordered_map<Key, int, KeyHash> m_ids;
    std::vector<Entry> m_entries;  // by value id
    std::vector<std::vector<double>> m_spare;
    std::uint64_t m_run = 0;
    std::size_t m_bytes = 0, m_stored = 0, m_hits = 0;
};

}  // namespace kvt::calc
