/*
 * Judges from a file's name whether it may hold a date taken, and turns the date text found in
 * metadata into a checked calendar date. The name's extension is lowered and looked up in a
 * constant table. The date text is read at fixed positions, first its digits, then its separators,
 * and the result must pass the calendar check before the caller gets it. Nothing is kept between
 * calls, so they may come in any order.
 */
#include "datetaken/DateTakenReader.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kelvaro {
namespace {

struct CExtension {
    std::string_view strExt;
    EMediaName kind;
};

// Lower case, without the dot. The raw formats are TIFF inside (CR2, NEF, ARW, DNG, ORF, RW2, PEF);
// an MPO (a stereo camera's pair of pictures) is JPEG; 3G2 is a phone's movie, as 3GP.
constexpr std::array kMediaExtensions = {
    CExtension{"jpg", EMediaName::Photo}, CExtension{"jpeg", EMediaName::Photo}, CExtension{"jpe", EMediaName::Photo},
    CExtension{"mpo", EMediaName::Photo}, CExtension{"tif", EMediaName::Photo},  CExtension{"tiff", EMediaName::Photo},
    CExtension{"cr2", EMediaName::Photo}, CExtension{"nef", EMediaName::Photo},  CExtension{"arw", EMediaName::Photo},
    CExtension{"dng", EMediaName::Photo}, CExtension{"orf", EMediaName::Photo},  CExtension{"rw2", EMediaName::Photo},
    CExtension{"pef", EMediaName::Photo}, CExtension{"png", EMediaName::Photo},  CExtension{"webp", EMediaName::Photo},
    CExtension{"heic", EMediaName::Bmff}, CExtension{"heif", EMediaName::Bmff},  CExtension{"hif", EMediaName::Bmff},
    CExtension{"avif", EMediaName::Bmff}, CExtension{"cr3", EMediaName::Bmff},   CExtension{"mp4", EMediaName::Video},
    CExtension{"mov", EMediaName::Video}, CExtension{"3gp", EMediaName::Video},  CExtension{"3g2", EMediaName::Video},
    CExtension{"m4v", EMediaName::Video},
};

// Takes digits only, so a sign or a space fails. After a failure nValue may hold the digits read
// so far, so it counts only when this returns true.
bool ReadNumber(std::string_view strText, std::size_t nAt, std::size_t nDigits, int& nValue) {
    if (strText.size() < nAt + nDigits) {
        return false;
    }
    nValue = 0;
    for (std::size_t i = nAt; i < nAt + nDigits; ++i) {
        const char c = strText[i];
        if (c < '0' || c > '9') {
            return false;
        }
        nValue = nValue * 10 + (c - '0');
    }
    return true;
}

// nMonth must be 1 to 12, as it indexes the table unchecked. February has 29 days in 2000 but 28
// in 1900.
int DaysInMonth(int nYear, int nMonth) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bLeap = (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
    return nMonth == 2 && bLeap ? 29 : kDays[nMonth - 1];
}

}  // namespace

bool DateTakenAvailable() {
    // Whether the reader process of this build reads stills: it has the metadata library.
    return KELVARO_READS_STILLS != 0;
}

EMediaName MediaNameOf(std::string_view strName) {
    const auto nDot = strName.rfind('.');
    // ".profile" is a name, not an extension.
    if (nDot == std::string_view::npos || nDot == 0) {
        return EMediaName::Unnamed;
    }
    const std::string_view strExt = strName.substr(nDot + 1);
    // Keeps the extension within szLower; no entry in the table is longer than four characters. A
    // name ending in a dot gives an empty extension, which matches no entry and ends as Other, not
    // Unnamed.
    if (strExt.size() > 4) {
        return EMediaName::Other;
    }
    char szLower[5] = {};
    std::transform(strExt.begin(), strExt.end(), szLower,
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    const std::string_view strLower(szLower, strExt.size());
    for (const CExtension& ext : kMediaExtensions) {
        if (ext.strExt == strLower) {
            return ext.kind;
        }
    }
    return EMediaName::Other;
}

bool ParseTakenDate(std::string_view strText, CLocalDate& date) {
    int nYear = 0;
    int nMonth = 0;
    int nDay = 0;
    if (!ReadNumber(strText, 0, 4, nYear) || !ReadNumber(strText, 5, 2, nMonth) || !ReadNumber(strText, 8, 2, nDay)) {
        return false;
    }
    // The day's digits were read at 8 and 9, so the text has at least ten characters and indexes 4
    // and 7 exist.
    const char cSeparator = strText[4];
    if ((cSeparator != ':' && cSeparator != '-') || strText[7] != cSeparator) {
        return false;
    }
    if (strText.size() > 10 && strText[10] != ' ' && strText[10] != 'T') {
        return false;
    }
    if (!IsTakenDate({nYear, nMonth, nDay})) {
        return false;
    }
    // Written only once every check has passed, so a failed call leaves the caller's date as it
    // was.
    date = {nYear, nMonth, nDay};
    return true;
}

bool IsTakenDate(const CLocalDate& date) {
    // The month is tested before DaysInMonth is called, which relies on it.
    return date.nYear >= 1900 && date.nYear <= 9999 && date.nMonth >= 1 && date.nMonth <= 12 && date.nDay >= 1 &&
           date.nDay <= DaysInMonth(date.nYear, date.nMonth);
}

}  // namespace kelvaro
