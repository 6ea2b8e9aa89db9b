#include "datetaken/TiffDates.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "datetaken/TiffOrder.h"

namespace kelvaro {
namespace {

constexpr int kMaxDirectories = 16;
constexpr std::uint32_t kMaxEntries = 4096;

constexpr std::uint16_t kTagDateTimeDigitized = 0x9004;
constexpr std::uint16_t kTagXmp = 0x02bc;
constexpr std::uint16_t kTagRw2Preview = 0x002e;

class CTiffWalker {
public:
    CTiffWalker(CByteSource& source, bool bLittle) : m_source(source), m_order{bLittle} {}

    ETakenOutcome Failure() const { return m_failure; }

    bool Bytes(std::uint64_t nAt, std::size_t n, unsigned char* pOut) {
        return m_source.ReadExactly(nAt, n, pOut, m_failure);
    }

    std::uint16_t U16(const unsigned char* p) const { return m_order.U16(p); }
    std::uint32_t U32(const unsigned char* p) const { return m_order.U32(p); }

    // An ASCII value of an entry: in the entry itself when it fits in four bytes.
    bool Text(const unsigned char* pEntry, std::string& strText) {
        const std::uint32_t nCount = U32(pEntry + 4);
        if (U16(pEntry + 2) != kTiffTypeAscii || nCount == 0) {
            return true;  // not a text: no date there
        }
        const std::size_t nLength = std::min<std::size_t>(nCount, kTiffMaxDateText);
        unsigned char text[kTiffMaxDateText];
        if (nCount <= 4) {
            std::copy(pEntry + 8, pEntry + 8 + nLength, text);
        } else if (!Bytes(U32(pEntry + 8), nLength, text)) {
            return false;
        }
        strText.assign(reinterpret_cast<const char*>(text), nLength);
        strText.resize(strText.find('\0') == std::string::npos ? strText.size() : strText.find('\0'));
        return true;
    }

private:
    CByteSource& m_source;
    CTiffOrder m_order;
    ETakenOutcome m_failure = ETakenOutcome::NoDate;
};

}  // namespace

ETakenOutcome CTiffDates::Find(CByteSource& source, CTiffDates& dates) {
    unsigned char header[8];
    std::size_t nRead = 0;
    const CByteSource::EStatus status = source.Read(0, sizeof header, header, nRead);
    if (status != CByteSource::EStatus::Ok || nRead < sizeof header || header[0] != header[1] ||
        (header[0] != 'I' && header[0] != 'M')) {
        return status == CByteSource::EStatus::Refused ? ETakenOutcome::TooLarge : ETakenOutcome::Damaged;
    }
    CTiffWalker walker(source, header[0] == 'I');
    // 42 for TIFF; ORF and RW2 put marks of their own there, with the same layout after them.
    const std::uint16_t nMark = walker.U16(header + 2);
    if (nMark != 42 && nMark != 0x4f52 && nMark != 0x5352 && nMark != 0x0055) {
        return ETakenOutcome::Damaged;
    }
    const bool bRw2 = nMark == 0x0055;

    // Directories to read: (offset, is the EXIF directory).
    std::vector<std::pair<std::uint32_t, bool>> pending{{walker.U32(header + 4), false}};
    std::set<std::uint32_t> seen;
    for (int nDirectories = 0; !pending.empty() && nDirectories < kMaxDirectories; ++nDirectories) {
        const auto [nAt, bExif] = pending.front();
        pending.erase(pending.begin());
        if (nAt == 0 || !seen.insert(nAt).second) {
            continue;
        }
        unsigned char count[2];
        if (!walker.Bytes(nAt, 2, count)) {
            return walker.Failure();
        }
        const std::uint32_t nEntries = walker.U16(count);
        if (nEntries > kMaxEntries) {
            return ETakenOutcome::Damaged;
        }
        std::vector<unsigned char> table(nEntries * 12 + 4);
        if (!walker.Bytes(std::uint64_t{nAt} + 2, table.size(), table.data())) {
            return walker.Failure();
        }
        for (std::uint32_t i = 0; i < nEntries; ++i) {
            const unsigned char* pEntry = table.data() + i * 12;
            const std::uint16_t nTag = walker.U16(pEntry);
            bool bRead = true;
            if (bExif && nTag == kTiffTagDateTimeOriginal && dates.strExifOriginal.empty()) {
                bRead = walker.Text(pEntry, dates.strExifOriginal);
            } else if (bExif && nTag == kTagDateTimeDigitized && dates.strExifDigitized.empty()) {
                bRead = walker.Text(pEntry, dates.strExifDigitized);
            } else if (!bExif && nTag == kTiffTagDateTimeOriginal && dates.strImageOriginal.empty()) {
                bRead = walker.Text(pEntry, dates.strImageOriginal);
            } else if (!bExif && nTag == kTiffTagExifDirectory) {
                pending.emplace_back(walker.U32(pEntry + 8), true);
            } else if (!bExif && nTag == kTagXmp && dates.nXmpLength == 0) {
                dates.nXmpAt = walker.U32(pEntry + 8);
                dates.nXmpLength = walker.U32(pEntry + 4);
            } else if (!bExif && bRw2 && nTag == kTagRw2Preview && dates.nPreviewLength == 0) {
                dates.nPreviewAt = walker.U32(pEntry + 8);
                dates.nPreviewLength = walker.U32(pEntry + 4);
            }
            if (!bRead) {
                return walker.Failure();
            }
        }
        if (!bExif) {
            pending.emplace_back(walker.U32(table.data() + nEntries * 12), false);  // the next directory
        }
    }
    return ETakenOutcome::NoDate;
}

}  // namespace kelvaro
