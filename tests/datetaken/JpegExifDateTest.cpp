// The quick reading of a JPEG's DateTimeOriginal held against exiv2's full reading of the same
// bytes: wherever the quick one gives a date, exiv2 reads that same text as
// Exif.Photo.DateTimeOriginal; every other file is left to the full reading.

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "datetaken/JpegExifDate.h"
#include "support/BufferSource.h"
#include "support/CaseName.h"
#include "support/MediaFixtures.h"
#include "support/Mutator.h"

namespace kelvaro {
namespace {

constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kUndefined = 7;
constexpr std::uint16_t kMake = 0x010f;
constexpr std::uint16_t kSubIfds = 0x014a;
constexpr std::uint16_t kGpsPointer = 0x8825;
constexpr std::uint16_t kDngPrivateData = 0xc634;
constexpr std::uint16_t kExifPointer = 0x8769;
constexpr std::uint16_t kOriginal = 0x9003;
const std::string kDate = std::string("2019:07:04 10:00:00", 20);  // with its NUL

std::optional<std::string> Quick(const std::string& strBytes) {
    test::CBufferSource source(strBytes);
    std::string strText;
    bool bEndsEarly = false;
    if (!FindJpegOriginalDate(source, strText, bEndsEarly)) {
        return std::nullopt;
    }
    return strText;
}

// exiv2's text of Exif.Photo.DateTimeOriginal: empty where there is none, nullopt where exiv2
// gives up on the file.
std::optional<std::string> ExivOriginal(const std::string& strBytes) {
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(strBytes.data()),
                                                                static_cast<long>(strBytes.size()));
        image->readMetadata();
        const auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        return it == image->exifData().end() ? std::string() : it->toString();
    } catch (...) {
        return std::nullopt;
    }
}

// A TIFF block made by hand: directories and values at the offsets given, zeros between.
struct CEntry {
    std::uint16_t nTag;
    std::uint16_t nType;
    std::uint32_t nCount;
    std::uint32_t nValue;  // a number, or the offset of the value
};
struct CDirectory {
    std::uint32_t nAt;
    std::vector<CEntry> entries;
};
struct CBlob {
    std::uint32_t nAt;
    std::string strBytes;
};

class CTiff {
public:
    explicit CTiff(bool bLittle = true) : m_bLittle(bLittle) {}

    std::string Make(std::uint32_t nFirst, const std::vector<CDirectory>& directories, const std::vector<CBlob>& blobs,
                     std::size_t nSize) const {
        std::string str(nSize, '\0');
        str.replace(0, 2, m_bLittle ? "II" : "MM");
        Put(str, 2, 42, 2);
        Put(str, 4, nFirst, 4);
        for (const CDirectory& directory : directories) {
            Put(str, directory.nAt, static_cast<std::uint32_t>(directory.entries.size()), 2);
            std::uint32_t nAt = directory.nAt + 2;
            for (const CEntry& entry : directory.entries) {
                Put(str, nAt, entry.nTag, 2);
                Put(str, nAt + 2, entry.nType, 2);
                Put(str, nAt + 4, entry.nCount, 4);
                Put(str, nAt + 8, entry.nValue, 4);
                nAt += 12;
            }
        }
        for (const CBlob& blob : blobs) {
            str.replace(blob.nAt, blob.strBytes.size(), blob.strBytes);
        }
        return str;
    }

private:
    void Put(std::string& str, std::size_t nAt, std::uint32_t nValue, int nBytes) const {
        for (int i = 0; i < nBytes; ++i) {
            const int nShift = m_bLittle ? 8 * i : 8 * (nBytes - 1 - i);
            str[nAt + static_cast<std::size_t>(i)] = static_cast<char>((nValue >> nShift) & 0xff);
        }
    }
    bool m_bLittle;
};

// The usual layout: the first directory at 8 points to the EXIF directory at 26, whose
// DateTimeOriginal text lies at 44.
std::string UsualTiff(bool bLittle = true, const std::string& strDate = kDate) {
    return CTiff(bLittle).Make(8, {{8, {{kExifPointer, kLong, 1, 26}}}, {26, {{kOriginal, kAscii, 20, 44}}}},
                               {{44, strDate}}, 64);
}

std::string Segment(unsigned char nMarker, const std::string& strPayload) {
    const std::size_t nLength = strPayload.size() + 2;
    return std::string{'\xff', static_cast<char>(nMarker), static_cast<char>(nLength >> 8),
                       static_cast<char>(nLength & 0xff)} +
           strPayload;
}
std::string Exif(const std::string& strTiff) {
    return Segment(0xe1, std::string("Exif\0\0", 6) + strTiff);
}
const std::string kJfif = Segment(0xe0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
const std::string kFrame = Segment(0xc0, std::string("\x08\0\x01\0\x01\x01\x01\x11\0", 9));
std::string Jpeg(const std::string& strSegments) {
    return "\xff\xd8" + strSegments + kFrame + Segment(0xda, std::string("\x01\x01\0\0\x3f\0", 6)) + "\x12\x34" +
           "\xff\xd9";
}
std::string Profile(unsigned char nChunk, unsigned char nChunks, std::uint32_t nClaimed, std::size_t nBytes) {
    std::string str = std::string("ICC_PROFILE\0", 12) + static_cast<char>(nChunk) + static_cast<char>(nChunks);
    for (int nShift = 24; nShift >= 0; nShift -= 8) {
        str += static_cast<char>((nClaimed >> nShift) & 0xff);
    }
    return str + std::string(nBytes, 'p');
}

// IFD0 at 8 with a SubIFDs entry of two values at 38 (the first an empty directory at 46),
// before or after ExifTag; the EXIF directory at 52, its DateTimeOriginal text at 70.
std::string SubIfdsTiff(std::uint16_t nTag, std::uint32_t nSecond, bool bBeforeExifTag) {
    const CEntry subIfds = {nTag, kLong, 2, 38};
    const CEntry exifTag = {kExifPointer, kLong, 1, 52};
    std::string strValues(8, '\0');
    strValues[0] = 46;
    strValues[4] = static_cast<char>(nSecond);
    return CTiff().Make(
        8,
        {{8, bBeforeExifTag ? std::vector<CEntry>{subIfds, exifTag} : std::vector<CEntry>{exifTag, subIfds}},
         {46, {}},
         {52, {{kOriginal, kAscii, 20, 70}}}},
        {{38, strValues}, {70, kDate}}, 90);
}

// IFD0 at 8 with Make "PENTAX" and a DNGPrivateData maker note at 58 whose own directory
// ("PENTAX \0MM", then the directory) is the EXIF directory at 68, its text at 86.
std::string PentaxPrivateDataTiff(bool bBeforeExifTag) {
    const CEntry privateData = {kDngPrivateData, kUndefined, 48, 58};
    const CEntry exifTag = {kExifPointer, kLong, 1, 68};
    return CTiff().Make(8,
                        {{8, bBeforeExifTag ? std::vector<CEntry>{{kMake, kAscii, 7, 50}, privateData, exifTag}
                                            : std::vector<CEntry>{{kMake, kAscii, 7, 50}, exifTag, privateData}},
                         {68, {{kOriginal, kAscii, 20, 86}}}},
                        {{50, std::string("PENTAX\0", 7)}, {58, std::string("PENTAX \0MM", 10)}, {86, kDate}}, 106);
}

std::string Comments(int nCount, const std::string& strText = {}) {
    std::string str;
    for (int i = 0; i < nCount; ++i) {
        str += Segment(0xfe, strText);
    }
    return str;
}
const std::string kXmp = Segment(0xe1, "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + "<x/>");

struct CLayoutCase {
    const char* pszName;
    friend void PrintTo(const CLayoutCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::string strBytes;
    std::optional<std::string> quick;  // the text read; nullopt: left to the full reading
    bool bExivReadsNone = false;       // exiv2 reads no DateTimeOriginal here, though the text is there
};
constexpr bool kExivReadsNone = true;

class JpegExifDateTest : public ::testing::TestWithParam<CLayoutCase> {};

TEST_P(JpegExifDateTest, ReadsTheDateOnlyWhereExiv2ReadsTheSame) {
    const CLayoutCase& c = GetParam();
    const std::optional<std::string> quick = Quick(c.strBytes);
    EXPECT_EQ(quick, c.quick);
    if (quick) {
        EXPECT_EQ(ExivOriginal(c.strBytes), quick);
    }
    if (c.bExivReadsNone) {
        EXPECT_EQ(ExivOriginal(c.strBytes), std::string());
    }
}

const std::string kTextDate = "2019:07:04 10:00:00";
const std::string kOtherDate = std::string("2001:02:03 04:05:06", 20);

INSTANTIATE_TEST_SUITE_P(
    Layouts, JpegExifDateTest,
    ::testing::Values(
        CLayoutCase{"LittleEndian", Jpeg(Exif(UsualTiff())), kTextDate},
        CLayoutCase{"BigEndian", Jpeg(Exif(UsualTiff(false))), kTextDate},
        CLayoutCase{"AfterJfifXmpAndAProfile",
                    Jpeg(kJfif + Segment(0xe1, "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + "<x/>") +
                         Segment(0xe2, Profile(1, 1, 20, 20)) + Exif(UsualTiff())),
                    kTextDate},
        // The first EXIF segment counts, as in exiv2.
        CLayoutCase{"TwoExifSegments", Jpeg(Exif(UsualTiff()) + Exif(UsualTiff(true, kOtherDate))), kTextDate},
        // A text of four bytes or fewer lies in the entry itself (no date: the caller rejects it).
        CLayoutCase{
            "ShortTextInTheEntry",
            Jpeg(Exif(CTiff().Make(8, {{8, {{kExifPointer, kLong, 1, 26}}}, {26, {{kOriginal, kAscii, 4, 0x39313032}}}},
                                   {}, 44))),
            "2019"},
        // The first DateTimeOriginal entry is the one exiv2 finds, whatever follows it.
        CLayoutCase{"FirstEntryNotText",
                    Jpeg(Exif(CTiff().Make(8,
                                           {{8, {{kExifPointer, kLong, 1, 26}}},
                                            {26, {{kOriginal, kUndefined, 20, 56}, {kOriginal, kAscii, 20, 56}}}},
                                           {{56, kDate}}, 76))),
                    std::nullopt},
        // Places exiv2 finds no date, or gives up on the file: the quick reading does not answer.
        CLayoutCase{
            "PointerInTheSecondDirectoryOnly",
            Jpeg(Exif(CTiff().Make(8,
                                   {{8, {}}, {14, {{kExifPointer, kLong, 1, 32}}}, {32, {{kOriginal, kAscii, 20, 50}}}},
                                   {{10, std::string("\x0e\0\0\0", 4)}, {50, kDate}}, 70))),
            std::nullopt},
        CLayoutCase{
            "PointerOfTypeShort",
            Jpeg(Exif(CTiff().Make(8, {{8, {{kExifPointer, kShort, 1, 26}}}, {26, {{kOriginal, kAscii, 20, 44}}}},
                                   {{44, kDate}}, 64))),
            std::nullopt},
        CLayoutCase{"PointerBackToTheFirstDirectory",
                    Jpeg(Exif(CTiff().Make(8, {{8, {{kExifPointer, kLong, 1, 8}, {kOriginal, kAscii, 20, 40}}}},
                                           {{40, kDate}}, 60))),
                    std::nullopt},
        CLayoutCase{"DirectoryOf257Entries",
                    Jpeg(Exif(CTiff().Make(8,
                                           {{8, {{kExifPointer, kLong, 1, 26}}},
                                            {26, std::vector<CEntry>(257, {kOriginal, kAscii, 20, 3200})}},
                                           {{3200, kDate}}, 3220))),
                    std::nullopt},
        CLayoutCase{
            "TextPastTheSegment",
            Jpeg(Exif(CTiff().Make(8, {{8, {{kExifPointer, kLong, 1, 26}}}, {26, {{kOriginal, kAscii, 20, 50}}}},
                                   {{44, kDate.substr(0, 6)}}, 50))),
            std::nullopt},
        // Cut inside the frame header that follows the EXIF segment.
        CLayoutCase{"CutInALaterSegment", Jpeg(Exif(UsualTiff())).substr(0, 82), std::nullopt},
        CLayoutCase{"ShortFrameHeaderFirst", Jpeg(Segment(0xc0, "\x08\0") + Exif(UsualTiff())), std::nullopt},
        CLayoutCase{"ProfileLargerThanItsSegment", Jpeg(Segment(0xe2, Profile(1, 1, 5000, 20)) + Exif(UsualTiff())),
                    std::nullopt},
        // exiv2 reads a directory once: where one it reads before ExifTag is the EXIF directory
        // (a SubIFDs or GPS pointer, a maker note's own directory), it reads no EXIF directory.
        CLayoutCase{"SubIfdsBeforeExifTagLeadToIt", Jpeg(Exif(SubIfdsTiff(kSubIfds, 52, true))), std::nullopt,
                    kExivReadsNone},
        CLayoutCase{"GpsPointersBeforeExifTagLeadToIt", Jpeg(Exif(SubIfdsTiff(kGpsPointer, 52, true))), std::nullopt,
                    kExivReadsNone},
        CLayoutCase{"SubIfdsBeforeExifTagLeadElsewhere", Jpeg(Exif(SubIfdsTiff(kSubIfds, 46, true))), kTextDate},
        CLayoutCase{"SubIfdsAfterExifTagLeadToIt", Jpeg(Exif(SubIfdsTiff(kSubIfds, 52, false))), kTextDate},
        CLayoutCase{"PentaxPrivateDataBeforeExifTag", Jpeg(Exif(PentaxPrivateDataTiff(true))), std::nullopt,
                    kExivReadsNone},
        CLayoutCase{"PentaxPrivateDataAfterExifTag", Jpeg(Exif(PentaxPrivateDataTiff(false))), kTextDate},
        // exiv2 stops reading segments once it has met six of: the EXIF block, the XMP packet,
        // an ICC profile, Photoshop's block, a frame header with a height, a comment; every
        // comment counts as long as none had text (NULs are no text).
        CLayoutCase{"SixEmptyCommentsFirst", Jpeg(Comments(6) + Exif(UsualTiff())), std::nullopt, kExivReadsNone},
        CLayoutCase{"FiveEmptyCommentsFirst", Jpeg(Comments(5) + Exif(UsualTiff())), kTextDate},
        CLayoutCase{
            "XmpAProfileAndFourCommentsOfNuls",
            Jpeg(kXmp + Segment(0xe2, Profile(1, 1, 20, 20)) + Comments(4, std::string(30, '\0')) + Exif(UsualTiff())),
            std::nullopt, kExivReadsNone},
        CLayoutCase{"AFrameXmpAProfileAndThreeEmptyComments",
                    Jpeg(kFrame + kXmp + Segment(0xe2, Profile(1, 1, 20, 20)) + Comments(3) + Exif(UsualTiff())),
                    std::nullopt, kExivReadsNone},
        CLayoutCase{
            "ACommentWithTextLateEndsTheCount",
            Jpeg(Comments(1, std::string(40, '\0') + "x" + std::string(9, '\0')) + Comments(6) + Exif(UsualTiff())),
            kTextDate},
        CLayoutCase{"PaddingBetweenSegments", Jpeg(kJfif + std::string("\0\0", 2) + Exif(UsualTiff())), std::nullopt},
        CLayoutCase{"NoExif", Jpeg(kJfif), std::nullopt}),
    test::CCaseName());

// JPEGs damaged every way the fuzzer knows: whenever the quick reading gives a text, exiv2
// reads the same one, or gives up on the file for damage elsewhere in its EXIF block (a maker
// note, another entry), which the quick reading never looks at: that photo is dated by its
// intact DateTimeOriginal. The quick reading must answer for a fair share of them, or the
// check says nothing.
TEST(JpegExifDateFuzz, AgreesWithExiv2OnDamagedFiles) {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    const std::vector<std::string> seeds = {
        test::PhotoBytes(test::EPhoto::Jpeg, {"2019:07:04 23:30:00", "2018:01:02 10:00:00", "2017-03-04", ""}),
        Jpeg(kJfif + Segment(0xe2, Profile(1, 1, 20, 20)) + Exif(UsualTiff(false))),
    };
    test::CMutator mutator(20261217);
    int nAnswered = 0;
    int nTried = 0;
    for (const std::string& strSeed : seeds) {
        for (int i = 0; i < 3000; ++i, ++nTried) {
            const std::string strBytes = mutator.Mutate(strSeed, false);
            const std::optional<std::string> quick = Quick(strBytes);
            if (!quick) {
                continue;
            }
            ++nAnswered;
            const std::optional<std::string> exiv = ExivOriginal(strBytes);
            if (!exiv) {
                continue;
            }
            ASSERT_EQ(*exiv, *quick) << "seed " << &strSeed - seeds.data() << ", mutant " << i;
        }
    }
    EXPECT_GT(nAnswered, nTried / 10);
}

}  // namespace
}  // namespace kelvaro
