// Which first bytes reach which reader: exactly the formats that are read, nothing else.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "datetaken/MediaFormat.h"
#include "support/CaseName.h"
#include "support/MovieFixtures.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;

// One row of the table below: the bytes a file starts with and the format they must be taken for.
// No file is opened, so a row needs just enough bytes for the sniffer to decide.
struct CSniffCase {
    const char* pszName;
    // gtest finds this by argument lookup and prints the case name in a failure. Without it the
    // message would show the struct's raw bytes.
    friend void PrintTo(const CSniffCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    // A std::string carries its own length, so NULs inside a head count as content and the empty
    // head is a valid input.
    std::string strHead;
    // Unknown is the expected answer for a head that no reader takes, so a refused format is
    // tested the same way as an accepted one.
    EMediaFormat format;
};

class SniffMediaFormatTest : public ::testing::TestWithParam<CSniffCase> {};

// The comparison is exact, so a file sent to the wrong reader fails just as one that is not
// recognised. The HEIC and CR3 rows depend on this: they share their box layout with movies and
// differ in the brand alone.
TEST_P(SniffMediaFormatTest, NamesOnlyTheFormatsThatAreRead) {
    EXPECT_EQ(SniffMediaFormat(GetParam().strHead), GetParam().format);
}

// The s suffix on the literals must stay: without it "II*\0\x08" would end at its first NUL and
// leave three bytes. The JPEG head is split in two because the E of Exif is a hex digit and would
// be read as part of \x10. The short rows stop before a field that decides: "RIFF\x1a\0" is six
// bytes, while the WEBP mark starts at byte 8. A new format needs a row here, and a lookalike that
// must stay Unknown.
INSTANTIATE_TEST_SUITE_P(
    Heads, SniffMediaFormatTest,
    ::testing::Values(CSniffCase{"Jpeg",
                                 "\xff\xd8\xff\xe1\x00\x10"
                                 "Exif\0\0"s,
                                 EMediaFormat::Jpeg},
                      CSniffCase{"Png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, EMediaFormat::Png},
                      CSniffCase{"WebP", "RIFF\x1a\0\0\0WEBPVP8L"s, EMediaFormat::WebP},
                      CSniffCase{"TiffLittleEndian", "II*\0\x08\0\0\0"s, EMediaFormat::Tiff},
                      CSniffCase{"TiffBigEndian", "MM\0*\0\0\0\x08"s, EMediaFormat::Tiff},
                      CSniffCase{"Cr2", "II*\0\x10\0\0\0CR\x02\0"s, EMediaFormat::Tiff},
                      CSniffCase{"Orf", "IIRO\x08\0\0\0"s, EMediaFormat::Orf},
                      CSniffCase{"Rw2", "IIU\0\x08\0\0\0"s, EMediaFormat::Rw2},
                      CSniffCase{"BigTiffLittleEndian", "II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0"s, EMediaFormat::BigTiff},
                      CSniffCase{"BigTiffBigEndian", "MM\0+\0\x08\0\0\0\0\0\0\0\0\0\x10"s, EMediaFormat::BigTiff},
                      CSniffCase{"ThreeG2", test::FileType("3g2a"), EMediaFormat::QuickTime},
                      CSniffCase{"Heic", test::FileType("heic"), EMediaFormat::BmffStill},
                      CSniffCase{"HeifMif1", test::FileType("mif1"), EMediaFormat::BmffStill},
                      CSniffCase{"Avif", test::FileType("avif"), EMediaFormat::BmffStill},
                      // Canon's CR3 is an ISO base media file: a still, never a movie.
                      CSniffCase{"Cr3", test::FileType("crx "), EMediaFormat::BmffStill},
                      CSniffCase{"Mp4", test::FileType("isom"), EMediaFormat::QuickTime},
                      CSniffCase{"Mov", test::FileType("qt  "), EMediaFormat::QuickTime},
                      CSniffCase{"ThreeGp", test::FileType("3gp4"), EMediaFormat::QuickTime},
                      CSniffCase{"M4v", test::FileType("M4V "), EMediaFormat::QuickTime},
                      CSniffCase{"MovWithoutFileType", test::Box("wide", "") + test::Box("mdat", "x"),
                                 EMediaFormat::QuickTime},
                      CSniffCase{"MovMovieFirst", test::Box("moov", test::MovieHeader(0)), EMediaFormat::QuickTime},
                      // Not read: other raw formats, sound, JPEG 2000, a BigTIFF header that is not one
                      // (offsets of another size), and RIFF that is no WebP.
                      CSniffCase{"M4a", test::FileType("M4A "), EMediaFormat::Unknown},
                      CSniffCase{"Jpeg2000Brand", test::FileType("jp2 "), EMediaFormat::Unknown},
                      CSniffCase{"Jpeg2000", "\0\0\0\x0cjP  \r\n\x87\n"s, EMediaFormat::Unknown},
                      CSniffCase{"Crw", "II\x1a\0\0\0HEAPCCDR"s, EMediaFormat::Unknown},
                      CSniffCase{"Raf", "FUJIFILMCCD-RAW 0201"s, EMediaFormat::Unknown},
                      CSniffCase{"Mrw", "\0MRM\0\0\0\x20"s, EMediaFormat::Unknown},
                      CSniffCase{"BigTiffOffsetsOfFourBytes", "II+\0\x04\0\0\0"s, EMediaFormat::Unknown},
                      CSniffCase{"BigTiffCutInItsHeader", "II+\0\x08\0"s, EMediaFormat::Unknown},
                      CSniffCase{"Wave", "RIFF\x24\0\0\0WAVEfmt "s, EMediaFormat::Unknown},
                      CSniffCase{"Avi", "RIFF\x24\0\0\0AVI LIST"s, EMediaFormat::Unknown},
                      CSniffCase{"Text", "Dear diary, today"s, EMediaFormat::Unknown},
                      CSniffCase{"Empty", ""s, EMediaFormat::Unknown},
                      CSniffCase{"ShortRiff", "RIFF\x1a\0"s, EMediaFormat::Unknown},
                      CSniffCase{"Zeros", std::string(16, '\0'), EMediaFormat::Unknown}),
    test::CCaseName());

}  // namespace
}  // namespace kelvaro
