/*
 * Checks the functions that build target names: the numbered variant of a path, the folder name
 * for a date, and the trimming and joining of paths. The first two run from tables, where each row
 * reaches a single assertion through GetParam and carries the name it is reported under. Results
 * are compared as exact strings, so a change in padding, separators or date format fails here.
 * Trimming and joining are checked together because the output of one is a fitting folder argument
 * for the other.
 */
#include "engine/TargetNames.h"

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <cstdint>
#include <limits>

#include "support/TempTree.h"

namespace kelvaro {
namespace {

using test::CTimeZone;
using test::UtcTime;

struct CNumberedCase {
    const char* pszName;
    // GoogleTest finds this by argument-dependent lookup; without it a failing case would be
    // printed as the raw bytes of the struct. As a friend function it adds no field, so the rows'
    // brace order stays name, target, number, expected.
    friend void PrintTo(const CNumberedCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    const char* pszTarget;
    // Padded to at least four digits but never cut: 1 gives _0001, 10000 gives _10000.
    int k;
    const char* pszExpected;
};

class NumberedCandidateTest : public ::testing::TestWithParam<CNumberedCase> {};

TEST_P(NumberedCandidateTest, InsertsTheNumberBeforeTheExtensionOfTheNamePart) {
    // The extension starts at the last dot after the last slash. "/o/.profile" with 1 therefore
    // becomes "/o/_0001.profile", while a dot in a folder name leaves the number at the very end.
    EXPECT_EQ(NumberedCandidate(GetParam().pszTarget, GetParam().k), GetParam().pszExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NumberedCandidateTest,
    ::testing::Values(CNumberedCase{"First", "/out/2023-01-06/IMG_1234.JPG", 1, "/out/2023-01-06/IMG_1234_0001.JPG"},
                      CNumberedCase{"Second", "/out/2023-01-06/IMG_1234.JPG", 2, "/out/2023-01-06/IMG_1234_0002.JPG"},
                      CNumberedCase{"LastDotOnly", "/o/archive.tar.gz", 1, "/o/archive.tar_0001.gz"},
                      CNumberedCase{"NoExtension", "/o/README", 1, "/o/README_0001"},
                      CNumberedCase{"DotFile", "/o/.profile", 1, "/o/_0001.profile"},
                      CNumberedCase{"DotInFolderOnly", "/photo.archive/2023-01-06/README", 1,
                                    "/photo.archive/2023-01-06/README_0001"},
                      CNumberedCase{"FiveDigits", "/o/IMG.JPG", 10000, "/o/IMG_10000.JPG"},
                      CNumberedCase{"BackslashIsAnOrdinaryCharacter", "/o.d/a\\b", 1, "/o.d/a\\b_0001"},
                      CNumberedCase{"BackslashBeforeTheDot", "/o/a\\b.c", 3, "/o/a\\b_0003.c"},
                      CNumberedCase{"TrailingDot", "/o/name.", 1, "/o/name_0001."}),
    test::CCaseName());

struct CDateCase {
    const char* pszName;
    friend void PrintTo(const CDateCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    const char* pszTz;
    // Seconds from 1970 in UTC, negative before it: -1800 is 23:30 on 31 December 1969, already 1
    // January 1970 one hour east.
    std::int64_t nSeconds;
    const char* pszExpected;
};

class DateKeyTest : public ::testing::TestWithParam<CDateCase> {};

TEST_P(DateKeyTest, IsTheLocalDateOfTheInstant) {
    // DateKey receives no zone, so this must come before the call.
    CTimeZone tz(GetParam().pszTz);
    // An instant outside the supported range counts as second 0, still converted to local time:
    // -2500000000 gives 1970-01-01 east of UTC but 1969-12-31 west of it.
    EXPECT_EQ(DateKey(GetParam().nSeconds), GetParam().pszExpected);
}

// POSIX rules need no tzdata: "UTC-1" is one hour east of UTC, "UTC+5" five hours west.
INSTANTIATE_TEST_SUITE_P(
    Dates, DateKeyTest,
    ::testing::Values(
        CDateCase{"LateEveningUtcIsTomorrowEast", "UTC-1", UtcTime(2023, 1, 6, 23, 30), "2023-01-07"},
        CDateCase{"EarlyMorningUtcIsYesterdayWest", "UTC+5", UtcTime(2023, 1, 6, 3, 0), "2023-01-05"},
        CDateCase{"Ordinary", "UTC0", UtcTime(1985, 7, 14), "1985-07-14"},
        CDateCase{"DaylightSavingRule", "CET-1CEST,M3.5.0,M10.5.0/3", UtcTime(2023, 6, 30, 22, 30), "2023-07-01"},
        // The rules of the file's own year (tzdata): the United States moved their dates in 2007.
        CDateCase{"DaylightSavingStartedLaterIn2005", "America/New_York", UtcTime(2005, 3, 20, 4, 30), "2005-03-19"},
        CDateCase{"DaylightSavingEndedEarlierIn2006", "America/New_York", UtcTime(2006, 10, 30, 4, 30), "2006-10-29"},
        CDateCase{"DaylightSavingOfToday", "America/New_York", UtcTime(2023, 3, 13, 3, 30), "2023-03-12"},
        CDateCase{"Before1970IsADateNotAnError", "UTC0", UtcTime(1965, 3, 2), "1965-03-02"},
        CDateCase{"JustBeforeTheEpochInUtcEast", "UTC-1", -1800, "1970-01-01"},
        CDateCase{"ZeroEast", "UTC-1", 0, "1970-01-01"}, CDateCase{"ZeroWest", "UTC+1", 0, "1969-12-31"},
        CDateCase{"Before1900KeepsTheEpochRuleEast", "UTC-1", -2500000000, "1970-01-01"},
        CDateCase{"Before1900KeepsTheEpochRuleWest", "UTC+1", -2500000000, "1969-12-31"},
        CDateCase{"After3001", "UTC0", UtcTime(3005, 2, 3), "3005-02-03"},
        CDateCase{"BeyondTheCLibraryIsTheEpoch", "UTC0", std::numeric_limits<std::int64_t>::max(), "1970-01-01"},
        CDateCase{"FarBeforeIsTheEpoch", "UTC0", std::numeric_limits<std::int64_t>::min(), "1970-01-01"}),
    test::CCaseName());

TEST(TargetNames, TrimsOnlyTrailingForwardSlashes) {
    EXPECT_EQ(TrimTrailingSeparators("/out///"), "/out");
    // The root trims to an empty string, which JoinPath turns back into a path under "/".
    EXPECT_EQ(TrimTrailingSeparators("/"), "");
    EXPECT_EQ(TrimTrailingSeparators("out\\"), "out\\");
    EXPECT_EQ(TrimTrailingSeparators("a/b"), "a/b");
    EXPECT_EQ(TrimTrailingSeparators(""), "");
}

TEST(TargetNames, JoinsWithOneSlashAndKeepsTheNameUnchanged) {
    EXPECT_EQ(JoinPath("/out", "2023-01-06"), "/out/2023-01-06");
    EXPECT_EQ(JoinPath("", "2023-01-06"), "/2023-01-06");
    EXPECT_EQ(JoinPath("in/", "a"), "in/a");
    // The byte E9 followed by a space is not valid UTF-8, so names must pass through as plain
    // bytes.
    EXPECT_EQ(JoinPath("/out/2023-01-06", "Caf\xE9 \\ x.JPG"), "/out/2023-01-06/Caf\xE9 \\ x.JPG");
}

}  // namespace
}  // namespace kelvaro
