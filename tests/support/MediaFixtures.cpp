/*
 * Builds small photo files in memory, as byte strings, for tests that read dates out of them.
 * PhotoBytes lets exiv2 write the metadata; the RAF, the far-offset TIFF and the BigTIFF are put
 * together byte by byte, with offsets worked out by hand, and HeifBytes gets its stills from
 * heif-enc. TiffOf supplies the EXIF block for several of these, while PngChunk and ZlibStored are
 * the bricks of the PNG code. Some functions take a finished file and return a changed copy, so
 * their results can be chained. No state is kept between calls.
 */
#include "support/MediaFixtures.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/TempTree.h"
#ifndef _WIN32
#include <unistd.h>

#include "support/Command.h"
#endif

namespace kelvaro::test {
namespace {

// A 1x1 lossless WebP: exiv2 cannot make one from nothing.
constexpr unsigned char kWebP[] = {'R',  'I',  'F',  'F',  0x1a, 0x00, 0x00, 0x00, 'W',  'E',  'B',  'P',
                                   'V',  'P',  '8',  'L',  0x0d, 0x00, 0x00, 0x00, 0x2f, 0x00, 0x00, 0x00,
                                   0x10, 0x07, 0x10, 0x11, 0x11, 0x88, 0x88, 0xfe, 0x07, 0x00};

// Appends the highest byte first, so 6 becomes 00 00 00 06. PNG, HEIF and RAF fields want this
// order; the TIFF writers below have number helpers of their own.
void Be32(std::string& str, std::uint32_t n) {
    for (int nShift = 24; nShift >= 0; nShift -= 8) {
        str += static_cast<char>((n >> nShift) & 0xff);
    }
}

std::string Bytes(Exiv2::BasicIo& io) {
    io.open();
    Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
    io.close();
    // The string copies the bytes before buf, which owns them, is destroyed at the end of the
    // function.
    return {reinterpret_cast<const char*>(buf.pData_), static_cast<std::size_t>(buf.size_)};
}

// Takes the two EXIF dates alone; PhotoBytes handles the XMP ones. The emptiness tests matter
// because indexing an ExifData creates the key, so an empty date would otherwise leave an empty
// tag behind instead of none.
Exiv2::ExifData ExifOf(const CPhotoDates& dates) {
    Exiv2::ExifData exif;
    if (!dates.strOriginal.empty()) {
        exif["Exif.Photo.DateTimeOriginal"] = dates.strOriginal;
    }
    if (!dates.strDigitized.empty()) {
        exif["Exif.Photo.DateTimeDigitized"] = dates.strDigitized;
    }
    return exif;
}

std::string TiffOf(const Exiv2::ExifData& exif) {
    Exiv2::ExifData withImage = exif;
    // A TIFF needs a first IFD even when it holds no picture.
    withImage["Exif.Image.ImageWidth"] = std::uint16_t{1};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, withImage);
    return {blob.begin(), blob.end()};
}

// CRC-32 as PNG defines it, one bit at a time: start from all ones, shift right, invert at the
// end. The mask 0u - (nCrc & 1u) is all ones when the low bit is set and zero when not, so it
// replaces a branch. The cast to unsigned char keeps a byte such as 0x89 from being sign-extended
// into the upper bits. For the text "IEND" the result is 0xae426082.
std::uint32_t Crc32(const std::string& str) {
    std::uint32_t nCrc = 0xffffffffu;
    for (const char c : str) {
        nCrc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) {
            nCrc = (nCrc >> 1) ^ (0xedb88320u & (0u - (nCrc & 1u)));
        }
    }
    return ~nCrc;
}

#ifndef _WIN32
// An RGB PNG of one colour, its pixels in stored (uncompressed) deflate blocks.
std::string PlainPng(int nSide, const std::string& strExif) {
    std::string strRaw;
    for (int y = 0; y < nSide; ++y) {
        // Each row starts with filter type 0 (none), so a row takes 1 + 3 * nSide bytes. A side of
        // 64 gives 64 * 193 = 12352 bytes, which fit one stored block; from a side of 148 (65860
        // bytes) ZlibStored needs two.
        strRaw += '\0';
        for (int x = 0; x < nSide; ++x) {
            strRaw += "\x80\x40\x20";
        }
    }
    const std::string strZ = ZlibStored(strRaw);
    std::string strHeader;
    Be32(strHeader, static_cast<std::uint32_t>(nSide));
    Be32(strHeader, static_cast<std::uint32_t>(nSide));
    // Eight bits per sample, colour type 2 (RGB), then zeros for compression, filter and
    // interlace. The explicit length is needed because the text holds zero bytes; with the two
    // sides it makes the 13 bytes of an IHDR.
    strHeader += std::string("\x08\x02\x00\x00\x00", 5);
    return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", strHeader) + PngChunk("eXIf", strExif) + PngChunk("IDAT", strZ) +
           PngChunk("IEND", "");
}
#endif

}  // namespace

// The length field counts the data alone, while the CRC covers the type and the data, which is why
// those two are joined first. A chunk is 12 bytes longer than its data. pszType must have at least
// four characters, as four are copied.
std::string PngChunk(const char* pszType, const std::string& strData) {
    std::string str;
    Be32(str, static_cast<std::uint32_t>(strData.size()));
    const std::string strTyped = std::string(pszType, 4) + strData;
    str += strTyped;
    Be32(str, Crc32(strTyped));
    return str;
}

std::string ZlibStored(const std::string& strBytes) {
    std::string strZ = "\x78\x01";
    // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465.
    // The test for nAt == 0 lets empty input through once: a stream needs a final block even when
    // that block is empty.
    for (std::size_t nAt = 0; nAt < strBytes.size() || nAt == 0; nAt += 65535) {
        const std::size_t nLen = std::min<std::size_t>(65535, strBytes.size() - nAt);
        // The low bit marks the last block and the next two, left at 0, mean stored. The length
        // follows, low byte first, then its complement, which a reader checks against it.
        strZ += static_cast<char>(nAt + nLen >= strBytes.size() ? 1 : 0);
        strZ += static_cast<char>(nLen & 0xff);
        strZ += static_cast<char>(nLen >> 8);
        strZ += static_cast<char>(~nLen & 0xff);
        strZ += static_cast<char>((~nLen >> 8) & 0xff);
        strZ += strBytes.substr(nAt, nLen);
    }
    // Adler-32 over the uncompressed bytes, both sums taken modulo 65521. For the single byte "a"
    // (97) both end at 98, giving 0x00620062. Unlike the block lengths, it is stored with the high
    // byte first.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char c : strBytes) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    Be32(strZ, (b << 16) | a);
    return strZ;
}

// A format exiv2 can start from nothing is created; the others are opened from bytes in memory.
// Each EPhoto value has a case that sets image, and the code after the switch relies on that.
std::string PhotoBytes(EPhoto format, const CPhotoDates& dates) {
    Exiv2::Image::AutoPtr image;
    std::string strTiff;  // exiv2 reads it in place until it writes: it must outlive the image
    switch (format) {
        case EPhoto::Jpeg:
            image = Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg);
            break;
        case EPhoto::Png:
            image = Exiv2::ImageFactory::create(Exiv2::ImageType::png);
            break;
        case EPhoto::WebP:
            image = Exiv2::ImageFactory::open(kWebP, static_cast<long>(sizeof kWebP));
            break;
        case EPhoto::Tiff: {
            strTiff = TiffOf(ExifOf(dates));
            image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(strTiff.data()),
                                              static_cast<long>(strTiff.size()));
            break;
        }
    }
    // Reading replaces the metadata the image object holds, so it must come before the setters.
    // Done after them, it would discard the dates.
    image->readMetadata();
    // The TIFF got its EXIF dates from TiffOf already. Setting them again from ExifOf would
    // replace that data with a set that lacks ImageWidth.
    if (format != EPhoto::Tiff) {
        image->setExifData(ExifOf(dates));
    }
    Exiv2::XmpData xmp;
    if (!dates.strPsCreated.empty()) {
        xmp["Xmp.photoshop.DateCreated"] = dates.strPsCreated;
    }
    if (!dates.strXmpCreate.empty()) {
        xmp["Xmp.xmp.CreateDate"] = dates.strXmpCreate;
    }
    image->setXmpData(xmp);
    image->writeMetadata();
    return Bytes(image->io());
}

// Walks the segments from offset 2, past the start marker. A segment's length counts its own two
// bytes but not the two of the marker, so the next one lies at nAt + 2 + nLength: a segment at 2
// with length 256 ends at 260. The walk stops at marker 0xda, where the scan begins and picture
// data follows instead of a chain of segments. An offset of 0 can stand for "none" because a found
// end lies past 2.
std::size_t JpegSegmentEnd(const std::string& strJpeg, const std::string& strSignature) {
    for (std::size_t nAt = 2; nAt + 4 <= strJpeg.size() && static_cast<unsigned char>(strJpeg[nAt + 1]) != 0xda;) {
        const std::size_t nLength = (std::size_t{static_cast<unsigned char>(strJpeg[nAt + 2])} << 8) |
                                    static_cast<unsigned char>(strJpeg[nAt + 3]);
        if (strJpeg.compare(nAt + 4, strSignature.size(), strSignature) == 0) {
            return nAt + 2 + nLength;
        }
        nAt += 2 + nLength;
    }
    return 0;
}

// The case of the letters in "prVt" says that the chunk is ancillary and private, so a PNG reader
// that does not know it may skip it. Everything behind the header moves by nBytes + 12.
std::string PngWithLeadingChunk(const std::string& strPng, std::size_t nBytes) {
    return PngWithChunksAfterHeader(strPng, PngChunk("prVt", std::string(nBytes, 'p')));
}

std::string PngWithChunksAfterHeader(const std::string& strPng, const std::string& strChunks) {
    // The header chunk is 13 bytes of data and 12 of framing. The 33 bytes are taken as given, so
    // strPng must be a PNG that begins with its IHDR.
    const std::size_t nAfterHeader = 8 + 25;  // signature, IHDR
    return strPng.substr(0, nAfterHeader) + strChunks + strPng.substr(nAfterHeader);
}

// Steps from chunk to chunk, 12 + nLength at a time; the IHDR at 8 leads to 33. The first XMP
// chunk that contains strFind has its first occurrence replaced, and the walk ends there. When
// nothing matches, the PNG comes back unchanged, so a caller that depends on the change has to
// compare.
std::string PngWithXmpChanged(const std::string& strPng, const std::string& strFind, const std::string& strReplace) {
    for (std::size_t nAt = 8; nAt + 12 <= strPng.size();) {
        const std::size_t nLength = (std::size_t{static_cast<unsigned char>(strPng[nAt])} << 24) |
                                    (std::size_t{static_cast<unsigned char>(strPng[nAt + 1])} << 16) |
                                    (std::size_t{static_cast<unsigned char>(strPng[nAt + 2])} << 8) |
                                    static_cast<unsigned char>(strPng[nAt + 3]);
        std::string strData = strPng.substr(nAt + 8, nLength);
        const std::size_t nFound = strData.find(strFind);
        if (strPng.compare(nAt + 4, 4, "iTXt") == 0 && strData.rfind("XML:com.adobe.xmp", 0) == 0 &&
            nFound != std::string::npos) {
            strData.replace(nFound, strFind.size(), strReplace);
            // The tail is cut by the old nLength, because it is taken from the old file; PngChunk
            // works out the new length and CRC.
            return strPng.substr(0, nAt) + PngChunk("iTXt", strData) + strPng.substr(nAt + 12 + nLength);
        }
        nAt += 12 + nLength;
    }
    return strPng;
}

std::string RafBytes(const std::string& strOriginal) {
    const std::string strTiff = TiffOf(ExifOf({strOriginal, "", "", ""}));
    std::string strApp1 = "Exif" + std::string(2, '\0') + strTiff;
    std::string strJpeg = "\xff\xd8\xff\xe1";
    // The segment length includes its own two bytes, hence the + 2: a payload of 100 is written as
    // 00 66.
    strJpeg += static_cast<char>((strApp1.size() + 2) >> 8);
    strJpeg += static_cast<char>((strApp1.size() + 2) & 0xff);
    strJpeg += strApp1 + "\xff\xd9";
    // The header: the mark, the preview's place and length at 84, no TIFF (offset 0) at 100.
    std::string strHeader = "FUJIFILMCCD-RAW 0201" + std::string(88, '\0');
    std::string strPlace;
    Be32(strPlace, static_cast<std::uint32_t>(strHeader.size()));
    Be32(strPlace, static_cast<std::uint32_t>(strJpeg.size()));
    strHeader.replace(84, 8, strPlace);
    return strHeader + strJpeg;
}

// The first directory sits at 8 and, with its EXIF pointer, runs to offset 50, so nExifAt and
// nXmpAt must lie beyond that. The EXIF directory and its text take 38 bytes from nExifAt, and the
// packet must not overlap them, since it is written last.
std::string TiffWithFarExif(const std::string& strOriginal, std::size_t nExifAt, const std::string& strXmpCreated,
                            std::size_t nXmpAt) {
    Exiv2::XmpData xmp;
    xmp["Xmp.photoshop.DateCreated"] = strXmpCreated;
    std::string strPacket;
    Exiv2::XmpParser::encode(strPacket, xmp);
    std::string strFile(std::max(nExifAt + 64, nXmpAt + strPacket.size()), '\0');
    const auto Put = [&strFile](std::size_t nAt, std::uint32_t n, int nBytes) {
        for (int i = 0; i < nBytes; ++i) {
            strFile[nAt + static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
        }
    };
    const auto Entry = [&Put](std::size_t nAt, std::uint16_t nTag, std::uint16_t nType, std::uint32_t nCount,
                              std::uint32_t nValue) {
        Put(nAt, nTag, 2);
        Put(nAt + 2, nType, 2);
        Put(nAt + 4, nCount, 4);
        Put(nAt + 8, nValue, 4);
    };
    strFile.replace(0, 4, "II*\0", 4);
    Put(4, 8, 4);
    const std::uint16_t nEntries = strOriginal.empty() ? 2 : 3;
    Put(8, nEntries, 2);
    // The entries are 12 bytes each, from offset 10, in rising order of tag as TIFF asks. With
    // three of them the link to the next directory falls at 8 + 2 + 36 = 46.
    Entry(10, 0x0100, 3, 1, 1);  // ImageWidth
    Entry(22, 0x02bc, 1, static_cast<std::uint32_t>(strPacket.size()), static_cast<std::uint32_t>(nXmpAt));
    if (!strOriginal.empty()) {
        Entry(34, 0x8769, 4, 1, static_cast<std::uint32_t>(nExifAt));
        Put(8 + 2 + nEntries * 12u, 0, 4);  // no next directory
        Put(nExifAt, 1, 2);
        // The text lies right behind this directory: 2 bytes of count, 12 of entry and 4 of link
        // make 18. Its count of 20 is the 19 characters of a date such as "2021:05:06 07:08:09"
        // and a closing zero, left over from the zero fill.
        Entry(nExifAt + 2, 0x9003, 2, 20, static_cast<std::uint32_t>(nExifAt + 18));
        Put(nExifAt + 14, 0, 4);
        strFile.replace(nExifAt + 18, 19, strOriginal.substr(0, 19));
    }
    strFile.replace(nXmpAt, strPacket.size(), strPacket);
    return strFile;
}

std::string HeifExifItem(const std::string& strOriginal) {
    std::string str;
    Be32(str, 6);
    return str + std::string("Exif\0\0", 6) + TiffOf(ExifOf({strOriginal, "", "", ""}));
}

std::string BigTiffBytes(const std::string& strOriginal, const std::string& strXmpCreated, bool bLittle) {
    std::string strPacket;
    if (!strXmpCreated.empty()) {
        Exiv2::XmpData xmp;
        xmp["Xmp.photoshop.DateCreated"] = strXmpCreated;
        Exiv2::XmpParser::encode(strPacket, xmp);
    }
    // Writes n in nBytes bytes in the file's byte order: 43 in two bytes is 2b 00 for "II" and 00
    // 2b for "MM".
    const auto Number = [bLittle](std::uint64_t n, int nBytes) {
        std::string str(static_cast<std::size_t>(nBytes), '\0');
        for (int i = 0; i < nBytes; ++i) {
            str[static_cast<std::size_t>(bLittle ? i : nBytes - 1 - i)] = static_cast<char>((n >> (8 * i)) & 0xff);
        }
        return str;
    };
    const auto Entry = [&Number](std::uint16_t nTag, std::uint16_t nType, std::uint64_t nCount, std::uint64_t nValue) {
        return Number(nTag, 2) + Number(nType, 2) + Number(nCount, 8) + Number(nValue, 8);
    };
    // The first directory at 16: ImageWidth, the XMP packet, the EXIF pointer; then the EXIF
    // directory, the date text and the packet.
    const std::uint64_t nEntries = 1 + (strPacket.empty() ? 0 : 1) + (strOriginal.empty() ? 0 : 1);
    // Offsets are fixed before anything is written, so these sums must match the order of the
    // appends below. A directory is an 8-byte count, 20 bytes an entry and an 8-byte link. With
    // three entries the EXIF directory is at 92, its text at 128 and the packet at 148.
    const std::uint64_t nExifAt = 16 + 8 + nEntries * 20 + 8;
    const std::uint64_t nTextAt = nExifAt + 8 + 20 + 8;
    const std::uint64_t nPacketAt = nTextAt + 20;
    std::string strFile = (bLittle ? std::string("II") : std::string("MM")) + Number(43, 2) + Number(8, 2) +
                          Number(0, 2) + Number(16, 8) + Number(nEntries, 8) + Entry(0x0100, 3, 1, 1);
    if (!strPacket.empty()) {
        strFile += Entry(0x02bc, 1, strPacket.size(), nPacketAt);
    }
    if (!strOriginal.empty()) {
        strFile += Entry(0x8769, 4, 1, nExifAt);
    }
    // The EXIF directory and its text are written even when strOriginal is empty and no entry
    // points at them; nPacketAt counts on their 56 bytes.
    strFile += Number(0, 8) + Number(1, 8) + Entry(0x9003, 2, 20, nTextAt) + Number(0, 8);
    strFile += (strOriginal + std::string(20, '\0')).substr(0, 20) + strPacket;
    return strFile;
}

// Keeping just the digits drops the colons, which Windows does not allow in file names. A side of
// 64 and "2021:05:06 07:08:09" give still-64-20210506070809.heic. The maker of the stills and
// HeifBytes must agree on this name.
std::string HeifStillName(int nSide, bool bAvif, const std::string& strOriginal) {
    std::string strDigits;
    std::copy_if(strOriginal.begin(), strOriginal.end(), std::back_inserter(strDigits),
                 [](char c) { return c >= '0' && c <= '9'; });
    return "still-" + std::to_string(nSide) + "-" + strDigits + (bAvif ? ".avif" : ".heic");
}

#ifdef _WIN32
std::string HeifBytes(int nSide, bool bAvif, const std::string& strOriginal, std::string& strWhyNot) {
    // heif-enc is a Linux program: the stills come from the Linux side (kelvaro_make_media).
    const char* pszFolder = std::getenv("KELVARO_LINUX_MEDIA");
#ifdef KELVARO_LINUX_MEDIA
    // The environment variable wins over the folder built in at compile time.
    if (pszFolder == nullptr) {
        pszFolder = KELVARO_LINUX_MEDIA;  // where this build's CTest has the Linux side make them
    }
#endif
    if (pszFolder == nullptr) {
        strWhyNot = "HEIC and AVIF stills are made by heif-enc on Linux; KELVARO_LINUX_MEDIA names none";
        return {};
    }
    const std::string strFolder = std::string(pszFolder) + "\\";
    std::string strBytes = ReadFile(strFolder + HeifStillName(nSide, bAvif, strOriginal));
    // An empty result counts as a missing still. The reason is taken from why.txt in the same
    // folder, or made up from the file name when that is empty too.
    if (strBytes.empty()) {
        strWhyNot = ReadFile(strFolder + "why.txt");
        if (strWhyNot.empty()) {
            strWhyNot = HeifStillName(nSide, bAvif, strOriginal) + " was not made on the Linux side";
        }
    }
    return strBytes;
}
#else
std::string HeifBytes(int nSide, bool bAvif, const std::string& strOriginal, std::string& strWhyNot) {
    CTempTree tree;
    Exiv2::ExifData exif;
    exif["Exif.Photo.DateTimeOriginal"] = strOriginal;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    const std::string strPng = tree.MakeFile("in.png", PlainPng(nSide, std::string(blob.begin(), blob.end())), 0);
    const std::string strOut = tree.Path(bAvif ? "out.avif" : "out.heic");
    std::vector<std::string> args{"/usr/bin/heif-enc", "-q", "50", strPng, "-o", strOut};
    if (bAvif) {
        // Goes in behind the program's path, which has to stay the first argument. It asks
        // heif-enc for AVIF.
        args.insert(args.begin() + 1, "-A");
    }
    // Checked before running, so that a missing program gets a message of its own, apart from a
    // failed conversion.
    if (::access("/usr/bin/heif-enc", X_OK) != 0) {
        strWhyNot = "heif-enc is not installed (Debian: libheif-examples)";
        return {};
    }
    const CCommandResult result = RunCommand(args);
    if (result.nExit != 0) {
        strWhyNot = "heif-enc failed (" + std::to_string(result.nExit) + "): " + result.strErr;
        return {};
    }
    return ReadFile(strOut);
}
#endif

}  // namespace kelvaro::test
