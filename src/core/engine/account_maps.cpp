/*
 * Keeps the latest account and position record of each id in two maps behind one lock, and answers
 * existence and copy queries from them. Records go in and come out by value, so no caller holds a
 * reference into a map once the lock is released.
 */
#include "core/engine/account_maps.h"

#include <cstring>

namespace kvt {

AccountMaps accountMaps;

void AccountMaps::publishAccount(std::int32_t id, const AccountRecord& record) {
    std::lock_guard lock(m_lock);
    accountMap[id] = record;
}

void AccountMaps::publishPosition(std::int32_t id, const PositionRecord& record) {
    std::lock_guard lock(m_lock);
    positionMap[id] = record;
}

bool AccountMaps::hasAccount(std::int32_t id) const {
    std::lock_guard lock(m_lock);
    return accountMap.count(id) != 0;
}

bool AccountMaps::hasPosition(std::int32_t id) const {
    std::lock_guard lock(m_lock);
    return positionMap.count(id) != 0;
}

bool AccountMaps::account(std::int32_t id, AccountRecord& out) const {
    std::lock_guard lock(m_lock);
    auto it = accountMap.find(id);
    if (it == accountMap.end()) return false;
    out = it->second;
    return true;
}

void AccountMaps::clear() {
    std::lock_guard lock(m_lock);
    accountMap.clear();
    positionMap.clear();
}

std::int32_t queryAccountData(std::int32_t kind, std::int32_t id, std::uint32_t* size,
                              void* buffer) {
    if (kind == 1) {
        bool found = false;
        if (buffer) {
            AccountRecord record;
            found = accountMaps.account(id, record);
            if (found) std::memcpy(buffer, record.data(), record.size());
        } else {
            found = accountMaps.hasAccount(id);
        }
        if (found && size) *size = 196;
        return 1;
    }
    if (kind == 2) {
        // The size reported is 4, not the stored record's length, and the buffer is never written
        // for this kind.
        if (accountMaps.hasPosition(id) && size) *size = 4;
        return 1;
    }
    return 0;
}

bool copyAccountRecord(std::int32_t id, std::uint8_t* out) {
    // Starts at 0 because the query answers 1 for an absent id too: only a size changed to 196
    // shows that the record was found.
    std::uint32_t size = 0;
    return queryAccountData(1, id, &size, out) == 1 && size == accountRecordSize;
}

}  // namespace kvt
