#pragma once

namespace kvt {

// Days from one yyyymmdd date to another by the Gregorian calendar: 0 for the same date,
// negative when the first is later. Valid for any year from 1 to 9999.
int dayCount(int fromYyyymmdd, int toYyyymmdd);

}  // namespace kvt
