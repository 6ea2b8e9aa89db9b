// The dates in the names phones, messengers and cameras give what they save.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "datetaken/FileNameDate.h"
#include "support/CaseName.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using EKind = CDateTaken::EKind;

// The latest year a name's date may have: the year after this one, fixed here.
constexpr int kLatestYear = 2027;

struct CNameCase {
    const char* pszName;
    friend void PrintTo(const CNameCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::string strFile;
    EKind kind;             // None: the name gives no date
    CLocalDate date;        // WallClock
    std::int64_t nSeconds;  // Instant
};

CNameCase Day(const char* pszName, std::string strFile, int nYear, int nMonth, int nDay) {
    return {pszName, std::move(strFile), EKind::WallClock, {nYear, nMonth, nDay}, 0};
}
CNameCase Moment(const char* pszName, std::string strFile, std::int64_t nSeconds) {
    return {pszName, std::move(strFile), EKind::Instant, {}, nSeconds};
}
CNameCase None(const char* pszName, std::string strFile) {
    return {pszName, std::move(strFile), EKind::None, {}, 0};
}

class FileNameDateTest : public ::testing::TestWithParam<CNameCase> {};

TEST_P(FileNameDateTest, GivesTheDayTheNameSays) {
    const CNameCase& c = GetParam();
    CDateTaken taken;
    ASSERT_EQ(DateFromFileName(c.strFile, kLatestYear, taken), c.kind != EKind::None);
    EXPECT_EQ(taken.kind, c.kind);
    if (c.kind == EKind::WallClock) {
        EXPECT_EQ(taken.date.nYear, c.date.nYear);
        EXPECT_EQ(taken.date.nMonth, c.date.nMonth);
        EXPECT_EQ(taken.date.nDay, c.date.nDay);
    } else if (c.kind == EKind::Instant) {
        EXPECT_EQ(taken.nSeconds, c.nSeconds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameDateTest,
    ::testing::Values(
        Day("WhatsAppImage", "IMG-20230106-WA0001.jpg", 2023, 1, 6),
        Day("WhatsAppVideo", "VID-20230106-WA0012.mp4", 2023, 1, 6),
        Day("WhatsAppDesktop", "WhatsApp Image 2023-01-06 at 10.11.12.jpeg", 2023, 1, 6),
        Day("Android", "IMG_20211231_235959.jpg", 2021, 12, 31),
        Day("AndroidVideo", "VID_20211231_235959.mp4", 2021, 12, 31),
        Day("AndroidBurst", "IMG_20211231_235959_1.jpg", 2021, 12, 31),
        Day("AnyLetterCase", "img_20211231_235959.JPG", 2021, 12, 31),
        Day("AndroidHeic", "IMG_20211231_235959.HEIC", 2021, 12, 31),
        // Pixel names a photo by the moment in UTC: its local day may be the day before.
        Moment("Pixel", "PXL_20230107_013000123.jpg", test::UtcTime(2023, 1, 7, 1, 30)),
        Moment("PixelMotionPhoto", "PXL_20230107_013000123.MP.jpg", test::UtcTime(2023, 1, 7, 1, 30)),
        Day("AndroidScreenshot", "Screenshot_20220315-101112.png", 2022, 3, 15),
        Day("AndroidScreenshotWithApp", "Screenshot_2022-03-15-10-11-12-123_com.android.chrome.jpg", 2022, 3, 15),
        Day("MacScreenshot", "Screenshot 2022-03-15 at 10.11.12.png", 2022, 3, 15),
        Day("OlderMacScreenshot", "Screen Shot 2020-03-15 at 9.11.12 AM.png", 2020, 3, 15),
        Day("Signal", "signal-2022-09-18-201530.jpg", 2022, 9, 18),
        Day("SignalWithMilliseconds", "signal-2022-09-18-20-15-30-123.jpg", 2022, 9, 18),
        Day("Compact", "20211231_235959.jpg", 2021, 12, 31), Day("Spelled", "2021-12-31 23.59.59.mov", 2021, 12, 31),
        Day("FirstYear", "19900101_000000.jpg", 1990, 1, 1), Day("NextYear", "IMG_20270101_000000.jpg", 2027, 1, 1),
        // No date: names of other kinds, numbers that are no date or time, files that are no
        // photo or video, a form that does not start the name.
        None("CameraNumber", "IMG_1234.JPG"), None("NoDigits", "holiday.jpg"),
        None("February30", "IMG_20210230_120000.jpg"), None("Hour24", "IMG_20211231_240000.jpg"),
        None("Minute60", "20211231_236000.jpg"), None("Before1990", "IMG_19891231_120000.jpg"),
        None("AfterNextYear", "IMG_20280101_000000.jpg"), None("NumberGoesOn", "IMG_20211231_2359591.jpg"),
        None("DateOnly", "IMG_20211231.jpg"), None("NotAtTheStart", "Copy of IMG_20211231_235959.jpg"),
        None("WhatsAppVoice", "PTT-20230106-WA0001.opus"), None("TextFile", "IMG_20211231_235959.txt"),
        None("NoExtension", "IMG_20211231_235959"), None("Sidecar", "IMG_20211231_235959.jpg.xmp")),
    test::CCaseName());

}  // namespace
}  // namespace kelvaro
