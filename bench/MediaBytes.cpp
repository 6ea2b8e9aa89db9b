/*
 * Builds small but well-formed TIFF, JPEG and movie files as byte strings, bottom up: the integer
 * helpers fix the byte order, Entry and Box wrap them into records, and the public functions join
 * the records and pad with filler. The JPEG carries a whole TIFF as its EXIF data, so both share
 * one date layout. Offsets and lengths are computed before the bytes they describe are appended,
 * so a change in layout must be made in both places.
 */
#include "MediaBytes.h"

namespace kelvaro::bench {
namespace {

std::string Le16(unsigned n) {
    return {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff)};
}
std::string Le32(std::uint32_t n) {
    return Le16(n & 0xffff) + Le16(n >> 16);
}
std::string Be32(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 8) & 0xff),
            static_cast<char>(n & 0xff)};
}
std::string Entry(unsigned nTag, unsigned nType, std::uint32_t nCount, std::uint32_t nValue) {
    return Le16(nTag) + Le16(nType) + Le32(nCount) + Le32(nValue);
}

}  // namespace

std::string TiffBytes(const std::string& strDate, std::size_t nExtra) {
    // Offsets count from the start of the TIFF: 8 header bytes, then a directory of a 2-byte
    // count, 12 bytes per entry and a 4-byte next-directory link. That puts the EXIF directory at
    // 62, the dates at 92 and the data at 132. The 40 bytes are two dates of 19 characters and a
    // NUL, so strDate must be exactly 19 long.
    const std::uint32_t nExif = 8 + 2 + 4 * 12 + 4;
    const std::uint32_t nDates = nExif + 2 + 2 * 12 + 4;
    const std::uint32_t nData = nDates + 40;
    std::string str = "II*" + std::string(1, '\0') + Le32(8);
    str += Le16(4) + Entry(0x0100, 4, 1, 4000) + Entry(0x0111, 4, 1, nData) +
           Entry(0x0117, 4, 1, static_cast<std::uint32_t>(nExtra)) + Entry(0x8769, 4, 1, nExif) + Le32(0);
    str += Le16(2) + Entry(0x9003, 2, 20, nDates) + Entry(0x9004, 2, 20, nDates + 20) + Le32(0);
    str += strDate + '\0' + strDate + '\0';
    return str + std::string(nExtra, '\x5a');
}

std::string JpegBytes(const std::string& strDate, std::size_t nSize) {
    const bool bCamera = nSize >= 1024 * 1024;
    const std::string strExif = "Exif" + std::string(2, '\0') + TiffBytes(strDate, bCamera ? 24000 : 0);
    const std::string strXmp = "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') +
                               "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + std::string(bCamera ? 3000 : 0, ' ') +
                               "</x:xmpmeta>";
    std::string str = "\xff\xd8";
    for (const std::string* pSegment : {&strExif, &strXmp}) {
        // The big-endian length counts its own two bytes but not the marker. With the 24000-byte
        // thumbnail the EXIF segment has 24138 bytes, so 24140 is written as 5e 4c.
        str += "\xff\xe1" + std::string(1, static_cast<char>((pSegment->size() + 2) >> 8)) +
               std::string(1, static_cast<char>((pSegment->size() + 2) & 0xff)) + *pSegment;
    }
    str += "\xff\xda" + std::string(1, '\0') + "\x0c" + std::string(10, '\0');
    // The 2 leaves room for the end marker, so the file has exactly nSize bytes unless the headers
    // alone are already longer. The filler holds no 0xff, which would read as the start of a
    // marker.
    if (str.size() + 2 < nSize) {
        str += std::string(nSize - str.size() - 2, '\x5a');
    }
    return str + "\xff\xd9";
}

namespace {

// The size field includes its own 8-byte header: the 100-byte mvhd body gives 108.
std::string Box(const char* pszType, const std::string& strBody) {
    return Be32(static_cast<std::uint32_t>(8 + strBody.size())) + pszType + strBody;
}

}  // namespace

std::string MovieBytes(std::uint32_t nCreated, std::size_t nSize) {
    // Movie times count from 1904, 2082844800 seconds before 1970.
    const std::uint32_t nSince1904 = nCreated + 2082844800u;
    const std::string strHeader =
        std::string(4, '\0') + Be32(nSince1904) + Be32(nSince1904) + Be32(1000) + Be32(60000) + std::string(80, '\0');
    // A track with sample tables of a few kilobytes, as a minute of video has.
    const std::string strTrack = Box("trak", Box("mdia", Box("minf", Box("stbl", std::string(6000, '\x11')))));
    const std::string strMovie = Box("moov", Box("mvhd", strHeader) + strTrack + strTrack);
    const std::string strType = Box("ftyp", "isom" + Be32(0) + "isommp41");
    // nMedia includes the 8-byte mdat header, so 8 means an empty box, used when nSize leaves no
    // room for media.
    const std::size_t nMedia =
        nSize > strType.size() + strMovie.size() + 8 ? nSize - strType.size() - strMovie.size() : 8;
    return strType + Be32(static_cast<std::uint32_t>(nMedia)) + "mdat" + std::string(nMedia - 8, '\x5a') + strMovie;
}

}  // namespace kelvaro::bench
