// The movie parser of our own: the dates it reads, and what no file can make it do.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "datetaken/QuickTimeDate.h"
#include "support/BufferSource.h"
#include "support/CaseName.h"
#include "support/MovieFixtures.h"

namespace kelvaro {
namespace {

using test::AppleCreationDate;
using test::Be32;
using test::Box;
using test::CBufferSource;
using test::FileType;
using test::MovieHeader;
using test::Track;
using EKind = CDateTaken::EKind;

// 2019-07-04 23:30 UTC, and 2150-01-01 00:00 UTC (past 32-bit times).
constexpr std::int64_t kJuly4Late = 1562283000;
// Counted from 1904 this is 7,763,126,400, more than the 4,294,967,295 a 32-bit field holds, so it
// takes a version 1 header with its 64-bit times to carry it.
constexpr std::int64_t kYear2150 = 5680281600;
// Five seconds after QuickTime's epoch, 1904-01-01 (a camera that never had its clock set), and
// the last second of 1969.
constexpr std::int64_t kClockNeverSet = -2082844800 + 5;
// One second below Unix time zero, the nearest value that must give no date. It is negative, so
// the seconds have to stay signed on the way through.
constexpr std::int64_t kLastOf1969 = -1;

// One movie and all that is expected of reading it. The row holds a function that makes the
// source, not the source: gtest copies its parameters, which a unique_ptr does not allow, and
// large inputs are then built when their test runs.
struct CMovieCase {
    const char* pszName;
    friend void PrintTo(const CMovieCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    // Called once per test, so the count of reads starts anew with each source.
    std::function<std::unique_ptr<CBufferSource>()> makeSource;
    // The rows tell the failures apart: NoDate for a movie that can be read but gives no usable
    // date, Damaged where the boxes make no sense or hold no movie, TooLarge where the reader
    // gives up at a limit or the source refuses.
    ETakenOutcome outcome;
    // Stays None for outcomes other than Date, and the test checks it there too: a failed reading
    // must not leave a half-filled date behind.
    EKind kind = EKind::None;
    std::int64_t nSeconds = 0;      // Instant
    const char* pszDate = nullptr;  // WallClock: "YYYY-MM-DD"
    // Rows with thousands of boxes raise this. A reader that walks a file byte by byte, or follows
    // a false size, goes over it even when its answer is right.
    std::uint64_t nMaxReads = 40;   // whatever the file claims, only a handful of reads
};

// Turns a function that makes bytes into one that makes a source over them.
std::function<std::unique_ptr<CBufferSource>()> Bytes(std::function<std::string()> make) {
    // Captures make by value, because the returned function runs long after this call has ended.
    return [make] { return std::make_unique<CBufferSource>(make()); };
}

// For a date that is a point in time, as the movie header gives it. The limit on reads keeps its
// default; a row that needs another one is written out as a CMovieCase.
CMovieCase Moment(const char* pszName, std::function<std::string()> make, std::int64_t nSeconds) {
    return {pszName, Bytes(std::move(make)), ETakenOutcome::Date, EKind::Instant, nSeconds, nullptr};
}
// For a date that is a day as written, with no time zone applied.
CMovieCase Day(const char* pszName, std::function<std::string()> make, const char* pszDate) {
    return {pszName, Bytes(std::move(make)), ETakenOutcome::Date, EKind::WallClock, 0, pszDate};
}
// For readings that give no date: kind stays None.
CMovieCase Outcome(const char* pszName, std::function<std::string()> make, ETakenOutcome outcome) {
    return {pszName, Bytes(std::move(make)), outcome};
}

// The movie box comes last, so a row can cut the end off the result and damage the movie alone.
std::string Movie(const std::string& strContents) {
    return FileType("isom") + Box("moov", strContents);
}

// moov inside moov, nLevels deep, with nothing else.
std::string NestedMovies(int nLevels) {
    std::string str;
    str.reserve(static_cast<std::size_t>(nLevels) * 8);
    for (int i = 0; i < nLevels; ++i) {
        // A header is eight bytes and each box runs to the end of the string: three levels give
        // the sizes 24, 16 and 8. Writing the outermost first takes one pass, where wrapping a
        // string 150,000 times would copy it at each level. A reader that called itself for each
        // level would need as many stack frames.
        str += Be32(static_cast<std::uint32_t>(8 * (nLevels - i))) + "moov";
    }
    return str;
}

class QuickTimeDateTest : public ::testing::TestWithParam<CMovieCase> {};

TEST_P(QuickTimeDateTest, ReadsTheDateOrSaysWhyNot) {
    const CMovieCase& c = GetParam();
    const std::unique_ptr<CBufferSource> pSource = c.makeSource();
    CDateTaken taken;
    // Stops here on a wrong outcome, since the checks of the date below would then say nothing.
    ASSERT_EQ(ReadQuickTimeDate(*pSource, taken), c.outcome);
    EXPECT_EQ(taken.kind, c.kind);
    if (c.kind == EKind::Instant) {
        EXPECT_EQ(taken.nSeconds, c.nSeconds);
    } else if (c.kind == EKind::WallClock) {
        // "YYYY-MM-DD" and its NUL take 11 bytes. Comparing text shows the whole date in a
        // failure, not one number of it.
        char szDate[16];
        std::snprintf(szDate, sizeof szDate, "%04d-%02d-%02d", taken.date.nYear, taken.date.nMonth, taken.date.nDay);
        EXPECT_STREQ(szDate, c.pszDate);
    }
    // Checked for failed readings as well: a damaged file must be given up cheaply.
    EXPECT_LE(pSource->m_nReads, c.nMaxReads);
}

INSTANTIATE_TEST_SUITE_P(
    Movies, QuickTimeDateTest,
    ::testing::Values(
        Moment(
            "MovieHeader", [] { return test::MovieBytes("isom", kJuly4Late); }, kJuly4Late),
        Moment(
            "MovieHeaderVersion1", [] { return Movie(MovieHeader(kJuly4Late, 1)); }, kJuly4Late),
        Moment(
            "MovieHeaderVersion1Past2106", [] { return Movie(MovieHeader(kYear2150, 1)); }, kYear2150),
        Moment(
            "QuickTimeWithoutFileType", [] { return Box("wide", "") + Box("moov", MovieHeader(kJuly4Late)); },
            kJuly4Late),
        Outcome(
            "NotSet", [] { return test::MovieBytes("isom", 0); }, ETakenOutcome::NoDate),
        Outcome(
            "ClockNeverSet", [] { return test::MovieBytes("isom", kClockNeverSet); }, ETakenOutcome::NoDate),
        Outcome(
            "Before1970", [] { return Movie(MovieHeader(kLastOf1969, 1)); }, ETakenOutcome::NoDate),
        // Sound is not read: an MP4 of music, a DASH sound stream.
        Outcome(
            "SoundTracksOnly",
            [] { return FileType("iso5") + Box("moov", MovieHeader(kJuly4Late) + Track("soun") + Track("soun")); },
            ETakenOutcome::NoDate),
        Outcome(
            "SoundTrackWithAppleCreationDate",
            [] {
                // 01:30 at +0200 on July 5 is the same moment as the header's 23:30 UTC on July 4.
                // Both dates are readable, yet sound alone must give neither.
                return FileType("dash") + Box("moov", MovieHeader(kJuly4Late) + Track("soun") +
                                                          AppleCreationDate("2019-07-05T01:30:00+0200"));
            },
            ETakenOutcome::NoDate),
        Moment(
            "SoundAndVideoTracks", [] { return Movie(MovieHeader(kJuly4Late) + Track("soun") + Track("vide")); },
            kJuly4Late),
        // A track whose handler lies past what is looked at counts as not sound.
        CMovieCase{"SoundTracksPastWhatIsLookedAt", Bytes([] {
                       std::string strTracks;
                       for (int i = 0; i < 1500; ++i) {
                           // Six boxes a track, so 9,000 in all. The three empty ones push the
                           // handler back, and its type follows eight bytes of other fields. If
                           // every handler were read, this would be sound only and give NoDate, as
                           // in SoundTracksOnly.
                           strTracks += Box("trak", Box("free", "") + Box("free", "") + Box("free", "") +
                                                        Box("mdia", Box("hdlr", std::string(8, '\0') + "soun")));
                       }
                       return Movie(MovieHeader(kJuly4Late) + strTracks);
                   }),
                   ETakenOutcome::Date, EKind::Instant, kJuly4Late, nullptr, 12000},
        // Apple's creation date is the day the person saw, as written, and wins over the header.
        Day(
            "AppleCreationDate",
            [] { return Movie(MovieHeader(kJuly4Late) + AppleCreationDate("2019-07-05T01:30:00+0200")); },
            "2019-07-05"),
        Day(
            "AppleCreationDateBeforeTheHeader",
            [] { return Movie(AppleCreationDate("2019-07-04T16:30:00-0700") + MovieHeader(kJuly4Late)); },
            "2019-07-04"),
        Day(
            "AppleCreationDateInAnMp4Meta",
            [] { return Movie(MovieHeader(kJuly4Late) + AppleCreationDate("2019-07-05T01:30:00+02:00", true)); },
            "2019-07-05"),
        // ffmpeg (-movflags use_metadata_tags) and some editors write Apple's keys in moov/udta/meta.
        Day(
            "AppleCreationDateInUserData",
            [] {
                return Movie(MovieHeader(kJuly4Late) + Track("vide") +
                             Box("udta", AppleCreationDate("2019-07-05T01:30:00+0200", true)));
            },
            "2019-07-05"),
        Day(
            "AppleCreationDateInMetaWinsOverUserData",
            [] {
                // The user data comes first and says another year, so a reader that kept the first
                // date it met would fail here.
                return Movie(Box("udta", AppleCreationDate("2018-01-01T10:00:00+0000", true)) +
                             MovieHeader(kJuly4Late) + AppleCreationDate("2019-07-05T01:30:00+0200"));
            },
            "2019-07-05"),
        Moment(
            "AppleCreationDateNotADate", [] { return Movie(MovieHeader(kJuly4Late) + AppleCreationDate("yesterday")); },
            kJuly4Late),
        // A 64-bit size (an mdat of more than 4 GiB) before the movie, and one on the movie.
        Moment(
            "LargeMediaDataFirst",
            [] {
                return FileType("isom") + Box("mdat", std::string(5000, 'x'), true) +
                       Box("moov", MovieHeader(kJuly4Late));
            },
            kJuly4Late),
        Moment(
            "LargeMovieBox", [] { return FileType("qt  ") + Box("moov", MovieHeader(kJuly4Late), true); }, kJuly4Late),
        Moment(
            "MovieRunsToTheEnd", [] { return FileType("isom") + Be32(0) + "moov" + MovieHeader(kJuly4Late); },
            kJuly4Late),
        Moment(
            "MovieCutShortAfterItsHeader",
            [] { return (Movie(MovieHeader(kJuly4Late) + Box("trak", std::string(2000, 't')))).substr(0, 160); },
            kJuly4Late),
        // The boxes of the crashes found in another reader lie where this one never goes.
        Moment(
            "DataReferenceOfUrlUrnAndDcom",
            [] {
                // An entry with four bytes, an empty one and one of a type that does not belong in
                // this list. The track has no handler box either, and so does not count as sound.
                const std::string strRefs = Box("url ", Be32(0xffffffff)) + Box("urn ", "") + Box("dcom", "zlib");
                return Movie(
                    MovieHeader(kJuly4Late) +
                    Box("trak", Box("mdia", Box("minf", Box("dinf", Box("dref", Be32(0) + Be32(3) + strRefs))))));
            },
            kJuly4Late),
        Outcome(
            "SampleDescriptionCountWithoutHeader",
            [] { return Box("moov", Box("trak", Box("stsd", Be32(0) + Be32(0xffffffff)))); }, ETakenOutcome::Damaged),
        Outcome(
            "NestedMovies150000", [] { return NestedMovies(150000); }, ETakenOutcome::Damaged),
        Outcome(
            "NoMovie", [] { return FileType("isom") + Box("mdat", "xyz"); }, ETakenOutcome::Damaged),
        Outcome(
            "HeaderCutShort", [] { return Movie(MovieHeader(kJuly4Late)).substr(0, 44); }, ETakenOutcome::Damaged),
        Outcome(
            "MovieHeaderVersion2", [] { return Movie(Box("mvhd", std::string(1, '\2') + std::string(99, '\0'))); },
            ETakenOutcome::Damaged),
        Outcome(
            "BoxSmallerThanItsHeader", [] { return FileType("isom") + Be32(4) + "free"; }, ETakenOutcome::Damaged),
        Outcome(
            "GarbageType", [] { return FileType("isom") + Be32(16) + "\x01\x02\x03\x04" + std::string(8, '\0'); },
            ETakenOutcome::Damaged),
        CMovieCase{"ManySmallBoxes", Bytes([] {
                       std::string str = FileType("isom");
                       for (int i = 0; i < 5000; ++i) {
                           // Each box is valid and just eight bytes long, 40,000 bytes together.
                           // The limit of 4,100 reads is below their number, so the reader has to
                           // stop before the movie and say TooLarge, not Damaged.
                           str += Box("free", "");
                       }
                       return str + Box("moov", MovieHeader(kJuly4Late));
                   }),
                   ETakenOutcome::TooLarge, EKind::None, 0, nullptr, 4100},
        CMovieCase{"ZerosAfterTheFirstBox",
                   [] { return std::make_unique<CBufferSource>(FileType("isom"), std::uint64_t{1} << 30); },
                   ETakenOutcome::Damaged},
        CMovieCase{"MovieAfterFiveGigabytesOfMediaData",
                   [] {
                       // The size of a box includes its header, here 16 bytes: the 32-bit size,
                       // the type and the 64-bit size.
                       const std::uint64_t nMedia = (std::uint64_t{5} << 30) + 16;
                       // A 32-bit size of 1 says that the real size follows the type in 64 bits.
                       const std::string strHead = FileType("isom") + Be32(1) + "mdat" + test::Be64(nMedia);
                       // The head already holds the 16 header bytes that nMedia counts, so they
                       // are taken off once. The last 116 bytes are the movie box: 8 for its
                       // header and 108 for the version 0 movie header. If that header's length
                       // changes, 116 must change too, or the media data no longer ends where the
                       // movie starts. The gigabytes between are claimed, not allocated.
                       return std::make_unique<CBufferSource>(strHead, strHead.size() - 16 + nMedia + 116,
                                                              Box("moov", MovieHeader(kJuly4Late)));
                   },
                   ETakenOutcome::Date, EKind::Instant, kJuly4Late},
        CMovieCase{"SourceRefuses",
                   [] { return std::make_unique<CBufferSource>(Movie(MovieHeader(kJuly4Late)), 0, std::string(), 24); },
                   ETakenOutcome::TooLarge}),
    test::CCaseName());

}  // namespace
}  // namespace kelvaro
