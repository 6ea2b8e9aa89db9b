#include <windows.h>

#include "platform/LocalTime.h"

namespace kelvaro {
namespace {

// FILETIME counts 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
constexpr std::int64_t kEpochAsFileTime = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10000000;

}  // namespace

bool LocalDateOf(std::int64_t nSeconds, CLocalDate& date) {
    // Instants before 1601 or past what a FILETIME can count have no local date here.
    if (nSeconds < -kEpochAsFileTime / kTicksPerSecond || nSeconds > (INT64_MAX - kEpochAsFileTime) / kTicksPerSecond) {
        return false;
    }
    const auto nTicks = static_cast<std::uint64_t>(nSeconds * kTicksPerSecond + kEpochAsFileTime);
    FILETIME utc{static_cast<DWORD>(nTicks), static_cast<DWORD>(nTicks >> 32)};

    // Whether the time converts at all, as local file time and as calendar fields.
    FILETIME localFileTime{};
    SYSTEMTIME fields{};
    if (!::FileTimeToLocalFileTime(&utc, &localFileTime) || !::FileTimeToSystemTime(&localFileTime, &fields)) {
        return false;
    }
    // The date itself: the UTC fields in the time zone's rules for that day, daylight saving
    // included (FileTimeToLocalFileTime applies today's bias to every date).
    SYSTEMTIME utcFields{};
    SYSTEMTIME localFields{};
    if (!::FileTimeToSystemTime(&utc, &utcFields) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utcFields, &localFields)) {
        return false;
    }
    date.nYear = localFields.wYear;
    date.nMonth = localFields.wMonth;
    date.nDay = localFields.wDay;
    return true;
}

void RefreshTimeZone() {
    // SystemTimeToTzSpecificLocalTime reads the time zone as it is at every call.
}

}  // namespace kelvaro
