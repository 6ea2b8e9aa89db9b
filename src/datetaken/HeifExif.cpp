#include "datetaken/HeifExif.h"

#include <algorithm>
#include <string>

#include "datetaken/BoxWalker.h"

namespace kelvaro {
namespace {

// The largest item location box read whole (a phone's lists a few dozen items).
constexpr std::uint64_t kMaxLocationBytes = 1024 * 1024;
// How far into the EXIF item the TIFF header is looked for where its offset does not lead to one.
constexpr std::uint64_t kTiffSearchBytes = 64;

// The fields of a box read whole, one after the other, each checked against its end.
class CFields {
public:
    explicit CFields(const std::string& strBytes) : m_str(strBytes) {}

    // A number of n bytes (0, 2, 4 or 8; 0 reads as 0), big-endian.
    bool Number(std::size_t n, std::uint64_t& nValue) {
        if (n > m_str.size() - m_nAt) {
            return false;
        }
        nValue = 0;
        for (std::size_t i = 0; i < n; ++i) {
            nValue = (nValue << 8) | static_cast<unsigned char>(m_str[m_nAt + i]);
        }
        m_nAt += n;
        return true;
    }
    std::size_t Left() const { return m_str.size() - m_nAt; }

private:
    const std::string& m_str;
    std::size_t m_nAt = 0;
};

// The item ID of the first entry of type "Exif" in an item info box.
bool FindExifItem(CBoxWalker& walker, const CBox& iinf, std::uint32_t& nItem) {
    // Version and flags, then an entry count of 2 bytes (version 0) or 4: the entries are boxes,
    // walked as such, whatever the count says.
    unsigned char version[1];
    if (iinf.nEnd - iinf.nBody < 6 || !walker.Bytes(iinf.nBody, 1, version)) {
        return false;
    }
    std::uint64_t nAt = iinf.nBody + 4 + (version[0] == 0 ? 2 : 4);
    for (int nBoxes = 0; nAt < iinf.nEnd && nBoxes < kMaxBoxesPerLevel; ++nBoxes) {
        CBox infe;
        if (!walker.Header(nAt, iinf.nEnd, infe)) {
            return false;
        }
        // Versions 2 and 3 name the item's type: version and flags, the ID (2 or 4 bytes), the
        // protection index (2), the type.
        unsigned char entry[14];
        const auto nEntry = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof entry, infe.nEnd - infe.nBody));
        if (!infe.Is("infe") || nEntry < 12) {
            nAt = infe.nEnd;
            continue;
        }
        if (!walker.Bytes(infe.nBody, nEntry, entry)) {
            return false;
        }
        const bool bWide = entry[0] == 3;
        if ((entry[0] == 2 || (bWide && nEntry == 14)) && std::memcmp(entry + (bWide ? 10 : 8), "Exif", 4) == 0) {
            nItem = bWide ? Be32(entry + 4) : static_cast<std::uint32_t>((entry[4] << 8) | entry[5]);
            return true;
        }
        nAt = infe.nEnd;
    }
    return false;
}

// Where an item's data lies: its one extent, in the file (construction method 0) or in the
// item data box (1). False for an item with no extent, several, data in another file, or a
// layout this does not know.
bool LocateItem(const std::string& strLocation, std::uint32_t nItem, std::uint64_t& nOffset, std::uint64_t& nLength,
                bool& bInItemData) {
    CFields fields(strLocation);
    std::uint64_t nFlags = 0;
    std::uint64_t nSizes = 0;
    std::uint64_t nCount = 0;
    if (!fields.Number(4, nFlags) || !fields.Number(2, nSizes)) {
        return false;
    }
    const auto nVersion = static_cast<unsigned>(nFlags >> 24);
    if (nVersion > 2) {
        return false;
    }
    // Each size is 0, 4 or 8 bytes: offset, length, base offset, and (versions 1, 2) index.
    const auto nOffsetSize = static_cast<std::size_t>((nSizes >> 12) & 0xf);
    const auto nLengthSize = static_cast<std::size_t>((nSizes >> 8) & 0xf);
    const auto nBaseSize = static_cast<std::size_t>((nSizes >> 4) & 0xf);
    const auto nIndexSize = nVersion == 0 ? std::size_t{0} : static_cast<std::size_t>(nSizes & 0xf);
    for (const std::size_t n : {nOffsetSize, nLengthSize, nBaseSize, nIndexSize}) {
        if (n != 0 && n != 4 && n != 8) {
            return false;
        }
    }
    if (!fields.Number(nVersion < 2 ? 2 : 4, nCount)) {
        return false;
    }
    // Every item takes some bytes: a count past what the box holds ends where the box does.
    for (std::uint64_t i = 0; i < nCount && fields.Left() > 0; ++i) {
        std::uint64_t nId = 0;
        std::uint64_t nMethod = 0;
        std::uint64_t nReference = 0;
        std::uint64_t nBase = 0;
        std::uint64_t nExtents = 0;
        if (!fields.Number(nVersion < 2 ? 2 : 4, nId) || (nVersion > 0 && !fields.Number(2, nMethod)) ||
            !fields.Number(2, nReference) || !fields.Number(nBaseSize, nBase) || !fields.Number(2, nExtents)) {
            return false;
        }
        std::uint64_t nExtentOffset = 0;
        std::uint64_t nExtentLength = 0;
        for (std::uint64_t e = 0; e < nExtents; ++e) {
            std::uint64_t nIndex = 0;
            if (!fields.Number(nIndexSize, nIndex) || !fields.Number(nOffsetSize, nExtentOffset) ||
                !fields.Number(nLengthSize, nExtentLength)) {
                return false;
            }
        }
        if (nId != nItem) {
            continue;
        }
        nMethod &= 0xf;
        // A length of 0 would mean "all of the file": no EXIF block is that.
        if (nExtents != 1 || nReference != 0 || nMethod > 1 || nExtentLength == 0 ||
            nBase > UINT64_MAX - nExtentOffset) {
            return false;
        }
        nOffset = nBase + nExtentOffset;
        nLength = nExtentLength;
        bInItemData = nMethod == 1;
        return true;
    }
    return false;
}

bool IsTiffHeader(const unsigned char* p) {
    return (p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
           (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42);
}

}  // namespace

bool FindHeifExif(CByteSource& source, std::uint64_t& nTiffAt, std::uint64_t& nTiffLength) {
    CBoxWalker walker(source);
    const std::uint64_t nSize = source.Size();
    int nBoxes = 0;
    CBox meta;
    bool bMeta = false;
    for (std::uint64_t nAt = 0; nAt < nSize && !bMeta; nAt = meta.nEnd) {
        if (++nBoxes > kMaxBoxesPerLevel || !walker.Header(nAt, nSize, meta)) {
            return false;
        }
        bMeta = meta.Is("meta");
    }
    if (!bMeta) {
        return false;
    }
    // meta is a full box: version and flags before its children.
    std::uint32_t nItem = 0;
    bool bItem = false;
    std::string strLocation;
    CBox itemData;
    bool bItemData = false;
    std::uint64_t nAt = meta.nBody + 4;
    for (nBoxes = 0; nAt < meta.nEnd && nBoxes < kMaxBoxesPerLevel; ++nBoxes) {
        CBox box;
        if (!walker.Header(nAt, meta.nEnd, box)) {
            return false;
        }
        if (box.Is("iinf") && !bItem) {
            bItem = FindExifItem(walker, box, nItem);
        } else if (box.Is("iloc") && strLocation.empty()) {
            if (!walker.Body(box, kMaxLocationBytes, strLocation)) {
                return false;
            }
        } else if (box.Is("idat") && !bItemData) {
            itemData = box;
            bItemData = true;
        }
        nAt = box.nEnd;
    }
    std::uint64_t nOffset = 0;
    std::uint64_t nLength = 0;
    bool bInItemData = false;
    if (!bItem || !LocateItem(strLocation, nItem, nOffset, nLength, bInItemData)) {
        return false;
    }
    const std::uint64_t nStart = bInItemData ? (bItemData ? itemData.nBody : nSize) : 0;
    const std::uint64_t nEnd = bInItemData ? (bItemData ? itemData.nEnd : nSize) : nSize;
    if (nOffset > nEnd - nStart || nLength > nEnd - nStart - nOffset || nLength < 4 + 8) {
        return false;
    }
    const std::uint64_t nItemAt = nStart + nOffset;
    // The item starts with the offset of the TIFF header past these four bytes (6: after
    // "Exif\0\0"). Where that leads to none, the header is looked for in the item's first bytes,
    // as exiv2 does.
    unsigned char start[4 + kTiffSearchBytes];
    const auto nStartBytes = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof start, nLength));
    if (!walker.Bytes(nItemAt, nStartBytes, start)) {
        return false;
    }
    std::uint64_t nHeader = 4 + std::uint64_t{Be32(start)};
    unsigned char mark[4];
    if (nHeader > nLength - 8 || !walker.Bytes(nItemAt + nHeader, 4, mark) || !IsTiffHeader(mark)) {
        for (nHeader = 4; nHeader + 4 <= nStartBytes && !IsTiffHeader(start + nHeader); ++nHeader) {
        }
        if (nHeader + 4 > nStartBytes || nHeader > nLength - 8) {
            return false;
        }
    }
    nTiffAt = nItemAt + nHeader;
    nTiffLength = nLength - nHeader;
    return true;
}

}  // namespace kelvaro
