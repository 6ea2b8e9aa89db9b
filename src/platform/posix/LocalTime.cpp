/*
 * Turns epoch seconds into a local calendar date; localtime_r need not reread the zone, so
 * RefreshTimeZone does.
 */
#include "platform/LocalTime.h"

#include <ctime>
#include <limits>

namespace kelvaro {

bool LocalDateOf(std::int64_t nSeconds, CLocalDate& date) {
    // Where time_t has 32 bits, the cast below could wrap to another date.
    if (nSeconds < std::numeric_limits<time_t>::min() || nSeconds > std::numeric_limits<time_t>::max()) {
        return false;
    }
    const auto t = static_cast<time_t>(nSeconds);
    struct tm fields {};
    if (localtime_r(&t, &fields) == nullptr) {
        return false;
    }
    // tm_year 124 and tm_mon 0 become 2024 and 1.
    date.nYear = fields.tm_year + 1900;
    date.nMonth = fields.tm_mon + 1;
    date.nDay = fields.tm_mday;
    return true;
}

void RefreshTimeZone() {
    tzset();
}

}  // namespace kelvaro
