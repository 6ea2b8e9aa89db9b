/*
 * Assembles movie and HEIC files as byte strings from the inside out: a builder makes its body
 * first and hands it to Box, which derives the size field from it. Numbers go through Be32 and
 * Be64, since these formats store them big-endian. HeicBytes needs one step more, because its
 * location table holds file offsets that depend on the size of all that precedes the media data.
 * The functions share no state.
 */
#include "support/MovieFixtures.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kelvaro::test {

// For a 16-bit field callers take Be32(n).substr(2), the low two bytes: 5 gives 00 05, and a
// number above 65535 loses its upper half.
std::string Be32(std::uint32_t n) {
    std::string str;
    for (int nShift = 24; nShift >= 0; nShift -= 8) {
        str += static_cast<char>((n >> nShift) & 0xff);
    }
    return str;
}

std::string Be64(std::uint64_t n) {
    return Be32(static_cast<std::uint32_t>(n >> 32)) + Be32(static_cast<std::uint32_t>(n));
}

// The size counts the header too, so a 100-byte body gives 108. In the large form a size of 1
// announces a 64-bit size behind the type; the header is then 16 bytes and the same body gives
// 116.
std::string Box(const char* pszType, const std::string& strBody, bool bLarge) {
    if (bLarge) {
        return Be32(1) + std::string(pszType, 4) + Be64(16 + strBody.size()) + strBody;
    }
    return Be32(static_cast<std::uint32_t>(8 + strBody.size())) + std::string(pszType, 4) + strBody;
}

std::string FileType(const char* pszBrand) {
    return Box("ftyp", std::string(pszBrand, 4) + Be32(0) + std::string(pszBrand, 4) + "mp41");
}

std::string MovieHeader(std::int64_t nCreated, int nVersion) {
    // Movie times count seconds from 1904, which is 2082844800 before 1970. An nCreated of 0 stays
    // 0, the usual mark for no date. Outside version 1 the sum is cut to 32 bits, so it wraps from
    // an nCreated of 2212122496 up.
    const std::uint64_t nSince1904 = nCreated == 0 ? 0 : static_cast<std::uint64_t>(nCreated + 2082844800);
    std::string strHeader = std::string(1, static_cast<char>(nVersion)) + std::string(3, '\0');
    if (nVersion == 1) {
        strHeader += Be64(nSince1904) + Be64(nSince1904) + Be32(1000) + Be64(0);  // created, modified, scale, duration
    } else {
        strHeader += Be32(static_cast<std::uint32_t>(nSince1904)) + Be32(static_cast<std::uint32_t>(nSince1904)) +
                     Be32(1000) + Be32(0);
    }
    strHeader += Be32(0x00010000) + std::string("\x01\x00", 2) + std::string(10, '\0');  // rate, volume, reserved
    for (const std::uint32_t n : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) {
        strHeader += Be32(n);  // the identity matrix
    }
    strHeader += std::string(24, '\0') + Be32(2);  // preview, poster, selection, current times; next track
    return Box("mvhd", strHeader);
}

// With bFullBox the meta box opens with four bytes of version and flags, as in ISO files; without
// it the child boxes start at once, as in QuickTime.
std::string AppleCreationDate(const std::string& strValue, bool bFullBox) {
    const std::string strHandler = Box("hdlr", std::string(8, '\0') + "mdta" + std::string(12, '\0') + '\0');
    const std::string strMake = "com.apple.quicktime.make";
    const std::string strCreation = "com.apple.quicktime.creationdate";
    const std::string strKeys =
        Box("keys", std::string(4, '\0') + Be32(2) + Be32(static_cast<std::uint32_t>(8 + strMake.size())) + "mdta" +
                        strMake + Be32(static_cast<std::uint32_t>(8 + strCreation.size())) + "mdta" + strCreation);
    // An item's type field is a number, the 1-based place of its name in keys. The date is named
    // second, so its value goes under 2. The data box leads with 1 (UTF-8 text) and a locale of 0.
    const auto Item = [](std::uint32_t nKey, const std::string& strText) {
        const std::string strData = Box("data", Be32(1) + Be32(0) + strText);
        return Be32(static_cast<std::uint32_t>(8 + strData.size())) + Be32(nKey) + strData;
    };
    const std::string strList = Box("ilst", Item(1, "Apple") + Item(2, strValue));
    return Box("meta", (bFullBox ? std::string(4, '\0') : std::string()) + strHandler + strKeys + strList);
}

// The track and media headers have their full version 0 length but hold zeros, so their times read
// as unset and the handler type is what sets one track apart from another.
std::string Track(const char* pszHandler) {
    const std::string strTrackHeader = Box("tkhd", std::string(4, '\0') + std::string(80, '\0'));
    const std::string strMediaHeader = Box("mdhd", std::string(4, '\0') + std::string(20, '\0'));
    const std::string strHandler =
        Box("hdlr", std::string(8, '\0') + std::string(pszHandler, 4) + std::string(13, '\0'));
    return Box("trak", strTrackHeader + Box("mdia", strMediaHeader + strHandler + Box("minf", "")));
}

// nClaimed goes into the size field whatever the real length is, so the two can disagree. The 24
// bytes written first are not cut: an nBytes of 10 still gives 24.
std::string IccProfile(std::size_t nBytes, std::uint32_t nClaimed) {
    std::string str = Be32(nClaimed) + "appl" + std::string(4, '\x04') + "mntrRGB XYZ ";
    str.resize(std::max<std::size_t>(nBytes, str.size()), '\0');
    return str;
}

std::string HeicBytes(const CHeicLayout& layout) {
    const bool bWideIds = layout.nLocationVersion == 2;
    const std::size_t nNumber = layout.bLargeOffsets ? 8 : 4;
    const auto Number = [nNumber](std::uint64_t n) {
        return nNumber == 8 ? Be64(n) : Be32(static_cast<std::uint32_t>(n));
    };
    const auto Id = [bWideIds](std::uint32_t n) { return bWideIds ? Be32(n) : Be32(n).substr(2); };
    const auto Entry = [](std::uint32_t nId, const char* pszType) {
        return Box("infe", std::string("\x02\0\0\0", 4) + Be32(nId).substr(2) + std::string(2, '\0') +
                               std::string(pszType, 4) + std::string(1, '\0'));
    };
    // Item 1 is the picture and the fillers come next: with three of them they are 2 to 4 and the
    // EXIF item is 5. The fillers get no entry in the location box.
    const std::uint32_t nExifId = 2 + static_cast<std::uint32_t>(layout.nEntriesBeforeExif);
    std::string strEntries = Entry(1, "hvc1");
    for (int i = 0; i < layout.nEntriesBeforeExif; ++i) {
        strEntries += Entry(2 + static_cast<std::uint32_t>(i), "mime");
    }
    strEntries += Entry(nExifId, "Exif");
    const std::string strInfo =
        Box("iinf", std::string(4, '\0') +
                        Be32(static_cast<std::uint32_t>(1 + layout.nEntriesBeforeExif + 1)).substr(2) + strEntries);
    // The order matters, as the association box refers to properties by 1-based place: hvcC is 1,
    // ispe 2 and the colour profile, where there is one, 3. The high bit in 0x81 and 0x83 marks a
    // property as essential.
    std::string strProperties =
        Box("hvcC", std::string(23, '\0')) + Box("ispe", std::string(4, '\0') + Be32(64) + Be32(64));
    if (!layout.strProfile.empty()) {
        strProperties += Box("colr", "prof" + layout.strProfile);
    }
    const std::string strAssociations =
        Box("ipma", std::string(4, '\0') + Be32(1) + Be32(1).substr(2) + "\x03\x81\x02\x83");
    const std::string strItemProperties = Box("iprp", Box("ipco", strProperties) + strAssociations);
    const std::string strPicture(200, 'h');
    // The item data box (where the EXIF item lies there) and the location box, whose offsets
    // depend on where mdat starts: built once with zeros to know the sizes, then again.
    const std::string strItemData = layout.bExifInItemData ? Box("idat", layout.strExifItem) : std::string();
    const auto Location = [&](std::uint64_t nMediaData) {
        const std::uint64_t nPictureAt = nMediaData + 8;
        // Offsets into the item data box count from the start of its contents, hence 0; otherwise
        // the item follows the picture in mdat.
        const std::uint64_t nExifAt = layout.bExifInItemData ? 0 : nPictureAt + strPicture.size();
        std::string str(1, static_cast<char>(layout.nLocationVersion));
        str += std::string(3, '\0');
        // One half-byte each for the width of offsets and of lengths: 0x44 or 0x88.
        str += static_cast<char>(nNumber << 4 | nNumber);
        str += '\0';  // no base offset, no index
        str += layout.nLocationVersion == 2 ? Be32(2) : Be32(2).substr(2);
        const auto Item = [&](std::uint32_t nId, int nMethod,
                              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& extents) {
            std::string strItem = Id(nId);
            if (layout.nLocationVersion > 0) {
                strItem += Be32(static_cast<std::uint32_t>(nMethod)).substr(2);
            }
            strItem += std::string(2, '\0') + Be32(static_cast<std::uint32_t>(extents.size())).substr(2);
            for (const auto& [nAt, nLength] : extents) {
                strItem += Number(nAt) + Number(nLength);
            }
            return strItem;
        };
        std::vector<std::pair<std::uint64_t, std::uint64_t>> exifExtents;
        // The last extent takes the remainder: 100 bytes in three parts are 33, 33 and 34, at 0,
        // 33 and 66. nExifExtents must be at least 1, as it divides.
        const std::uint64_t nPart = layout.strExifItem.size() / static_cast<std::uint64_t>(layout.nExifExtents);
        for (int i = 0; i < layout.nExifExtents; ++i) {
            const std::uint64_t nFrom = nPart * static_cast<std::uint64_t>(i);
            exifExtents.emplace_back(nExifAt + nFrom,
                                     i + 1 == layout.nExifExtents ? layout.strExifItem.size() - nFrom : nPart);
        }
        str +=
            Item(1, 0, {{nPictureAt, strPicture.size()}}) + Item(nExifId, layout.bExifInItemData ? 1 : 0, exifExtents);
        return Box("iloc", str);
    };
    const std::string strType = Box("ftyp", std::string("heic") + Be32(0) + "mif1heic");
    const auto Meta = [&](std::uint64_t nMediaData) {
        return Box("meta",
                   std::string(4, '\0') +
                       Box("hdlr", std::string(8, '\0') + "pict" + std::string(12, '\0') + std::string(1, '\0')) +
                       Box("pitm", std::string(4, '\0') + Be32(1).substr(2)) + strInfo + strItemProperties +
                       strItemData + Location(nMediaData));
    };
    // The trial with 0 has the final size because the offsets have a fixed width. If ftyp is 24
    // bytes and meta 500, mdat starts at 524 and the picture at 532, past the 8-byte header.
    const std::uint64_t nMediaData = strType.size() + Meta(0).size();
    return strType + Meta(nMediaData) +
           Box("mdat", strPicture + (layout.bExifInItemData ? std::string() : layout.strExifItem));
}

std::string MovieBytes(const char* pszBrand, std::int64_t nCreated) {
    return FileType(pszBrand) + Box("moov", MovieHeader(nCreated));
}

}  // namespace kelvaro::test
