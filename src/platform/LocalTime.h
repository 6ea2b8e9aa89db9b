#pragma once

#include <cstdint>

namespace kelvaro {

struct CLocalDate {
    int nYear = 0;   // e.g. 2023
    int nMonth = 0;  // 1-12
    int nDay = 0;    // 1-31
};

// The calendar date of an instant (seconds since 1970-01-01 00:00:00 UTC) in the process's
// time zone (tzdata, or TZ). False when the C library cannot represent the instant.
bool LocalDateOf(std::int64_t nSeconds, CLocalDate& date);

// Reads the time-zone settings again (TZ may have changed since the last run).
void RefreshTimeZone();

}  // namespace kelvaro
