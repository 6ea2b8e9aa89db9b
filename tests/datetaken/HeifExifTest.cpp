// The EXIF item of a HEIF still found by hand: the item layouts phones and encoders write, and
// what no file can make it do.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "datetaken/HeifExif.h"
#include "datetaken/TiffDates.h"
#include "support/BufferSource.h"
#include "support/CaseName.h"
#include "support/MediaFixtures.h"

namespace kelvaro {
namespace {

using test::CHeicLayout;

const std::string kDate = "2019:07:04 23:30:00";

struct CItemCase {
    const char* pszName;
    friend void PrintTo(const CItemCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::string strBytes;
    bool bFound;                   // the EXIF block is found, and its DateTimeOriginal read
    std::uint64_t nMaxReads = 40;  // whatever the file claims, only a handful of reads
};

CHeicLayout Layout(std::string strExifItem = test::HeifExifItem(kDate)) {
    CHeicLayout layout;
    layout.strExifItem = std::move(strExifItem);
    layout.strProfile = test::IccProfile(560, 560);
    return layout;
}
CHeicLayout With(CHeicLayout layout, void (*change)(CHeicLayout&)) {
    change(layout);
    return layout;
}

class HeifExifTest : public ::testing::TestWithParam<CItemCase> {};

TEST_P(HeifExifTest, FindsTheExifItemWhereItIs) {
    const CItemCase& c = GetParam();
    test::CBufferSource source(c.strBytes);
    std::uint64_t nAt = 0;
    std::uint64_t nLength = 0;
    ASSERT_EQ(FindHeifExif(source, nAt, nLength), c.bFound);
    EXPECT_LE(source.m_nReads, c.nMaxReads);
    if (c.bFound) {
        ASSERT_LE(nAt + nLength, c.strBytes.size());
        CByteWindow block(source, nAt, nLength);
        CTiffDates dates;
        EXPECT_EQ(CTiffDates::Find(block, dates), ETakenOutcome::NoDate);
        EXPECT_EQ(dates.strExifOriginal, kDate);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Items, HeifExifTest,
    ::testing::Values(
        CItemCase{"PhonesLayout", test::HeicBytes(Layout()), true},
        CItemCase{"LocationVersion0", test::HeicBytes(With(Layout(), [](CHeicLayout& l) { l.nLocationVersion = 0; })),
                  true},
        CItemCase{"LocationVersion2WithLargeOffsets",
                  test::HeicBytes(With(Layout(),
                                       [](CHeicLayout& l) {
                                           l.nLocationVersion = 2;
                                           l.bLargeOffsets = true;
                                       })),
                  true},
        CItemCase{"InTheItemDataBox", test::HeicBytes(With(Layout(), [](CHeicLayout& l) { l.bExifInItemData = true; })),
                  true},
        CItemCase{"AfterOtherItems", test::HeicBytes(With(Layout(), [](CHeicLayout& l) { l.nEntriesBeforeExif = 30; })),
                  true, 100},
        // An offset that leads to no TIFF header: the header is looked for in the item's first bytes.
        CItemCase{"OffsetLeadsNowhere",
                  test::HeicBytes(Layout(std::string("\0\0\x10\0", 4) + test::HeifExifItem(kDate).substr(4))), true},
        // Not found: an item in pieces, one past the end of the file, no TIFF header at all.
        CItemCase{"TwoExtents", test::HeicBytes(With(Layout(), [](CHeicLayout& l) { l.nExifExtents = 2; })), false},
        CItemCase{"CutInTheExifItem", test::HeicBytes(Layout()).substr(0, test::HeicBytes(Layout()).size() - 40),
                  false},
        CItemCase{"NoTiffHeader", test::HeicBytes(Layout(std::string("\0\0\0\x06", 4) + std::string(80, 'x'))), false},
        // 5,000 entries before the EXIF item's: only the first 4,096 boxes are looked at.
        CItemCase{"EntriesPastWhatIsLookedAt",
                  test::HeicBytes(With(Layout(), [](CHeicLayout& l) { l.nEntriesBeforeExif = 5000; })), false, 8300}),
    test::CCaseName());

}  // namespace
}  // namespace kelvaro
