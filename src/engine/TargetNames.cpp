/*
 * Turns a file's time into a date key, the key into folder names below the output root, and a
 * taken name into numbered ones. Everything here is pure text work that touches no disk and keeps
 * no state; a key must be built first, since the layouts cut it by position.
 */
#include "engine/TargetNames.h"

#include <cstdio>

#include "engine/RunState.h"
#include "platform/LocalTime.h"

namespace kelvaro {

std::string DateKey(std::int64_t nSeconds) {
    CLocalDate date;
    // A time with no local date, or one before 1900, is filed under the date of second 0, so a key
    // always comes back.
    if (!LocalDateOf(nSeconds, date) || date.nYear < 1900) {
        LocalDateOf(0, date);
    }
    return DateKey(date);
}

std::string DateKey(const CLocalDate& date) {
    char szKey[32];
    std::snprintf(szKey, sizeof szKey, "%04d-%02d-%02d", date.nYear, date.nMonth, date.nDay);
    return szKey;
}

std::vector<std::string> LayoutFolders(std::int32_t nLayout, const std::string& strDateKey) {
    // The fixed offsets need a key shaped like 2023-01-06; one shorter than five characters makes
    // substr throw.
    const std::string strYear = strDateKey.substr(0, 4);
    const std::string strMonth = strDateKey.substr(5, 2);
    switch (nLayout) {
        case kLayoutYearMonthDay:
            return {strYear, strMonth, strDateKey.substr(8, 2)};
        case kLayoutYearDay:
            return {strYear, strDateKey};
        case kLayoutYearMonth:
            return {strYear, strMonth};
        default:
            return {strDateKey};
    }
}

std::string LayoutPath(std::int32_t nLayout, const std::string& strDateKey) {
    std::string strPath;
    for (const std::string& strFolder : LayoutFolders(nLayout, strDateKey)) {
        strPath = strPath.empty() ? strFolder : JoinPath(strPath, strFolder);
    }
    return strPath;
}

std::string NumberedCandidate(const std::string& strTarget, int k) {
    const auto nNameStart = FileNameStart(strTarget);
    auto nDot = strTarget.rfind('.');
    // A dot before the name belongs to a folder: "a.b/IMG" with k 1 gives "a.b/IMG_0001".
    if (nDot == std::string::npos || nDot < nNameStart) {
        nDot = strTarget.size();
    }
    char szNumber[24];
    std::snprintf(szNumber, sizeof szNumber, "_%04d", k);
    std::string strCandidate;
    strCandidate.reserve(strTarget.size() + 16);
    strCandidate.append(strTarget, 0, nDot);
    strCandidate += szNumber;
    strCandidate.append(strTarget, nDot);
    return strCandidate;
}

// Numbers at nStem, not at the last dot: "IMG_1.JPG.xmp" with nStem 5 and k 2 gives
// "IMG_1_0002.JPG.xmp".
std::string NumberedAfterStem(const std::string& strName, std::size_t nStem, int k) {
    char szNumber[24];
    std::snprintf(szNumber, sizeof szNumber, "_%04d", k);
    return strName.substr(0, nStem) + szNumber + strName.substr(nStem);
}

bool ParseNumbered(const std::string& strName, std::string& strBase, int& k) {
    auto nDot = strName.rfind('.');
    if (nDot == std::string::npos) {
        nDot = strName.size();
    }
    // "_" and four to nine digits right before the extension.
    std::size_t nDigits = 0;
    while (nDigits < nDot && strName[nDot - 1 - nDigits] >= '0' && strName[nDot - 1 - nDigits] <= '9') {
        ++nDigits;
    }
    // Nine digits still fit an int for stoi, and the nDot test keeps the underscore's index from
    // wrapping below zero for "1234.jpg".
    if (nDigits < 4 || nDigits > 9 || nDigits + 1 > nDot || strName[nDot - 1 - nDigits] != '_') {
        return false;
    }
    const std::size_t nUnderscore = nDot - 1 - nDigits;
    k = std::stoi(strName.substr(nUnderscore + 1, nDigits));
    strBase = strName.substr(0, nUnderscore) + strName.substr(nDot);
    // Only what NumberedCandidate would make: "_00001" is not a number it writes.
    return k >= 1 && NumberedCandidate(strBase, k) == strName;
}

}  // namespace kelvaro
