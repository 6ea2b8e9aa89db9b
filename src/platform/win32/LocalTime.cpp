#include <windows.h>

#include <map>
#include <mutex>

#include "platform/LocalTime.h"

namespace kelvaro {
namespace {

// FILETIME counts 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
constexpr std::int64_t kEpochAsFileTime = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10000000;

// The time zone as it was when a run started, and its rules for each year met since: a file of
// 2005 is dated by the daylight-saving rules of 2005, not by this year's (the United States
// moved its dates in 2007). Shared by every thread that dates files.
class CZoneRules {
public:
    void Refresh() {
        const std::lock_guard lock(m_mutex);
        m_bZone = ::GetDynamicTimeZoneInformation(&m_zone) != TIME_ZONE_ID_INVALID;
        m_years.clear();
    }

    // The zone's rules for a year; false where the system has none to give (then today's apply).
    bool ForYear(WORD nYear, TIME_ZONE_INFORMATION& rules) {
        const std::lock_guard lock(m_mutex);
        if (!m_bKnown) {
            m_bZone = ::GetDynamicTimeZoneInformation(&m_zone) != TIME_ZONE_ID_INVALID;
            m_bKnown = true;
        }
        if (!m_bZone) {
            return false;
        }
        auto it = m_years.find(nYear);
        if (it == m_years.end()) {
            TIME_ZONE_INFORMATION year{};
            const bool bOk = ::GetTimeZoneInformationForYear(nYear, &m_zone, &year) != FALSE;
            it = m_years.emplace(nYear, std::pair{bOk, year}).first;
        }
        rules = it->second.second;
        return it->second.first;
    }

private:
    std::mutex m_mutex;
    bool m_bKnown = false;
    bool m_bZone = false;
    DYNAMIC_TIME_ZONE_INFORMATION m_zone{};
    std::map<WORD, std::pair<bool, TIME_ZONE_INFORMATION>> m_years;
};

CZoneRules& ZoneRules() {
    static CZoneRules rules;
    return rules;
}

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
    // The date itself: the UTC fields in the time zone's rules of that year, daylight saving
    // included (FileTimeToLocalFileTime applies today's bias to every date, and a time zone
    // without a year applies today's rules to every year).
    SYSTEMTIME utcFields{};
    SYSTEMTIME localFields{};
    if (!::FileTimeToSystemTime(&utc, &utcFields)) {
        return false;
    }
    TIME_ZONE_INFORMATION rules{};
    const bool bYear = ZoneRules().ForYear(utcFields.wYear, rules);
    if (!::SystemTimeToTzSpecificLocalTime(bYear ? &rules : nullptr, &utcFields, &localFields)) {
        return false;
    }
    date.nYear = localFields.wYear;
    date.nMonth = localFields.wMonth;
    date.nDay = localFields.wDay;
    return true;
}

void RefreshTimeZone() {
    // The zone may have been changed in the Settings since the last run.
    ZoneRules().Refresh();
}

}  // namespace kelvaro
