#include "datetaken/FileNameDate.h"

#include <array>
#include <cstdint>

namespace kelvaro {
namespace {

// The first year a name's date is taken from: phones and cameras that name files by date came
// later, and an earlier year in a name is more likely a number of another kind.
constexpr int kFirstYear = 1990;

// A form of name: its letters and separators as written (letters in any case), and in braces
// the digits of a number: {YYYY} the year, {MM} the month, {DD} the day, {hh} {mm} {ss} the time,
// {fff} milliseconds.
struct CNameForm {
    std::string_view strPattern;
    bool bUtc = false;  // the time is UTC (Pixel), not the phone's local time
};

constexpr std::array kForms = {
    CNameForm{"IMG-{YYYY}{MM}{DD}-WA"},
    CNameForm{"VID-{YYYY}{MM}{DD}-WA"},
    CNameForm{"WhatsApp Image {YYYY}-{MM}-{DD} at "},
    CNameForm{"WhatsApp Video {YYYY}-{MM}-{DD} at "},
    CNameForm{"IMG_{YYYY}{MM}{DD}_{hh}{mm}{ss}"},
    CNameForm{"VID_{YYYY}{MM}{DD}_{hh}{mm}{ss}"},
    CNameForm{"PXL_{YYYY}{MM}{DD}_{hh}{mm}{ss}{fff}", true},
    CNameForm{"Screenshot_{YYYY}{MM}{DD}-{hh}{mm}{ss}"},
    CNameForm{"Screenshot_{YYYY}-{MM}-{DD}-{hh}-{mm}-{ss}"},
    // macOS writes the hour with one digit or two, in 12 or 24 hours: the day is what counts.
    CNameForm{"Screenshot {YYYY}-{MM}-{DD} at "},
    CNameForm{"Screen Shot {YYYY}-{MM}-{DD} at "},
    CNameForm{"signal-{YYYY}-{MM}-{DD}-{hh}{mm}{ss}"},
    CNameForm{"signal-{YYYY}-{MM}-{DD}-{hh}-{mm}-{ss}"},
    CNameForm{"{YYYY}{MM}{DD}_{hh}{mm}{ss}"},
    CNameForm{"{YYYY}-{MM}-{DD} {hh}.{mm}.{ss}"},
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct CNameTime {
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
};

// Whether the name starts with the form; its numbers into time.
bool Matches(std::string_view strName, std::string_view strPattern, CNameTime& time) {
    std::size_t nAt = 0;  // in the name
    for (std::size_t i = 0; i < strPattern.size(); ++i) {
        if (strPattern[i] != '{') {
            if (nAt == strName.size() || Lower(strName[nAt]) != Lower(strPattern[i])) {
                return false;
            }
            ++nAt;
            continue;
        }
        const std::size_t nClose = strPattern.find('}', i);
        const std::string_view field = strPattern.substr(i + 1, nClose - i - 1);
        int nValue = 0;
        for (std::size_t n = 0; n < field.size(); ++n, ++nAt) {
            if (nAt == strName.size() || !IsDigit(strName[nAt])) {
                return false;
            }
            nValue = nValue * 10 + (strName[nAt] - '0');
        }
        switch (field[0]) {
            case 'Y':
                time.nYear = nValue;
                break;
            case 'M':
                time.nMonth = nValue;
                break;
            case 'D':
                time.nDay = nValue;
                break;
            case 'h':
                time.nHour = nValue;
                break;
            case 'm':
                time.nMinute = nValue;
                break;
            case 's':
                time.nSecond = nValue;
                break;
            default:
                break;  // milliseconds: only their digits count
        }
        i = nClose;
    }
    // A number ends where the form does: 2021123123595912 is no date and time.
    return strPattern.back() != '}' || nAt == strName.size() || !IsDigit(strName[nAt]);
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
std::int64_t DaysSince1970(int nYear, int nMonth, int nDay) {
    const int y = nYear - (nMonth <= 2 ? 1 : 0);
    const int nEra = (y >= 0 ? y : y - 399) / 400;
    const int nYearOfEra = y - nEra * 400;
    const int nDayOfYear = (153 * (nMonth + (nMonth > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
    const int nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
    return std::int64_t{nEra} * 146097 + nDayOfEra - 719468;
}

}  // namespace

bool DateFromFileName(std::string_view strName, int nLatestYear, CDateTaken& taken) {
    const EMediaName kind = MediaNameOf(strName);
    if (kind != EMediaName::Photo && kind != EMediaName::Bmff && kind != EMediaName::Video) {
        return false;
    }
    for (const CNameForm& form : kForms) {
        CNameTime time;
        if (!Matches(strName, form.strPattern, time)) {
            continue;
        }
        const CLocalDate date{time.nYear, time.nMonth, time.nDay};
        if (time.nYear < kFirstYear || time.nYear > nLatestYear || !IsTakenDate(date) || time.nHour > 23 ||
            time.nMinute > 59 || time.nSecond > 59) {
            return false;  // the form is there, its numbers are no date: no other form fits either
        }
        taken = {};
        if (form.bUtc) {
            taken.kind = CDateTaken::EKind::Instant;
            taken.nSeconds = DaysSince1970(time.nYear, time.nMonth, time.nDay) * 86400 + time.nHour * 3600 +
                             time.nMinute * 60 + time.nSecond;
        } else {
            taken.kind = CDateTaken::EKind::WallClock;
            taken.date = date;
        }
        return true;
    }
    return false;
}

}  // namespace kelvaro
