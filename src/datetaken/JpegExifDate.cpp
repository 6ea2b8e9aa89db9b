#include "datetaken/JpegExifDate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "datetaken/TiffOrder.h"

namespace kelvaro {
namespace {

// Beyond this many segments before the picture the file is left to the full reading.
constexpr int kMaxSegments = 1024;
// A directory with more entries is not read at all by exiv2, so no date comes from it.
constexpr std::uint32_t kMaxEntries = 256;

constexpr unsigned char kMarkerSos = 0xda;
constexpr unsigned char kMarkerEoi = 0xd9;
constexpr unsigned char kMarkerApp1 = 0xe1;
constexpr unsigned char kMarkerApp2 = 0xe2;
constexpr unsigned char kMarkerApp13 = 0xed;
constexpr unsigned char kMarkerDht = 0xc4;
constexpr unsigned char kMarkerCom = 0xfe;

// A JPEG's own numbers (segment lengths, an ICC profile's size) are big-endian.
constexpr CTiffOrder kBigEndian{false};

constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeSignedLong = 9;
constexpr std::uint16_t kTypeIfd = 13;

// The entries of the first directory that exiv2 follows into directories of their own, besides
// ExifTag: each of the first nine values of a SubIFDs or GPS pointer is a directory, and a
// DNGPrivateData entry is read as a maker note.
constexpr std::uint16_t kTagSubIfds = 0x014a;
constexpr std::uint16_t kTagGpsDirectory = 0x8825;
constexpr std::uint16_t kTagDngPrivateData = 0xc634;
constexpr std::uint32_t kMaxSubDirectories = 9;

// The markers followed by a segment length: SOF0-15 (with DHT, JPG, DAC), APP0-15, DQT,
// DRI, COM. Any other marker before the picture is unusual enough for the full reading.
bool HasLength(unsigned char nMarker) {
    return (nMarker >= 0xc0 && nMarker <= 0xcf) || (nMarker >= 0xe0 && nMarker <= 0xef) || nMarker == 0xdb ||
           nMarker == 0xdd || nMarker == 0xfe;
}

// A frame header too short to hold the picture's size: exiv2 stops reading segments there.
bool IsShortFrame(unsigned char nMarker, std::uint32_t nLength) {
    return nMarker >= 0xc0 && nMarker <= 0xcf && nMarker != kMarkerDht && nLength < 8;
}

// exiv2 stops reading segments once it has met six of the things it looks for: the EXIF block,
// the XMP packet, an ICC profile, Photoshop's block, a frame header with a height, and a
// comment; every comment counts for one while none so far had text (a comment of NULs has
// none), so six empty comments hide an EXIF segment behind them.
class CSearchCount {
public:
    // Counts one segment met before the EXIF segment; false where exiv2 reads no segment after
    // it, or where it cannot be told (a comment that cannot be read).
    bool Take(CByteSource& source, std::uint64_t nAt, const unsigned char* pHead, unsigned char nMarker,
              std::uint32_t nLength) {
        if (nMarker == kMarkerApp1 && nLength >= 31 &&
            std::memcmp(pHead + 4, "http://ns.adobe.com/xap/1.0/", 29) == 0) {
            Once(m_bXmp);
        } else if (nMarker == kMarkerApp2 && nLength >= 13 && std::memcmp(pHead + 4, "ICC_PROFILE", 11) == 0) {
            Once(m_bProfile);
        } else if (nMarker == kMarkerApp13 && nLength >= 16 && std::memcmp(pHead + 4, "Photoshop 3.0", 14) == 0) {
            // exiv2 counts it once the block it gathers is whole, which may be here: counting it
            // at the first such segment can only leave a file to the full reading.
            Once(m_bPhotoshop);
        } else if (nMarker >= 0xc0 && nMarker <= 0xcf && nMarker != kMarkerDht && !m_bFrame && nLength >= 8 &&
                   kBigEndian.U16(pHead + 5) != 0) {
            Once(m_bFrame);
        } else if (nMarker == kMarkerCom && !m_bCommentText) {
            ++m_nMet;
            if (!HasText(source, nAt + 4, nLength - 2, m_bCommentText)) {
                return false;
            }
        }
        return m_nMet < 6;
    }

private:
    void Once(bool& bMet) {
        m_nMet += bMet ? 0 : 1;
        bMet = true;
    }

    // Whether any byte of the comment is not NUL (exiv2 drops its trailing NULs).
    static bool HasText(CByteSource& source, std::uint64_t nAt, std::uint32_t nLength, bool& bText) {
        unsigned char chunk[4096];
        for (std::uint32_t nDone = 0; nDone < nLength && !bText;) {
            const std::size_t nWant = std::min<std::size_t>(sizeof chunk, nLength - nDone);
            std::size_t nRead = 0;
            if (source.Read(nAt + nDone, nWant, chunk, nRead) != CByteSource::EStatus::Ok || nRead != nWant) {
                return false;
            }
            bText = std::any_of(chunk, chunk + nWant, [](unsigned char c) { return c != 0; });
            nDone += static_cast<std::uint32_t>(nWant);
        }
        return true;
    }

    int m_nMet = 0;
    bool m_bXmp = false;
    bool m_bProfile = false;
    bool m_bPhotoshop = false;
    bool m_bFrame = false;
    bool m_bCommentText = false;
};

// The ICC profile as exiv2 gathers it from the APP2 segments before the picture: it stops
// reading segments at a chunk too short for its header, and fails the whole file where a
// profile is not what its first bytes claim when its last chunk is in.
class CProfileCheck {
public:
    // false where exiv2 would stop or fail at this APP2 segment.
    bool Take(const unsigned char* pHead, std::uint32_t nLength) {
        if (nLength < 13 || std::memcmp(pHead + 4, "ICC_PROFILE", 11) != 0) {
            return true;  // some other APP2 segment
        }
        if (nLength < 20) {
            return false;
        }
        const unsigned char nChunk = pHead[16];
        const unsigned char nChunks = pHead[17];
        const std::uint32_t nClaimed = kBigEndian.U32(pHead + 18);
        std::uint32_t nBytes = nLength - 16;
        if (nChunk == 1 && nChunks == 1) {
            if (nClaimed > nBytes) {
                return false;
            }
            nBytes = nClaimed;
        }
        if (m_nSize == 0) {
            m_nClaimed = nClaimed;  // the profile's first bytes: its size
        }
        m_nSize += nBytes;
        return nChunk != nChunks || (m_nSize >= 8 && m_nSize == m_nClaimed);
    }

private:
    std::uint64_t m_nSize = 0;
    std::uint32_t m_nClaimed = 0;
};

// The TIFF structure inside the EXIF segment: offsets count from its start, and nothing is
// read outside it.
class CExifBlock {
public:
    CExifBlock(CByteSource& source, std::uint64_t nAt, std::uint32_t nLength)
        : m_source(source), m_nAt(nAt), m_nLength(nLength) {}

    std::uint32_t Length() const { return m_nLength; }

    bool Bytes(std::uint32_t nOffset, std::size_t n, unsigned char* pOut) {
        if (nOffset > m_nLength || n > m_nLength - nOffset) {
            return false;
        }
        std::size_t nRead = 0;
        return m_source.Read(m_nAt + nOffset, n, pOut, nRead) == CByteSource::EStatus::Ok && nRead == n;
    }

    bool Header() {
        unsigned char header[8];
        if (!Bytes(0, sizeof header, header) || header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) {
            return false;
        }
        m_order.bLittle = header[0] == 'I';
        m_nFirst = U32(header + 4);
        return U16(header + 2) == 42 && m_nFirst < m_nLength;
    }
    std::uint32_t First() const { return m_nFirst; }

    // The entries of the directory at nOffset that lie whole inside the block, as exiv2 reads
    // them; false where it reads none.
    bool Directory(std::uint32_t nOffset, std::vector<unsigned char>& entries) {
        unsigned char count[2];
        if (!Bytes(nOffset, 2, count) || U16(count) > kMaxEntries) {
            return false;
        }
        const std::uint32_t nStart = nOffset + 2;
        const std::uint32_t nWhole = std::min<std::uint32_t>(U16(count), (m_nLength - nStart) / 12);
        entries.resize(std::size_t{nWhole} * 12);
        return entries.empty() || Bytes(nStart, entries.size(), entries.data());
    }

    // Adds the directories exiv2 reads for a SubIFDs or GPS pointer entry (each of its first
    // values); false where its values cannot be read.
    bool SubDirectories(const unsigned char* pEntry, std::vector<std::uint32_t>& offsets) {
        const std::uint32_t nCount = std::min(U32(pEntry + 4), kMaxSubDirectories);
        unsigned char values[4 * kMaxSubDirectories];
        if (U32(pEntry + 4) <= 1) {
            std::memcpy(values, pEntry + 8, 4);
        } else if (!Bytes(U32(pEntry + 8), std::size_t{nCount} * 4, values)) {
            return false;
        }
        for (std::uint32_t i = 0; i < nCount; ++i) {
            offsets.push_back(U32(values + 4 * i));
        }
        return true;
    }

    std::uint16_t U16(const unsigned char* p) const { return m_order.U16(p); }
    std::uint32_t U32(const unsigned char* p) const { return m_order.U32(p); }

private:
    CByteSource& m_source;
    std::uint64_t m_nAt;
    std::uint32_t m_nLength;
    CTiffOrder m_order;
    std::uint32_t m_nFirst = 0;
};

// The first APP1 "Exif" segment's TIFF block, where every segment up to the picture is whole.
bool FindExifSegment(CByteSource& source, std::uint64_t& nExifAt, std::uint32_t& nExifLength, bool& bEndsEarly) {
    const std::uint64_t nSize = source.Size();
    unsigned char start[2];
    std::size_t nRead = 0;
    if (source.Read(0, 2, start, nRead) != CByteSource::EStatus::Ok || nRead != 2 || start[0] != 0xff ||
        start[1] != 0xd8) {
        return false;
    }
    bool bFound = false;
    CProfileCheck profile;
    CSearchCount search;
    std::uint64_t nAt = 2;
    for (int i = 0; i < kMaxSegments; ++i) {
        // The marker, the length and the first bytes of the segment: enough to tell an EXIF
        // segment, an XMP packet, and an ICC profile or a frame header that the full reading
        // gives up on.
        unsigned char head[33] = {};
        if (source.Read(nAt, sizeof head, head, nRead) != CByteSource::EStatus::Ok) {
            return false;
        }
        if (nRead == 0) {
            bEndsEarly = true;  // the file ends between segments, before any picture
            return bFound;
        }
        // Padding or fill bytes between segments are rare: the full reading handles them.
        if (head[0] != 0xff || nRead < 2) {
            return false;
        }
        const unsigned char nMarker = head[1];
        if (nMarker == kMarkerSos || nMarker == kMarkerEoi) {
            return bFound;
        }
        if (!HasLength(nMarker) || nRead < 4) {
            return false;
        }
        const std::uint32_t nLength = kBigEndian.U16(head + 2);
        if (nLength < 2 || nAt + 2 + nLength > nSize) {
            return false;  // a segment cut short
        }
        if ((nMarker == kMarkerApp2 && !profile.Take(head, nLength)) || (!bFound && IsShortFrame(nMarker, nLength))) {
            return false;
        }
        if (!bFound && nMarker == kMarkerApp1 && nLength >= 8 && std::memcmp(head + 4, "Exif\0\0", 6) == 0) {
            bFound = true;
            nExifAt = nAt + 10;
            nExifLength = nLength - 8;
        } else if (!bFound && !search.Take(source, nAt, head, nMarker, nLength)) {
            return false;
        }
        nAt += 2 + nLength;
    }
    return false;
}

}  // namespace

bool FindJpegOriginalDate(CByteSource& source, std::string& strText, bool& bEndsEarly) {
    std::uint64_t nExifAt = 0;
    std::uint32_t nExifLength = 0;
    bEndsEarly = false;
    if (!FindExifSegment(source, nExifAt, nExifLength, bEndsEarly)) {
        return false;
    }
    CExifBlock block(source, nExifAt, nExifLength);
    std::vector<unsigned char> first;
    if (!block.Header() || !block.Directory(block.First(), first)) {
        return false;
    }
    // The EXIF directory: the first pointer to it in the first directory, one LONG or IFD
    // value within the block, at a place no other entry there points to, and none of the
    // directories exiv2 reads before it (it reads a directory once, and a pointer to one it
    // has seen before leads nowhere): the first directory, those the SubIFDs and GPS pointers
    // before ExifTag lead to. A maker note before ExifTag leaves the file to the full reading:
    // where its directory lies is its maker's header's to say.
    std::uint32_t nExif = 0;
    bool bExif = false;
    std::vector<std::uint32_t> before = {block.First()};
    for (std::size_t i = 0; i < first.size() && !bExif; i += 12) {
        const unsigned char* pEntry = first.data() + i;
        const std::uint16_t nTag = block.U16(pEntry);
        if (nTag == kTagDngPrivateData) {
            return false;
        }
        if ((nTag == kTagSubIfds || nTag == kTagGpsDirectory) && !block.SubDirectories(pEntry, before)) {
            return false;
        }
        if (nTag != kTiffTagExifDirectory) {
            continue;
        }
        const std::uint16_t nType = block.U16(pEntry + 2);
        if ((nType != kTypeLong && nType != kTypeSignedLong && nType != kTypeIfd) || block.U32(pEntry + 4) != 1) {
            return false;
        }
        nExif = block.U32(pEntry + 8);
        bExif = true;
    }
    if (!bExif || std::find(before.begin(), before.end(), nExif) != before.end()) {
        return false;
    }
    for (std::size_t i = 0; i < first.size(); i += 12) {
        if (block.U16(first.data() + i) != kTiffTagExifDirectory && block.U32(first.data() + i + 8) == nExif) {
            return false;
        }
    }
    std::vector<unsigned char> exif;
    if (!block.Directory(nExif, exif)) {
        return false;
    }
    for (std::size_t i = 0; i < exif.size(); i += 12) {
        const unsigned char* pEntry = exif.data() + i;
        if (block.U16(pEntry) != kTiffTagDateTimeOriginal) {
            continue;
        }
        // The first such entry is the one that counts: an ASCII text, in the entry itself up to
        // four bytes, else wholly inside the block past its start.
        const std::uint32_t nCount = block.U32(pEntry + 4);
        if (block.U16(pEntry + 2) != kTiffTypeAscii || nCount == 0) {
            return false;
        }
        unsigned char text[kTiffMaxDateText];
        const std::size_t nText = std::min<std::size_t>(nCount, kTiffMaxDateText);
        if (nCount <= 4) {
            std::memcpy(text, pEntry + 8, nText);
        } else {
            const std::uint32_t nOffset = block.U32(pEntry + 8);
            if (nOffset == 0 || nOffset >= block.Length() || nCount > block.Length() - nOffset ||
                !block.Bytes(nOffset, nText, text)) {
                return false;
            }
        }
        strText.assign(reinterpret_cast<const char*>(text), nText);
        strText.resize(std::min(strText.size(), strText.find('\0')));
        return true;
    }
    return false;
}

bool WalkJpegSegments(CByteSource& source, CJpegSegments& segments) {
    segments = {};
    const std::uint64_t nSize = source.Size();
    unsigned char start[2];
    std::size_t nRead = 0;
    if (source.Read(0, 2, start, nRead) != CByteSource::EStatus::Ok || nRead != 2 || start[0] != 0xff ||
        start[1] != 0xd8) {
        return false;
    }
    std::uint64_t nAt = 2;
    for (int i = 0; i < kMaxSegments; ++i) {
        // The marker (after any fill bytes of 0xff), the length and the segment's first bytes:
        // enough to tell an EXIF segment and an XMP packet.
        unsigned char head[33] = {};
        if (source.Read(nAt, sizeof head, head, nRead) != CByteSource::EStatus::Ok) {
            return false;
        }
        std::size_t nFill = 0;
        while (nFill + 1 < nRead && head[nFill] == 0xff && head[nFill + 1] == 0xff) {
            ++nFill;
        }
        if (nFill > 0) {
            nAt += nFill;
            continue;
        }
        if (nRead < 4) {
            // The file ends between segments, or within a segment's marker or length.
            segments.bCutShort = nRead == 0 || head[0] == 0xff;
            return segments.bCutShort;
        }
        if (head[0] != 0xff) {
            return false;
        }
        const unsigned char nMarker = head[1];
        if (nMarker == kMarkerSos || nMarker == kMarkerEoi) {
            return true;
        }
        if (!HasLength(nMarker)) {
            return false;
        }
        const std::uint32_t nLength = kBigEndian.U16(head + 2);
        if (nLength < 2) {
            return false;
        }
        // A segment cut short holds what the file still has of it.
        const std::uint64_t nData = std::min<std::uint64_t>(nLength - 2, nSize - (nAt + 4));
        segments.bCutShort = nData < nLength - 2u;
        if (segments.nExifLength == 0 && nMarker == kMarkerApp1 && nData >= 6 &&
            std::memcmp(head + 4, "Exif\0\0", 6) == 0) {
            segments.nExifAt = nAt + 10;
            segments.nExifLength = nData - 6;
        } else if (segments.nXmpLength == 0 && nMarker == kMarkerApp1 && nData >= 29 &&
                   std::memcmp(head + 4, "http://ns.adobe.com/xap/1.0/", 29) == 0) {
            segments.nXmpAt = nAt + 4 + 29;
            segments.nXmpLength = nData - 29;
        }
        if (segments.bCutShort) {
            return true;
        }
        nAt += 2 + nLength;
    }
    return false;
}

}  // namespace kelvaro
