// Reading the text of a metadata date, and which names are looked into at all.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "datetaken/DateTakenReader.h"
#include "support/CaseName.h"

namespace kelvaro {
namespace {

// Two table-driven suites check pure functions on text, with no file opened. In the first, each
// row's text goes through ParseTakenDate, and its return value and the date it fills are compared
// with the row. In the second, each row's file name goes through MediaNameOf, and the kind it
// returns is compared. The rows share no state, so one can be added or removed without touching
// the others.
struct CParseCase {
    const char* pszName;
    // GoogleTest finds this friend by argument-dependent lookup and prints a failing row by its
    // name instead of dumping the struct's bytes.
    friend void PrintTo(const CParseCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::string strText;
    bool bDate;
    // Compared only when bDate is true; rows that must be refused fill in zeros.
    int nYear, nMonth, nDay;
};

class ParseTakenDateTest : public ::testing::TestWithParam<CParseCase> {};

TEST_P(ParseTakenDateTest, GivesTheDateAsWrittenOrNothing) {
    const CParseCase& c = GetParam();
    // Year 1 matches no row's expected date, so a parser that returns true without writing the
    // date fails the checks below.
    CLocalDate date{1, 2, 3};
    // ASSERT rather than EXPECT: with the wrong verdict, the comparisons below would only add
    // misleading failures.
    ASSERT_EQ(ParseTakenDate(c.strText, date), c.bDate);
    if (c.bDate) {
        EXPECT_EQ(date.nYear, c.nYear);
        EXPECT_EQ(date.nMonth, c.nMonth);
        EXPECT_EQ(date.nDay, c.nDay);
    } else {
        EXPECT_EQ(date.nYear, 1);  // untouched
    }
}

// The rows sit on both sides of each limit. 1900:01:01 is accepted and 1899:12:31 refused, so 1900
// is the first valid year. February 29 passes in 2000, which 400 divides, but not in 1900, which
// only 100 divides. Both separators must be the same, and a time may follow the day but another
// digit may not, as in "2019:07:041".
INSTANTIATE_TEST_SUITE_P(Texts, ParseTakenDateTest,
                         ::testing::Values(CParseCase{"Exif", "2019:07:04 23:30:00", true, 2019, 7, 4},
                                           CParseCase{"ExifDateOnly", "2019:07:04", true, 2019, 7, 4},
                                           // The offset is the camera's zone: the date stands as written.
                                           CParseCase{"XmpWithOffset", "2019-07-04T23:30:00-08:00", true, 2019, 7, 4},
                                           CParseCase{"XmpDay", "2019-07-04", true, 2019, 7, 4},
                                           CParseCase{"LeapDay", "2020:02:29 12:00:00", true, 2020, 2, 29},
                                           CParseCase{"LeapDay2000", "2000:02:29 12:00:00", true, 2000, 2, 29},
                                           CParseCase{"Year1900", "1900:01:01 00:00:00", true, 1900, 1, 1},
                                           CParseCase{"Empty", "", false, 0, 0, 0},
                                           CParseCase{"AllZero", "0000:00:00 00:00:00", false, 0, 0, 0},
                                           CParseCase{"Blank", "    :  :     :  :  ", false, 0, 0, 0},
                                           CParseCase{"Month13", "2019:13:04 10:00:00", false, 0, 0, 0},
                                           CParseCase{"MonthZero", "2019:00:04 10:00:00", false, 0, 0, 0},
                                           CParseCase{"DayZero", "2019:07:00 10:00:00", false, 0, 0, 0},
                                           CParseCase{"April31", "2019:04:31 10:00:00", false, 0, 0, 0},
                                           CParseCase{"NotALeapYear", "2019:02:29 10:00:00", false, 0, 0, 0},
                                           CParseCase{"Not1900", "1900:02:29 10:00:00", false, 0, 0, 0},
                                           CParseCase{"Before1900", "1899:12:31 10:00:00", false, 0, 0, 0},
                                           CParseCase{"YearOnly", "2019", false, 0, 0, 0},
                                           CParseCase{"YearAndMonth", "2019-07", false, 0, 0, 0},
                                           CParseCase{"MixedSeparators", "2019:07-04", false, 0, 0, 0},
                                           CParseCase{"TrailingJunk", "2019:07:041", false, 0, 0, 0},
                                           CParseCase{"Words", "July 4, 2019", false, 0, 0, 0}),
                         test::CCaseName());

struct CNameCase {
    const char* pszName;
    friend void PrintTo(const CNameCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::string strFile;
    EMediaName kind;
};

class MediaNameTest : public ::testing::TestWithParam<CNameCase> {};

TEST_P(MediaNameTest, DecidesByTheExtension) {
    EXPECT_EQ(MediaNameOf(GetParam().strFile), GetParam().kind);
}

// Case does not matter, and the text after the last dot decides: "a.b.WebP" is a Photo. The whole
// extension must match, so "jpegx" is Other. A name with no dot, or with its only dot in front, is
// Unnamed, while "photo." is Other.
INSTANTIATE_TEST_SUITE_P(
    Names, MediaNameTest,
    ::testing::Values(
        CNameCase{"Jpeg", "IMG_1234.JPG", EMediaName::Photo}, CNameCase{"Raw", "DSC_0001.nef", EMediaName::Photo},
        CNameCase{"Webp", "a.b.WebP", EMediaName::Photo}, CNameCase{"Heic", "IMG_0001.HEIC", EMediaName::Bmff},
        CNameCase{"Cr3", "IMG_0001.CR3", EMediaName::Bmff}, CNameCase{"Mp4", "VID_0001.mp4", EMediaName::Video},
        CNameCase{"Mov", "IMG_0001.MOV", EMediaName::Video}, CNameCase{"Mpo", "DSCF0001.MPO", EMediaName::Photo},
        CNameCase{"ThreeG2", "VID_0001.3g2", EMediaName::Video}, CNameCase{"Text", "notes.txt", EMediaName::Other},
        CNameCase{"LongExtension", "photo.jpegx", EMediaName::Other},
        CNameCase{"TrailingDot", "photo.", EMediaName::Other},
        CNameCase{"NoExtension", "IMG_0001", EMediaName::Unnamed}, CNameCase{"DotFile", ".jpg", EMediaName::Unnamed}),
    test::CCaseName());

}  // namespace
}  // namespace kelvaro
