#pragma once

#include <cstdint>
#include <string>

namespace kelvaro::test {

// Boxes of ISO base media and QuickTime files, built by hand (no library makes them).

// A 32-bit big-endian number, and a 64-bit one.
std::string Be32(std::uint32_t n);
std::string Be64(std::uint64_t n);

// A box with a 32-bit size; with a 64-bit size (size field 1) where bLarge.
std::string Box(const char* pszType, const std::string& strBody, bool bLarge = false);

// A file-type box with this major brand ("isom", "qt  ", "heic", "crx ", ...).
std::string FileType(const char* pszBrand);

// A movie header box: created at nCreated (seconds since 1970 UTC; 0 writes "not set"), with
// 32-bit times (version 0) or 64-bit ones (version 1).
std::string MovieHeader(std::int64_t nCreated, int nVersion = 0);

// Apple's keyed metadata: a meta box with an "mdta" handler, a keys box naming
// "com.apple.quicktime.creationdate" (after another key) and its value in ilst. bFullBox: with
// version and flags in front, as MP4 files write it.
std::string AppleCreationDate(const std::string& strValue, bool bFullBox = false);

// A track whose media handler is of that type ("vide", "soun", "meta", ...): trak holding a track
// header and mdia, which holds a media header and the handler, in the order cameras write them.
std::string Track(const char* pszHandler);

// A HEIC still made by hand in the layout a phone writes (an iPhone's: ftyp "heic"; meta with
// hdlr "pict", pitm, iinf, iprp holding the colour profile in colr, iloc; then mdat with the
// picture's bytes and the EXIF item), or variants of it.
struct CHeicLayout {
    std::string strExifItem;       // the EXIF item as stored: a 4-byte offset, "Exif\0\0", the TIFF
    std::string strProfile;        // the ICC profile of colr (type "prof"); empty: no colr box
    int nLocationVersion = 1;      // of iloc: 0, 1 or 2 (32-bit item IDs)
    bool bLargeOffsets = false;    // iloc's offsets and lengths of 8 bytes rather than 4
    bool bExifInItemData = false;  // the EXIF item in meta/idat (construction method 1)
    int nExifExtents = 1;          // the EXIF item split into this many extents
    int nEntriesBeforeExif = 0;    // further item entries listed before the EXIF item's
};
std::string HeicBytes(const CHeicLayout& layout);

// An ICC profile of nBytes whose header claims nClaimed bytes.
std::string IccProfile(std::size_t nBytes, std::uint32_t nClaimed);

// A minimal movie: a file-type box with the brand and a movie box whose header holds the
// creation time (seconds since 1970 UTC; 0 writes "not set").
std::string MovieBytes(const char* pszBrand, std::int64_t nCreated);

}  // namespace kelvaro::test
