// The build's date-taken reader over real files of every format it reads, made at test time.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "datetaken/DateTakenReader.h"
#include "support/CaseName.h"
#include "support/MediaFixtures.h"
#include "support/ReadTaken.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using test::CPhotoDates;
using test::EPhoto;
using test::MovieBytes;
using test::PhotoBytes;
using test::UtcTime;
using EKind = CDateTaken::EKind;

const std::int64_t kJuly4Late = UtcTime(2019, 7, 4, 23, 30);
const CPhotoDates kOriginal{"2019:07:04 23:30:00", "", "", ""};

// Reads the date taken with the build's own reader, which starts this program again as its
// reader process.
bool ReadTaken(const std::string& strName, const std::string& strBytes, CDateTaken& taken) {
    return test::ReadTaken(DefaultDateTakenReader(), strName, strBytes, taken);
}

struct CFormatCase {
    const char* pszName;
    friend void PrintTo(const CFormatCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::string strFile;
    std::function<std::string()> makeBytes;
    EKind kind;
    std::string strDate;    // WallClock: "YYYY-MM-DD"
    std::int64_t nSeconds;  // Instant
    // None: the reason given, empty for a file that simply holds no date; a date: the reason its
    // file is damaged around it, empty for a file read whole.
    std::string strWhyNot;
};

CFormatCase Wall(const char* pszName, std::string strFile, std::function<std::string()> make, std::string strDate) {
    return {pszName, std::move(strFile), std::move(make), EKind::WallClock, std::move(strDate), 0, ""};
}
// A file cut short after the date it holds intact: dated by it, and its line says it is damaged.
CFormatCase WallOfDamaged(const char* pszName, std::string strFile, std::function<std::string()> make,
                          std::string strDate) {
    return {pszName,
            std::move(strFile),
            std::move(make),
            EKind::WallClock,
            std::move(strDate),
            0,
            "its metadata is damaged or cut short"};
}
CFormatCase Moment(const char* pszName, std::string strFile, std::function<std::string()> make, std::int64_t n) {
    return {pszName, std::move(strFile), std::move(make), EKind::Instant, "", n, ""};
}
CFormatCase NoDate(const char* pszName, std::string strFile, std::function<std::string()> make) {
    return {pszName, std::move(strFile), std::move(make), EKind::None, "", 0, ""};
}
// A file looked into that cannot be read, with the reason for its log line.
CFormatCase Unreadable(const char* pszName, std::string strFile, std::function<std::string()> make,
                       std::string strWhyNot) {
    return {pszName, std::move(strFile), std::move(make), EKind::None, "", 0, std::move(strWhyNot)};
}
const char* const kDamaged = "its metadata is damaged or cut short";
const char* const kNotMedia = "its contents are not a photo or video format that is read";

// A WAVE sound of 406 bytes: RIFF like WebP, but no photo.
std::string WaveBytes() {
    std::string strFormat = std::string("\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00", 16);
    std::string strBody = "WAVEfmt " + std::string("\x10\0\0\0", 4) + strFormat + "data" +
                          std::string("\x6a\x01\0\0", 4) + std::string(362, '\x11');
    return "RIFF" + std::string(1, static_cast<char>(strBody.size() & 0xff)) +
           std::string(1, static_cast<char>(strBody.size() >> 8)) + std::string(2, '\0') + strBody;
}
std::function<std::string()> Photo(EPhoto format, CPhotoDates dates) {
    return [=] { return PhotoBytes(format, dates); };
}
std::function<std::string()> Movie(const char* pszBrand, std::int64_t nCreated) {
    return [=] { return MovieBytes(pszBrand, nCreated); };
}
std::function<std::string()> Cut(std::function<std::string()> make, std::size_t nKeep) {
    return [=] { return make().substr(0, nKeep); };
}

class DateTakenFormatTest : public ::testing::TestWithParam<CFormatCase> {};

TEST_P(DateTakenFormatTest, ReadsTheDateOrNone) {
    const CFormatCase& c = GetParam();
    CDateTaken taken;
    const bool bRead = ReadTaken(c.strFile, c.makeBytes(), taken);
    ASSERT_EQ(bRead, c.kind != EKind::None) << taken.strWhyNot;
    EXPECT_EQ(taken.strWhyNot, c.strWhyNot);
    if (!bRead) {
        return;
    }
    ASSERT_EQ(taken.kind, c.kind);
    if (c.kind == EKind::WallClock) {
        char szDate[16];
        std::snprintf(szDate, sizeof szDate, "%04d-%02d-%02d", taken.date.nYear, taken.date.nMonth, taken.date.nDay);
        EXPECT_EQ(szDate, c.strDate);
    } else {
        EXPECT_EQ(taken.nSeconds, c.nSeconds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DateTakenFormatTest,
    ::testing::Values(
        Wall("Jpeg", "IMG_0001.JPG", Photo(EPhoto::Jpeg, kOriginal), "2019-07-04"),
        Wall("Png", "shot.png", Photo(EPhoto::Png, kOriginal), "2019-07-04"),
        Wall("WebP", "shot.webp", Photo(EPhoto::WebP, kOriginal), "2019-07-04"),
        Wall("Tiff", "scan.tif", Photo(EPhoto::Tiff, kOriginal), "2019-07-04"),
        // The raw formats are TIFF inside; exiv2's own type check reads them by content.
        Wall("Cr2", "IMG_0001.CR2", Photo(EPhoto::Tiff, kOriginal), "2019-07-04"),
        Wall("Nef", "DSC_0001.NEF", Photo(EPhoto::Tiff, kOriginal), "2019-07-04"),
        Wall("Arw", "DSC_0001.ARW", Photo(EPhoto::Tiff, kOriginal), "2019-07-04"),
        Wall("Dng", "IMG_0001.dng", Photo(EPhoto::Tiff, kOriginal), "2019-07-04"),
        Wall("Orf", "P0001.ORF", Photo(EPhoto::Tiff, kOriginal), "2019-07-04"),
        Wall("Rw2", "P0001.RW2", Photo(EPhoto::Tiff, kOriginal), "2019-07-04"),
        Wall("Pef", "IMGP0001.PEF", Photo(EPhoto::Tiff, kOriginal), "2019-07-04"),
        // A photo named like something else: exiv2 goes by its content.
        Wall("PngNamedJpg", "shot.jpg", Photo(EPhoto::Png, kOriginal), "2019-07-04"),
        Wall("JpegWithoutExtension", "IMG_0001", Photo(EPhoto::Jpeg, kOriginal), "2019-07-04"),
        // A phone's HEIC, read by exiv2; and with a colour profile whose length is off, which makes
        // exiv2 give up on the whole file ("Not a valid ICC Profile"): its EXIF item is read by hand.
        Wall(
            "HeicOfAPhone", "IMG_0001.HEIC",
            [] { return test::HeicBytes({test::HeifExifItem("2019:07:04 23:30:00"), test::IccProfile(560, 560)}); },
            "2019-07-04"),
        Wall(
            "HeicWithAProfileOfTheWrongLength", "IMG_0001.HEIC",
            [] { return test::HeicBytes({test::HeifExifItem("2019:07:04 23:30:00"), test::IccProfile(564, 560)}); },
            "2019-07-04"),
        // A stereo camera's MPO: JPEGs one after the other, the first holding the EXIF data.
        Wall(
            "Mpo", "DSCF0001.MPO",
            [] { return PhotoBytes(EPhoto::Jpeg, kOriginal) + PhotoBytes(EPhoto::Jpeg, {"2001:01:01 10:00:00", "", "", ""}); },
            "2019-07-04"),
        // BigTIFF, which exiv2 does not read: its directories are walked by hand.
        Wall(
            "BigTiff", "scan.tif", [] { return test::BigTiffBytes("2019:07:04 23:30:00", "2001-01-01"); }, "2019-07-04"),
        Wall(
            "BigTiffBigEndianWithoutExtension", "scan",
            [] { return test::BigTiffBytes("2019:07:04 23:30:00", "", false); }, "2019-07-04"),
        Wall(
            "BigTiffXmpOnly", "scan.tiff", [] { return test::BigTiffBytes("", "2017-03-04"); }, "2017-03-04"),
        // Larger than what is read first: the metadata at the start, or further in.
        Wall(
            "LargeJpeg", "big.jpg", [] { return PhotoBytes(EPhoto::Jpeg, kOriginal) + std::string(400000, '\0'); },
            "2019-07-04"),
        Wall(
            "PngMetadataPastTheStart", "late.png",
            [] { return test::PngWithLeadingChunk(PhotoBytes(EPhoto::Png, kOriginal), 400000); }, "2019-07-04"),
        // Which date wins.
        Wall("DigitizedWithoutOriginal", "a.jpg", Photo(EPhoto::Jpeg, {"", "2018:01:02 10:00:00", "", ""}),
             "2018-01-02"),
        Wall("OriginalBeforeDigitized", "a.jpg",
             Photo(EPhoto::Jpeg, {"2019:07:04 10:00:00", "2018:01:02 10:00:00", "", ""}), "2019-07-04"),
        Wall("ZeroOriginalFallsToDigitized", "a.jpg",
             Photo(EPhoto::Jpeg, {"0000:00:00 00:00:00", "2018:01:02 10:00:00", "", ""}), "2018-01-02"),
        Wall("BadExifFallsToXmp", "a.jpg",
             Photo(EPhoto::Jpeg, {"2019:13:45 10:00:00", "garbage", "2017-03-04T10:00:00+02:00", ""}), "2017-03-04"),
        Wall("PhotoshopDateCreated", "a.jpg", Photo(EPhoto::Jpeg, {"", "", "2017-03-04", ""}), "2017-03-04"),
        Wall("XmpCreateDate", "a.jpg", Photo(EPhoto::Jpeg, {"", "", "", "2016-05-06T07:08:09Z"}), "2016-05-06"),
        Wall("PhotoshopBeforeXmpCreate", "a.jpg", Photo(EPhoto::Jpeg, {"", "", "2017-03-04", "2016-05-06"}),
             "2017-03-04"),
        Wall("XmpInWebP", "a.webp", Photo(EPhoto::WebP, {"", "", "", "2016-05-06T07:08:09"}), "2016-05-06"),
        Wall("XmpInTiff", "a.tif", Photo(EPhoto::Tiff, {"", "", "2017-03-04", ""}), "2017-03-04"),
        // A writer that leaves bytes after the packet's end marker: the XML parser rejects the whole
        // packet, whose date is read up to the marker. One that cannot be read at all, but names a
        // date, is a damaged file, not one without a date.
        Wall(
            "PngXmpWithBytesAfterItsEnd", "scan.png",
            [] {
                return test::PngWithXmpChanged(PhotoBytes(EPhoto::Png, {"", "", "2017-03-04", ""}),
                                               "<?xpacket end=\"w\"?>", "<?xpacket end=\"w\"?>\n\x1a<x:stray");
            },
            "2017-03-04"),
        Unreadable(
            "PngXmpUnreadableNamingADate", "scan.png",
            [] {
                return test::PngWithXmpChanged(PhotoBytes(EPhoto::Png, {"", "", "2017-03-04", ""}), "</rdf:RDF>",
                                               "</rdf:RFD>");
            },
            kDamaged),
        Wall(
            "PngXmpUnreadableButExifDated", "scan.png",
            [] {
                return test::PngWithXmpChanged(PhotoBytes(EPhoto::Png, {"2019:07:04 10:00:00", "", "2017-03-04", ""}),
                                               "</rdf:RDF>", "</rdf:RFD>");
            },
            "2019-07-04"),
        NoDate("NoDates", "a.jpg", Photo(EPhoto::Jpeg, {})),
        NoDate("OnlyBadDates", "a.jpg", Photo(EPhoto::Jpeg, {"0000:00:00 00:00:00", "1899:01:01 00:00:00", "", ""})),
        NoDate("PhotoNamedAsText", "a.txt", Photo(EPhoto::Jpeg, kOriginal)),
        // Movies: the creation time in UTC.
        Moment("Mp4", "VID_0001.mp4", Movie("isom", kJuly4Late), kJuly4Late),
        Moment("Mov", "IMG_0001.MOV", Movie("qt  ", kJuly4Late), kJuly4Late),
        Moment("ThreeGp", "VID_0001.3gp", Movie("3gp4", kJuly4Late), kJuly4Late),
        Moment("ThreeG2", "VID_0001.3g2", Movie("3g2a", kJuly4Late), kJuly4Late),
        Moment("M4v", "clip.m4v", Movie("M4V ", kJuly4Late), kJuly4Late),
        Moment("Mp4WithoutExtension", "VID_0001", Movie("isom", kJuly4Late), kJuly4Late),
        NoDate("Mp4WithoutCreationTime", "VID_0001.mp4", Movie("isom", 0)),
        // Damaged files: nothing, and no exception.
        Moment("Mp4MovieHeaderVersion1", "VID_0001.mp4",
               [] { return test::FileType("isom") + test::Box("moov", test::MovieHeader(kJuly4Late, 1)); },
               kJuly4Late),
        Moment("Mp4WithALargeMediaDataBox", "VID_0001.mp4",
               [] {
                   return test::FileType("isom") + test::Box("mdat", std::string(3000, 'm'), true) +
                          test::Box("moov", test::MovieHeader(kJuly4Late));
               },
               kJuly4Late),
        // A phone's video: the day it was taken where it was taken, whatever the time zone here.
        Wall(
            "MovWithAppleCreationDate", "IMG_0001.MOV",
            [] {
                return test::FileType("qt  ") +
                       test::Box("moov", test::MovieHeader(kJuly4Late) +
                                             test::AppleCreationDate("2019-07-05T01:30:00+0200"));
            },
            "2019-07-05"),
        // A box that claims more than its parent holds is read as far as its parent goes.
        Moment("Mp4HeaderOfFourGigabytes", "a.mp4",
               [] { return MovieBytes("isom", kJuly4Late).replace(32, 4, "\xff\xff\xff\xf0", 4); }, kJuly4Late),
        // A TIFF whose EXIF directory lies past its first 256 KiB, and its XMP in them: EXIF wins.
        Wall(
            "TiffExifPastItsFirstBlock", "scan.tif",
            [] { return test::TiffWithFarExif("2010:09:30 10:00:00", 300000, "2010-01-01", 64); }, "2010-09-30"),
        Wall(
            "NefExifPastItsFirstBlock", "DSC_0001.NEF",
            [] { return test::TiffWithFarExif("2004:04:26 10:00:00", 600000, "2004-06-10", 64); }, "2004-04-26"),
        Wall(
            "TiffOnlyXmpPastItsFirstBlock", "scan.tif", [] { return test::TiffWithFarExif("", 0, "2011-11-15", 400000); },
            "2011-11-15"),
        // Without an extension, exactly the formats that are read: no other raw format, no sound,
        // and a CR3 is a still (its movie header is no date taken).
        NoDate("CrwWithoutExtension", "CRW_0001",
               [] { return std::string("II\x1a\0\0\0HEAPCCDR", 14) + std::string(200, '\0'); }),
        NoDate("RafWithoutExtension", "DSCF0001", [] { return test::RafBytes("2019:07:04 23:30:00"); }),
        NoDate("MrwWithoutExtension", "PICT0001",
               [] { return std::string("\0MRM\0\0\0\x20", 8) + std::string(200, '\0'); }),
        NoDate("M4aWithoutExtension", "voice",
               [] { return test::FileType("M4A ") + test::Box("moov", test::MovieHeader(kJuly4Late)); }),
        NoDate("Cr3WithoutExtension", "IMG_0001",
               [] { return test::FileType("crx ") + test::Box("moov", test::MovieHeader(kJuly4Late)); }),
        // Damaged or not what the name says: nothing, with the reason for the log.
        Unreadable("EmptyJpeg", "a.jpg", [] { return std::string(); }, kNotMedia),
        Unreadable("TextNamedJpeg", "a.jpg", [] { return std::string(200, 'x'); }, kNotMedia),
        Unreadable("WaveNamedWebP", "a.webp", WaveBytes, kNotMedia),
        Unreadable("WaveNamedJpeg", "a.jpg", WaveBytes, kNotMedia),
        Unreadable("JpegCutInItsExif", "a.jpg", Cut(Photo(EPhoto::Jpeg, kOriginal), 40), kDamaged),
        // A photo cut short by an interrupted transfer after its EXIF segment (within the XMP packet
        // that follows, or right at its end): its DateTimeOriginal is intact.
        WallOfDamaged(
            "JpegCutAfterItsExif", "a.jpg",
            [] {
                const std::string strJpeg = PhotoBytes(EPhoto::Jpeg, {"2019:07:04 10:00:00", "", "2017-03-04", ""});
                return strJpeg.substr(0, test::JpegSegmentEnd(strJpeg, "Exif") + 100);
            },
            "2019-07-04"),
        WallOfDamaged(
            "JpegEndingRightAfterItsExif", "a.jpg",
            [] {
                const std::string strJpeg = PhotoBytes(EPhoto::Jpeg, kOriginal);
                return strJpeg.substr(0, test::JpegSegmentEnd(strJpeg, "Exif"));
            },
            "2019-07-04"),
        // An EXIF segment with no TIFF structure in it (exiv2 refuses the whole file): the date of
        // the XMP packet, which is whole.
        Wall(
            "JpegExifWithoutATiffHeader", "a.jpg",
            [] {
                std::string strJpeg = PhotoBytes(EPhoto::Jpeg, {"2019:07:04 10:00:00", "", "2017-03-04", ""});
                return strJpeg.replace(strJpeg.find("Exif") + 6, 8, std::string("\xff\xfe\x00\x10JFIF", 8));
            },
            "2017-03-04"),
        NoDate("TiffCutInItsIfd", "a.tif", Cut(Photo(EPhoto::Tiff, kOriginal), 20)),
        Unreadable("PngCutInItsHeader", "a.png", Cut(Photo(EPhoto::Png, kOriginal), 30), kDamaged),
        Unreadable("Mp4CutInItsHeader", "a.mp4", Cut(Movie("isom", kJuly4Late), 40), kDamaged)),
    test::CCaseName());

struct CHeifCase {
    const char* pszName;
    friend void PrintTo(const CHeifCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    int nSide;
    bool bAvif;
    bool bDate;
};

class DateTakenHeifTest : public ::testing::TestWithParam<CHeifCase> {};

TEST_P(DateTakenHeifTest, ReadsTheExifOfAStill) {
    const CHeifCase& c = GetParam();
    std::string strWhyNot;
    const std::string strBytes = test::HeifBytes(c.nSide, c.bAvif, "2019:07:04 23:30:00", strWhyNot);
    if (strBytes.empty()) {
        GTEST_SKIP() << strWhyNot;
    }
    CDateTaken taken;
    ASSERT_EQ(ReadTaken(c.bAvif ? "a.avif" : "a.heic", strBytes, taken), c.bDate);
    if (c.bDate) {
        EXPECT_EQ(taken.kind, EKind::WallClock);
        EXPECT_EQ(taken.date.nDay, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Stills, DateTakenHeifTest,
                         ::testing::Values(CHeifCase{"Heic64", 64, false, true},
                                           // For a still this small the encoder gives the item
                                           // locations a base offset, which exiv2 0.27 does not
                                           // read: the EXIF item is read by hand.
                                           CHeifCase{"Heic16", 16, false, true}, CHeifCase{"Avif64", 64, true, true}),
                         test::CCaseName());

}  // namespace
}  // namespace kelvaro
