// What exiv2 is shown of a still, in this process: a PNG's compressed chunks reach it only
// where they may hold a date, and only a few of those, however many the file has.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "datetaken/MetadataReader.h"
#include "support/BufferSource.h"
#include "support/CaseName.h"
#include "support/MediaFixtures.h"

namespace kelvaro {
namespace {

using test::PngChunk;
using test::ZlibStored;

// A file's bytes that remembers which of them were read.
class CRecordingSource final : public CByteSource {
public:
    explicit CRecordingSource(const std::string& strBytes) : m_inner(strBytes), m_read(strBytes.size()) {}

    std::uint64_t Size() const override { return m_inner.Size(); }
    EStatus Read(std::uint64_t nOffset, std::size_t nLength, unsigned char* pOut, std::size_t& nRead) override {
        const EStatus status = m_inner.Read(nOffset, nLength, pOut, nRead);
        std::fill_n(m_read.begin() + static_cast<std::ptrdiff_t>(nOffset), nRead, true);
        return status;
    }
    bool WasRead(std::uint64_t nAt) const { return m_read[nAt]; }

private:
    test::CBufferSource m_inner;
    std::vector<bool> m_read;
};

// The compressed chunks exiv2 was shown (their data read to its end) and their data's bytes.
struct CShown {
    int nChunks = 0;
    std::uint64_t nBytes = 0;
};

CShown ShownCompressedChunks(const std::string& strPng, const CRecordingSource& source) {
    CShown shown;
    for (std::size_t nAt = 8; nAt + 12 <= strPng.size();) {
        const auto byteAt = [&strPng](std::size_t n) { return static_cast<unsigned char>(strPng[n]); };
        const std::uint32_t nLength = (std::uint32_t{byteAt(nAt)} << 24) | (std::uint32_t{byteAt(nAt + 1)} << 16) |
                                      (std::uint32_t{byteAt(nAt + 2)} << 8) | byteAt(nAt + 3);
        const std::string strType = strPng.substr(nAt + 4, 4);
        const std::size_t nKeyEnd = strPng.find('\0', nAt + 8);
        const bool bCompressed =
            strType == "zTXt" || strType == "iCCP" || (strType == "iTXt" && strPng[nKeyEnd + 1] != 0);
        if (bCompressed && nLength > 0 && source.WasRead(nAt + 8 + nLength - 1)) {
            ++shown.nChunks;
            shown.nBytes += nLength;
        }
        nAt += 12 + std::size_t{nLength};
    }
    return shown;
}

std::string Ztxt(const std::string& strKeyword, const std::string& strText) {
    return PngChunk("zTXt", strKeyword + std::string(1, '\0') + '\0' + ZlibStored(strText));
}
std::string CompressedItxt(const std::string& strKeyword, const std::string& strText) {
    return PngChunk("iTXt", strKeyword + std::string(1, '\0') + '\1' + '\0' + '\0' + '\0' + ZlibStored(strText));
}
std::string Repeated(int nTimes, const std::string& strChunk) {
    std::string str;
    for (int i = 0; i < nTimes; ++i) {
        str += strChunk;
    }
    return str;
}

struct CPngCase {
    const char* pszName;
    friend void PrintTo(const CPngCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    test::CPhotoDates dates;  // of the photo exiv2 writes
    std::string strChunks;    // put in front of its metadata
    int nYear;                // of the date that must be read
};

class PngCompressedChunksTest : public ::testing::TestWithParam<CPngCase> {};

TEST_P(PngCompressedChunksTest, OnlyAFewThatMayHoldADateReachExiv2) {
    const CPngCase& c = GetParam();
    PrepareStillReader();
    const std::string strPng =
        test::PngWithChunksAfterHeader(test::PhotoBytes(test::EPhoto::Png, c.dates), c.strChunks);
    CRecordingSource source(strPng);
    CDateTaken taken;
    EXPECT_EQ(ReadStillDate(EMediaFormat::Png, source, taken), ETakenOutcome::Date);
    EXPECT_EQ(taken.date.nYear, c.nYear);
    const CShown shown = ShownCompressedChunks(strPng, source);
    EXPECT_LE(shown.nChunks, 16);
    EXPECT_LE(shown.nBytes, 256u * 1024);
}

// exiv2 writes a PNG's EXIF as a compressed "Raw profile type exif" text, its XMP uncompressed.
const test::CPhotoDates kExif{"2019:07:04 10:00:00", "", "", ""};
const test::CPhotoDates kXmp{"", "", "2017-03-04", ""};
// A compressed comment of 130 KiB, none of which could be a date.
const std::string kLongComment = Ztxt("Comment", std::string(130 * 1024, 'c'));

INSTANTIATE_TEST_SUITE_P(
    Pngs, PngCompressedChunksTest,
    ::testing::Values(CPngCase{"ExifAfterLongCommentsAndProfiles", kExif,
                               Repeated(20, kLongComment) +
                                   Repeated(50, PngChunk("iCCP", std::string("icc\0\0", 5) +
                                                                     ZlibStored(std::string(300, 'p')))),
                               2019},
                      CPngCase{"XmpAfterManyRawProfiles", kXmp,
                               Repeated(200, Ztxt("Raw profile type exif", std::string(200, 'r'))) +
                                   Repeated(200, CompressedItxt("XML:com.adobe.xmp", std::string(200, 'x'))),
                               2017},
                      CPngCase{"XmpAfterLargeCompressedXmp", kXmp,
                               Repeated(8, CompressedItxt("XML:com.adobe.xmp", std::string(100 * 1024, 'x'))), 2017}),
    test::CCaseName());

}  // namespace
}  // namespace kelvaro
