#pragma once
// The simulated accounts of tradable-formula jobs, published under each job's account id before
// every bar so that the host (through KvtEval_Data) can see them. One lock guards both maps.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

namespace kvt {

inline constexpr std::size_t accountRecordSize = 196;
inline constexpr std::size_t positionRecordSize = 88;
using AccountRecord = std::array<std::uint8_t, accountRecordSize>;
using PositionRecord = std::array<std::uint8_t, positionRecordSize>;

class AccountMaps {
public:
    void publishAccount(std::int32_t id, const AccountRecord& record);
    void publishPosition(std::int32_t id, const PositionRecord& record);
    bool hasAccount(std::int32_t id) const;
    bool hasPosition(std::int32_t id) const;
    bool account(std::int32_t id, AccountRecord& out) const;
    void clear();

private:
    mutable std::mutex m_lock;
    std::map<std::int32_t, AccountRecord> accountMap;
    std::map<std::int32_t, PositionRecord> positionMap;
};

extern AccountMaps accountMaps;

// The host's existence query: kind 1 an account record (size 196), kind 2 a position record
// (size 4); both answer 1 and leave *size alone when the id is absent. Other kinds answer 0.
// With a buffer, kind 1 also copies the account record (196 bytes) into it under the maps'
// lock, which is how a formula library reads a job's account (nothing is written when absent).
std::int32_t queryAccountData(std::int32_t kind, std::int32_t id, std::uint32_t* size,
                              void* buffer = nullptr);
// The account record of id copied into out (196 bytes) as that query does; false when absent.
// A formula library in the same process reads the accounts with it.
bool copyAccountRecord(std::int32_t id, std::uint8_t* out);

}  // namespace kvt
