/*
 * Walks the directories of a TIFF-like file through a byte source and collects date texts and the
 * places of embedded data. Find settles byte order and offset width from the header, then hands
 * both to a walker that decodes all later fields. Directories wait in a queue: the next in the
 * chain and the EXIF ones join at its end. The walker keeps the reason of a failed read, which
 * Find returns at once; what was found before that stays in the result.
 */
#include "datetaken/TiffDates.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "datetaken/TiffOrder.h"

namespace kelvaro {
namespace {

// Counts every offset taken from the queue, including zero and repeated ones that are skipped.
constexpr int kMaxDirectories = 16;
// Bounds the table allocated per directory: at most 4096 * 20 + 8 = 81928 bytes.
constexpr std::uint32_t kMaxEntries = 4096;

constexpr std::uint16_t kTagDateTimeDigitized = 0x9004;
constexpr std::uint16_t kTagXmp = 0x02bc;
constexpr std::uint16_t kTagRw2Preview = 0x002e;

class CTiffWalker {
public:
    CTiffWalker(CByteSource& source, bool bLittle, bool bBig) : m_source(source), m_order{bLittle}, m_bBig(bBig) {}

    // Meaningful only after Bytes or Text has returned false.
    ETakenOutcome Failure() const { return m_failure; }

    bool Bytes(std::uint64_t nAt, std::size_t n, unsigned char* pOut) {
        return m_source.ReadExactly(nAt, n, pOut, m_failure);
    }

    std::uint16_t U16(const unsigned char* p) const { return m_order.U16(p); }
    // An offset or a count: 64 bits in BigTIFF, 32 in TIFF.
    std::uint64_t Wide(const unsigned char* p) const { return m_bBig ? m_order.U64(p) : m_order.U32(p); }

    // BigTIFF: an entry of 20 bytes (tag, type, 8-byte count, 8-byte value), a directory's count
    // in 8 bytes; TIFF: 12 bytes, and 2.
    std::size_t EntryBytes() const { return m_bBig ? 20 : 12; }
    std::size_t CountBytes() const { return m_bBig ? 8 : 2; }
    std::uint64_t Count(const unsigned char* pEntry) const { return Wide(pEntry + 4); }
    // The value follows the tag (2 bytes), the type (2) and the count (4 or 8), so it starts at 8
    // or 12.
    std::uint64_t Value(const unsigned char* pEntry) const { return Wide(pEntry + (m_bBig ? 12 : 8)); }

    // An ASCII value of an entry: in the entry itself when it fits there.
    bool Text(const unsigned char* pEntry, std::string& strText) {
        const std::uint64_t nCount = Count(pEntry);
        // Returning true with strText still empty lets a later entry of the same tag supply the
        // date.
        if (U16(pEntry + 2) != kTiffTypeAscii || nCount == 0) {
            return true;  // not a text: no date there
        }
        // The minimum is taken in 64 bits, before the cast, so a huge count cannot wrap; longer
        // texts are cut, not refused.
        const std::size_t nLength = static_cast<std::size_t>(std::min<std::uint64_t>(nCount, kTiffMaxDateText));
        const std::size_t nInEntry = m_bBig ? 8 : 4;
        unsigned char text[kTiffMaxDateText];
        // A date of 20 bytes with its terminator fits in neither form, so its value is an offset;
        // a count of 4 in TIFF is read in place.
        if (nCount <= nInEntry) {
            const unsigned char* pValue = pEntry + (m_bBig ? 12 : 8);
            std::copy(pValue, pValue + nLength, text);
        } else if (!Bytes(Value(pEntry), nLength, text)) {
            return false;
        }
        strText.assign(reinterpret_cast<const char*>(text), nLength);
        // Cuts at the first NUL: 20 bytes become 19 characters. A text that starts with NUL ends
        // up empty and counts as not found.
        strText.resize(strText.find('\0') == std::string::npos ? strText.size() : strText.find('\0'));
        return true;
    }

private:
    CByteSource& m_source;
    CTiffOrder m_order;
    bool m_bBig;
    ETakenOutcome m_failure = ETakenOutcome::NoDate;
};

}  // namespace

ETakenOutcome CTiffDates::Find(CByteSource& source, CTiffDates& dates) {
    unsigned char header[16];
    std::size_t nRead = 0;
    const CByteSource::EStatus status = source.Read(0, sizeof header, header, nRead);
    // Eight bytes are enough for a TIFF header; the 16 of BigTIFF are checked once the mark is
    // known.
    if (status != CByteSource::EStatus::Ok || nRead < 8 || header[0] != header[1] ||
        (header[0] != 'I' && header[0] != 'M')) {
        return status == CByteSource::EStatus::Refused ? ETakenOutcome::TooLarge : ETakenOutcome::Damaged;
    }
    const CTiffOrder order{header[0] == 'I'};
    // 42 for TIFF; ORF and RW2 put marks of their own there, with the same layout after them.
    // 43 for BigTIFF: offsets of 8 bytes (that size at 4, then a zero), the first directory's at 8.
    const std::uint16_t nMark = order.U16(header + 2);
    const bool bBig = nMark == 43;
    if (bBig && (nRead < 16 || order.U16(header + 4) != 8 || order.U16(header + 6) != 0)) {
        return ETakenOutcome::Damaged;
    }
    if (!bBig && nMark != 42 && nMark != 0x4f52 && nMark != 0x5352 && nMark != 0x0055) {
        return ETakenOutcome::Damaged;
    }
    CTiffWalker walker(source, order.bLittle, bBig);
    const bool bRw2 = nMark == 0x0055;

    // Directories to read: (offset, is the EXIF directory).
    std::vector<std::pair<std::uint64_t, bool>> pending{{walker.Wide(header + (bBig ? 8 : 4)), false}};
    // Offsets already read, so a chain that loops back ends: a directory at 8 naming 8 as its next
    // is queued again, then skipped.
    std::set<std::uint64_t> seen;
    const std::size_t nEntryBytes = walker.EntryBytes();
    for (int nDirectories = 0; !pending.empty() && nDirectories < kMaxDirectories; ++nDirectories) {
        const auto [nAt, bExif] = pending.front();
        pending.erase(pending.begin());
        // Offset zero marks the end of a chain.
        if (nAt == 0 || !seen.insert(nAt).second) {
            continue;
        }
        unsigned char count[8];
        if (!walker.Bytes(nAt, walker.CountBytes(), count)) {
            return walker.Failure();
        }
        const std::uint64_t nEntries = bBig ? walker.Wide(count) : walker.U16(count);
        // Checked before the table is sized from this count.
        if (nEntries > kMaxEntries) {
            return ETakenOutcome::Damaged;
        }
        // The entries and the offset of the next directory.
        std::vector<unsigned char> table(static_cast<std::size_t>(nEntries) * nEntryBytes + (bBig ? 8 : 4));
        if (!walker.Bytes(nAt + walker.CountBytes(), table.size(), table.data())) {
            return walker.Failure();
        }
        for (std::size_t i = 0; i < nEntries; ++i) {
            const unsigned char* pEntry = table.data() + i * nEntryBytes;
            const std::uint16_t nTag = walker.U16(pEntry);
            bool bRead = true;
            // The first text that is not empty wins, in the order the directories are read.
            if (bExif && nTag == kTiffTagDateTimeOriginal && dates.strExifOriginal.empty()) {
                bRead = walker.Text(pEntry, dates.strExifOriginal);
            } else if (bExif && nTag == kTagDateTimeDigitized && dates.strExifDigitized.empty()) {
                bRead = walker.Text(pEntry, dates.strExifDigitized);
            } else if (!bExif && nTag == kTiffTagDateTimeOriginal && dates.strImageOriginal.empty()) {
                bRead = walker.Text(pEntry, dates.strImageOriginal);
            } else if (!bExif && nTag == kTiffTagExifDirectory) {
                // Queued ahead of this directory's successor: with EXIF at 200 and the next at
                // 500, 200 is read first.
                pending.emplace_back(walker.Value(pEntry), true);
            } else if (!bExif && nTag == kTagXmp && dates.nXmpLength == 0) {
                // Only the place and length are noted; the packet itself is not read here.
                dates.nXmpAt = walker.Value(pEntry);
                dates.nXmpLength = walker.Count(pEntry);
            } else if (!bExif && bRw2 && nTag == kTagRw2Preview && dates.nPreviewLength == 0) {
                dates.nPreviewAt = walker.Value(pEntry);
                dates.nPreviewLength = walker.Count(pEntry);
            }
            if (!bRead) {
                return walker.Failure();
            }
        }
        // The offset that follows an EXIF directory's entries is not followed.
        if (!bExif) {
            pending.emplace_back(walker.Wide(table.data() + nEntries * nEntryBytes), false);  // the next directory
        }
    }
    // Also reached when the directory limit stops the walk; the caller looks in dates for what was
    // found.
    return ETakenOutcome::NoDate;
}

}  // namespace kelvaro
