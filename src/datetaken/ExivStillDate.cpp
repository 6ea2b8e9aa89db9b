// Dates taken of still images, read with exiv2 inside the reader process: EXIF and XMP of the
// formats SniffMediaFormat recognised, each through exiv2's reader for exactly that format.

#include <algorithm>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datetaken/HeifExif.h"
#include "datetaken/JpegExifDate.h"
#include "datetaken/MetadataReader.h"
#include "datetaken/TiffDates.h"
#include "datetaken/TiffOrder.h"

namespace kelvaro {
namespace {

// A TIFF is read by exiv2 from memory whole: it is handed its first bytes (those that came
// with the request; a raw file's directories lie in its first kilobytes), and where they hold
// no DateTimeOriginal the directories are walked to find the rest.
constexpr std::size_t kTiffHeadBytes = 64 * 1024;
// The largest XMP packet read from past a TIFF's first bytes.
constexpr std::uint64_t kMaxXmpBytes = 4 * 1024 * 1024;

// Beyond these, exiv2 is shown no more compressed text chunks of a PNG.
constexpr int kMaxPngCompressedChunks = 16;
constexpr std::uint64_t kMaxPngCompressedBytes = 256 * 1024;

// Thrown through exiv2 by a read the source refused or could not serve.
struct CSourceRefused {};
struct CSourceBroken {};

// Up to n bytes of the source for exiv2, fewer only at its end; a refused or failed read is
// thrown through exiv2.
std::size_t ReadForExiv2(CByteSource& source, std::uint64_t nAt, std::size_t n, unsigned char* pOut) {
    std::size_t nRead = 0;
    switch (source.Read(nAt, n, pOut, nRead)) {
        case CByteSource::EStatus::Ok:
            break;
        case CByteSource::EStatus::Refused:
            throw CSourceRefused{};
        case CByteSource::EStatus::Broken:
            throw CSourceBroken{};
    }
    return nRead;
}

// What exiv2 is shown of a PNG's chunks as it walks them. It inflates every compressed text
// chunk (zTXt, an iTXt with its compression flag set) and colour profile (iCCP) it meets, whole
// and before it looks at the keyword, so a file of thousands of them keeps a reader busy for
// seconds. A date lives only in the EXIF and XMP chunks: eXIf, the profiles ImageMagick writes
// as text ("Raw profile type exif", "APP1", "xmp") and Adobe's "XML:com.adobe.xmp". So a
// compressed text chunk under any other keyword, and every colour profile, is shown under a
// type exiv2 does not know, which it seeks past; one that may hold a date is shown while the
// first few of them are not too large together.
class CPngChunks {
public:
    void Restart() {
        m_nNextAt = 8;  // past the signature
        m_nShown = 0;
        m_nShownBytes = 0;
    }

    // Where exiv2 reads the next chunk's header.
    std::uint64_t NextAt() const { return m_nNextAt; }

    // The header (length, type) exiv2 has just read at nAt, which may be changed before exiv2
    // sees it. Reads the start of a text chunk for its keyword.
    void TakeHeader(CByteSource& source, std::uint64_t nAt, unsigned char* pHeader) {
        const std::uint32_t nLength = CTiffOrder{false}.U32(pHeader);  // big-endian
        m_nNextAt = nAt + 12 + nLength;                                // header, data, CRC
        if (!IsShown(source, nAt + 8, nLength, pHeader + 4)) {
            std::memcpy(pHeader + 4, "hiDe", 4);
        }
    }

private:
    bool IsShown(CByteSource& source, std::uint64_t nDataAt, std::uint32_t nLength, const unsigned char* pType) {
        if (std::memcmp(pType, "iCCP", 4) == 0) {
            return false;
        }
        const bool bZtxt = std::memcmp(pType, "zTXt", 4) == 0;
        if (!bZtxt && std::memcmp(pType, "iTXt", 4) != 0) {
            return true;
        }
        // The keyword (1 to 79 bytes), its NUL, and an iTXt's compression flag.
        unsigned char start[82];
        const std::size_t nRead = ReadForExiv2(source, nDataAt, std::min<std::size_t>(sizeof start, nLength), start);
        const auto* pEnd = static_cast<const unsigned char*>(std::memchr(start, 0, nRead));
        const std::size_t nKey = pEnd == nullptr ? nRead : static_cast<std::size_t>(pEnd - start);
        // An iTXt whose flag cannot be seen here is taken for compressed.
        const bool bCompressed = bZtxt || nKey + 1 >= nRead || start[nKey + 1] != 0;
        if (!bCompressed) {
            return true;
        }
        // exiv2 takes a keyword that begins with one of these for it.
        const std::string_view key(reinterpret_cast<const char*>(start), nKey);
        const bool bMayHoldDate = key.rfind("Raw profile type exif", 0) == 0 ||
                                  key.rfind("Raw profile type APP1", 0) == 0 ||
                                  key.rfind("Raw profile type xmp", 0) == 0 || key.rfind("XML:com.adobe.xmp", 0) == 0;
        if (!bMayHoldDate || m_nShown >= kMaxPngCompressedChunks || nLength > kMaxPngCompressedBytes - m_nShownBytes) {
            return false;
        }
        ++m_nShown;
        m_nShownBytes += nLength;
        return true;
    }

    std::uint64_t m_nNextAt = 8;
    int m_nShown = 0;
    std::uint64_t m_nShownBytes = 0;
};

// A window of the source as exiv2 reads files: a position, reads and seeks; never written,
// never mapped (the readers of the formats that get one only read).
class CSourceIo final : public Exiv2::BasicIo {
public:
    // bPng: the window is a PNG, whose chunks exiv2 is shown as CPngChunks decides.
    CSourceIo(CByteSource& source, std::uint64_t nBase, std::uint64_t nLength, bool bPng = false)
        : m_source(source), m_nBase(nBase), m_nLength(nLength), m_bPng(bPng) {}

    int open() override {
        m_nAt = 0;
        m_bEof = false;
        m_png.Restart();
        return 0;
    }
    int close() override { return 0; }
    long write(const Exiv2::byte* /*pData*/, long /*nCount*/) override { return 0; }
    long write(Exiv2::BasicIo& /*src*/) override { return 0; }
    int putb(Exiv2::byte /*n*/) override { return EOF; }
    void transfer(Exiv2::BasicIo& /*src*/) override { throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "transfer"); }

    Exiv2::DataBuf read(long nCount) override {
        Exiv2::DataBuf buf(std::max(0L, std::min<long>(nCount, Left())));
        const long nRead = read(buf.pData_, buf.size_);
        buf.size_ = nRead;
        return buf;
    }
    long read(Exiv2::byte* pBuffer, long nCount) override {
        if (nCount <= 0) {
            return 0;
        }
        const long nWanted = std::min<long>(nCount, Left());
        const std::uint64_t nStart = m_nAt;
        const std::size_t nRead =
            nWanted > 0 ? ReadForExiv2(m_source, m_nBase + m_nAt, static_cast<std::size_t>(nWanted), pBuffer) : 0;
        m_nAt += nRead;
        if (static_cast<long>(nRead) < nCount) {
            m_bEof = true;
        }
        // exiv2 walks a PNG's chunks one after the other, reading each one's header whole (a
        // read of 8 bytes or more: a byte read alone is none).
        if (m_bPng && nCount >= 8 && nRead >= 8 && nStart == m_png.NextAt()) {
            m_png.TakeHeader(m_source, m_nBase + nStart, pBuffer);
        }
        return static_cast<long>(nRead);
    }
    int getb() override {
        Exiv2::byte b = 0;
        return read(&b, 1) == 1 ? b : EOF;
    }
    int seek(long nOffset, Position from) override {
        const std::uint64_t nFrom = from == beg ? 0 : from == cur ? m_nAt : m_nLength;
        // Before the start or past the end fails, as with exiv2's memory reader.
        if (nOffset < 0) {
            const std::uint64_t nBack = static_cast<std::uint64_t>(-(nOffset + 1)) + 1;
            if (nBack > nFrom) {
                return 1;
            }
            m_nAt = nFrom - nBack;
        } else {
            if (static_cast<std::uint64_t>(nOffset) > m_nLength - nFrom) {
                m_bEof = true;
                return 1;
            }
            m_nAt = nFrom + static_cast<std::uint64_t>(nOffset);
        }
        m_bEof = false;
        return 0;
    }
    Exiv2::byte* mmap(bool /*bWriteable*/) override { throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "mmap"); }
    int munmap() override { return 0; }
    long tell() const override { return static_cast<long>(m_nAt); }
    size_t size() const override { return static_cast<size_t>(m_nLength); }
    bool isopen() const override { return true; }
    int error() const override { return 0; }
    bool eof() const override { return m_bEof; }
    std::string path() const override { return "source"; }

private:
    // exiv2 counts in long, which has 32 bits on Windows.
    long Left() const {
        return static_cast<long>(
            std::min<std::uint64_t>(m_nLength - m_nAt, static_cast<std::uint64_t>(std::numeric_limits<long>::max())));
    }

    CByteSource& m_source;
    std::uint64_t m_nBase;
    std::uint64_t m_nLength;
    std::uint64_t m_nAt = 0;
    bool m_bEof = false;
    bool m_bPng;
    CPngChunks m_png;
};

// The keys a date taken is read from, in the order they win: EXIF DateTimeOriginal (where
// TIFF/EP raw files keep it too), DateTimeDigitized, then XMP photoshop:DateCreated and
// xmp:CreateDate. Made once: a key is looked up in exiv2's tag tables when it is made.
struct CKeys {
    const Exiv2::ExifKey exif[3] = {Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"),
                                    Exiv2::ExifKey("Exif.Image.DateTimeOriginal"),
                                    Exiv2::ExifKey("Exif.Photo.DateTimeDigitized")};
    const Exiv2::XmpKey xmp[2] = {Exiv2::XmpKey("Xmp.photoshop.DateCreated"), Exiv2::XmpKey("Xmp.xmp.CreateDate")};
};

const CKeys& Keys() {
    static const CKeys keys;
    return keys;
}

// The first key of the list whose value is a date; -1 when none is.
template <class Data, class Key, std::size_t N>
int FirstDate(const Data& data, const Key (&keys)[N], CLocalDate& date) {
    for (std::size_t i = 0; i < N; ++i) {
        const auto it = data.findKey(keys[i]);
        if (it != data.end() && ParseTakenDate(it->toString(), date)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

ETakenOutcome WallClock(const CLocalDate& date, CDateTaken& taken) {
    taken.kind = CDateTaken::EKind::WallClock;
    taken.date = date;
    return ETakenOutcome::Date;
}

// exiv2's reader for exactly the format the first bytes named, after exiv2's own check of
// that format: no other of its readers (RIFF video, CRW, RAF, ...) ever sees the file.
Exiv2::Image::AutoPtr ImageOf(EMediaFormat format, Exiv2::BasicIo::AutoPtr io) {
    const auto isType = [&io](bool (*pCheck)(Exiv2::BasicIo&, bool)) {
        const bool bIs = pCheck(*io, false);
        io->seek(0, Exiv2::BasicIo::beg);
        return bIs;
    };
    io->open();
    Exiv2::Image::AutoPtr image;
    switch (format) {
        case EMediaFormat::Jpeg:
            if (isType(Exiv2::isJpegType)) {
                image.reset(new Exiv2::JpegImage(io, false));
            }
            break;
        case EMediaFormat::Png:
            if (isType(Exiv2::isPngType)) {
                image.reset(new Exiv2::PngImage(io, false));
            }
            break;
        case EMediaFormat::WebP:
            if (isType(Exiv2::isWebPType)) {
                image.reset(new Exiv2::WebPImage(io));
            }
            break;
        case EMediaFormat::BmffStill:
            if (isType(Exiv2::isBmffType)) {
                image.reset(new Exiv2::BmffImage(io, false));
            }
            break;
        case EMediaFormat::Tiff:
            // CR2 is a TIFF with a mark of its own at byte 8, and exiv2 reads it as such.
            if (isType(Exiv2::isCr2Type)) {
                image.reset(new Exiv2::Cr2Image(io, false));
            } else if (isType(Exiv2::isTiffType)) {
                image.reset(new Exiv2::TiffImage(io, false));
            }
            break;
        case EMediaFormat::Orf:
            if (isType(Exiv2::isOrfType)) {
                image.reset(new Exiv2::OrfImage(io, false));
            }
            break;
        case EMediaFormat::Rw2:
            if (isType(Exiv2::isRw2Type)) {
                image.reset(new Exiv2::Rw2Image(io));
            }
            break;
        case EMediaFormat::BigTiff:  // exiv2 does not read it: its directories are walked by hand
        case EMediaFormat::Unknown:
        case EMediaFormat::QuickTime:
            break;
    }
    return image;
}

struct CStillDates {
    int nExif = -1;  // index of the EXIF key that held a date, -1 for none
    CLocalDate exif;
    int nXmp = -1;
    CLocalDate xmp;
    // An XMP packet that names a date could not be read, even up to its end marker: where no
    // other date is found, the file is not one without a date but one whose date is lost.
    bool bXmpDateUnreadable = false;
};

// The packet up to the end of its closing processing instruction (<?xpacket end="w"?>), or of
// its root element where it has none. Some writers leave bytes after it, which the XML parser
// rejects, and with them the whole packet.
std::string UpToEndMarker(const std::string& strPacket) {
    std::size_t nEnd = strPacket.find("<?xpacket end=");
    nEnd = nEnd == std::string::npos ? nEnd : strPacket.find("?>", nEnd);
    if (nEnd != std::string::npos) {
        return strPacket.substr(0, nEnd + 2);
    }
    const std::string_view root = "</x:xmpmeta>";
    nEnd = strPacket.rfind(root);
    return nEnd == std::string::npos ? strPacket : strPacket.substr(0, nEnd + root.size());
}

// The dates of an XMP packet; one the parser rejects is tried again up to its end marker.
void ReadXmpDates(const std::string& strPacket, CStillDates& dates) {
    const auto decoded = [&dates](const std::string& str) {
        Exiv2::XmpData xmp;
        try {
            if (Exiv2::XmpParser::decode(xmp, str) != 0) {
                return false;
            }
        } catch (const Exiv2::AnyError&) {
            return false;  // a node of a kind exiv2 does not handle: the packet as a whole is refused
        }
        dates.nXmp = FirstDate(xmp, Keys().xmp, dates.xmp);
        return true;
    };
    if (decoded(strPacket)) {
        return;
    }
    const std::string strTrimmed = UpToEndMarker(strPacket);
    if (strTrimmed.size() < strPacket.size() && decoded(strTrimmed)) {
        return;
    }
    // Either key's name, as an element or an attribute, whatever prefix it was given.
    dates.bXmpDateUnreadable =
        strPacket.find("DateCreated") != std::string::npos || strPacket.find("CreateDate") != std::string::npos;
}

// Reads the metadata of a still through exiv2; false when the bytes are not of that format.
bool ReadImage(EMediaFormat format, Exiv2::BasicIo::AutoPtr io, CStillDates& dates) {
    Exiv2::Image::AutoPtr image = ImageOf(format, std::move(io));
    if (image.get() == nullptr) {
        return false;
    }
    image->readMetadata();
    dates.nExif = FirstDate(image->exifData(), Keys().exif, dates.exif);
    dates.nXmp = FirstDate(image->xmpData(), Keys().xmp, dates.xmp);
    // exiv2 keeps the packet it last tried to decode beside the XMP data, and where its parser
    // rejected the packet it only warns (muted here): without this the date would be lost
    // without a word.
    const std::string& strPacket = image->xmpData().xmpPacket();
    if (image->xmpData().empty() && !strPacket.empty()) {
        ReadXmpDates(strPacket, dates);
    }
    return true;
}

// A still without an EXIF date: its XMP date, else no date, or damaged where an XMP packet that
// names a date could not be read.
ETakenOutcome Undated(const CStillDates& dates, CDateTaken& taken) {
    if (dates.nXmp >= 0) {
        return WallClock(dates.xmp, taken);
    }
    return dates.bXmpDateUnreadable ? ETakenOutcome::Damaged : ETakenOutcome::NoDate;
}

// How exiv2's reading of a still went.
enum class EExivRead {
    Read,           // read through (whatever dates it found)
    NotThisFormat,  // exiv2's own check of the format refused the bytes
    GaveUp,         // exiv2 gave up on the file: its errors, or what a damaged file makes it throw
};

// Reads a still through exiv2, from the source as it is. A refused or failed read and running out
// of memory are the file's outcome, not exiv2's: they go through.
EExivRead ReadWithExiv2(EMediaFormat format, CByteSource& source, CStillDates& dates) {
    try {
        Exiv2::BasicIo::AutoPtr io(new CSourceIo(source, 0, source.Size(), format == EMediaFormat::Png));
        return ReadImage(format, io, dates) ? EExivRead::Read : EExivRead::NotThisFormat;
    } catch (const CSourceRefused&) {
        throw;
    } catch (const CSourceBroken&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        dates = {};
        return EExivRead::GaveUp;
    }
}

// The first date of a TIFF structure (an EXIF block) in the order they win: EXIF
// DateTimeOriginal, the first directory's DateTimeOriginal, DateTimeDigitized.
bool FirstTiffDate(CByteSource& block, CLocalDate& date) {
    CTiffDates tiff;
    if (CTiffDates::Find(block, tiff) == ETakenOutcome::TooLarge) {
        throw CSourceRefused{};
    }
    for (const std::string* pText : {&tiff.strExifOriginal, &tiff.strImageOriginal, &tiff.strExifDigitized}) {
        if (ParseTakenDate(*pText, date)) {
            return true;
        }
    }
    return false;
}

// A HEIF still (HEIC, HEIF, AVIF; CR3 is of the same boxes): exiv2 first. Where it finds no EXIF
// date, because it gives up on the whole file for damage elsewhere (a phone's colour profile
// whose length is off: "Not a valid ICC Profile") or reads no EXIF in the item layout a file has,
// the EXIF item is read by hand; its date outranks XMP as ever.
ETakenOutcome ReadHeif(CByteSource& source, CDateTaken& taken) {
    CStillDates dates;
    const EExivRead read = ReadWithExiv2(EMediaFormat::BmffStill, source, dates);
    if (read == EExivRead::NotThisFormat) {
        return ETakenOutcome::NotMedia;
    }
    if (dates.nExif >= 0) {
        return WallClock(dates.exif, taken);
    }
    std::uint64_t nTiffAt = 0;
    std::uint64_t nTiffLength = 0;
    CLocalDate date;
    if (FindHeifExif(source, nTiffAt, nTiffLength)) {
        CByteWindow block(source, nTiffAt, nTiffLength);
        if (FirstTiffDate(block, date)) {
            return WallClock(date, taken);
        }
    }
    return read == EExivRead::GaveUp ? ETakenOutcome::Damaged : Undated(dates, taken);
}

// A JPEG. A camera's: its date where exiv2 would find it first, without parsing the rest of its
// metadata (maker notes, XMP, IPTC), which costs far more than the copy. Others through exiv2.
// Where exiv2 gives up on the file (a segment cut short, an EXIF segment with no TIFF header, a
// colour profile of the wrong size), the date its EXIF or XMP segment holds intact is read by
// hand. A file that ends before its picture is dated by what it holds, as one cut short.
ETakenOutcome ReadJpeg(CByteSource& source, CDateTaken& taken) {
    std::string strText;
    bool bEndsEarly = false;
    CLocalDate date;
    if (FindJpegOriginalDate(source, strText, bEndsEarly) && ParseTakenDate(strText, date)) {
        WallClock(date, taken);
        return bEndsEarly ? ETakenOutcome::DateOfDamaged : ETakenOutcome::Date;
    }
    CStillDates dates;
    const EExivRead read = ReadWithExiv2(EMediaFormat::Jpeg, source, dates);
    if (read == EExivRead::NotThisFormat) {
        return ETakenOutcome::NotMedia;
    }
    CJpegSegments segments;
    const bool bWalked = WalkJpegSegments(source, segments);
    if (read == EExivRead::GaveUp) {
        if (segments.nExifLength > 0) {
            CByteWindow block(source, segments.nExifAt, segments.nExifLength);
            dates.nExif = FirstTiffDate(block, dates.exif) ? 0 : -1;
        }
        if (segments.nXmpLength > 0 && segments.nXmpLength <= kMaxXmpBytes) {
            std::string strPacket(static_cast<std::size_t>(segments.nXmpLength), '\0');
            if (ReadForExiv2(source, segments.nXmpAt, strPacket.size(),
                             reinterpret_cast<unsigned char*>(strPacket.data())) == strPacket.size()) {
                ReadXmpDates(strPacket, dates);
            }
        }
    }
    const ETakenOutcome outcome = dates.nExif >= 0 ? WallClock(dates.exif, taken) : Undated(dates, taken);
    if (outcome == ETakenOutcome::Date && bWalked && segments.bCutShort) {
        return ETakenOutcome::DateOfDamaged;
    }
    return read == EExivRead::GaveUp && outcome == ETakenOutcome::NoDate ? ETakenOutcome::Damaged : outcome;
}

// A TIFF-based file past its first bytes: its directories are walked for the EXIF dates and
// the XMP packet, so the order of the dates holds wherever the file keeps them.
ETakenOutcome ReadTiffRest(CByteSource& source, const CStillDates& head, CDateTaken& taken) {
    CTiffDates tiff;
    const ETakenOutcome walk = CTiffDates::Find(source, tiff);
    if (walk == ETakenOutcome::TooLarge) {
        return walk;
    }
    CLocalDate date;
    for (const std::string* pText : {&tiff.strExifOriginal, &tiff.strImageOriginal, &tiff.strExifDigitized}) {
        if (ParseTakenDate(*pText, date)) {
            return WallClock(date, taken);
        }
    }
    if (tiff.nPreviewLength > 0 && tiff.nPreviewAt < source.Size() &&
        tiff.nPreviewLength <= source.Size() - tiff.nPreviewAt) {
        // RW2 keeps its EXIF data in the JPEG it embeds.
        CStillDates preview;
        Exiv2::BasicIo::AutoPtr io(new CSourceIo(source, tiff.nPreviewAt, tiff.nPreviewLength));
        try {
            if (ReadImage(EMediaFormat::Jpeg, io, preview) && preview.nExif >= 0) {
                return WallClock(preview.exif, taken);
            }
        } catch (const Exiv2::AnyError&) {
            // a damaged preview holds no date; the XMP may
        }
    }
    if (head.nXmp >= 0) {
        return WallClock(head.xmp, taken);
    }
    if (tiff.nXmpLength > 0 && tiff.nXmpLength <= kMaxXmpBytes && tiff.nXmpAt < source.Size() &&
        tiff.nXmpLength <= source.Size() - tiff.nXmpAt) {
        std::string strPacket(static_cast<std::size_t>(tiff.nXmpLength), '\0');
        std::size_t nRead = 0;
        const CByteSource::EStatus status =
            source.Read(tiff.nXmpAt, strPacket.size(), reinterpret_cast<unsigned char*>(strPacket.data()), nRead);
        if (status == CByteSource::EStatus::Refused) {
            return ETakenOutcome::TooLarge;
        }
        if (status == CByteSource::EStatus::Ok && nRead == strPacket.size()) {
            // The whole packet: what the first bytes held of it was at most a part.
            CStillDates packet;
            ReadXmpDates(strPacket, packet);
            return packet.nXmp >= 0 || packet.bXmpDateUnreadable ? Undated(packet, taken) : walk;
        }
    }
    return head.bXmpDateUnreadable ? ETakenOutcome::Damaged : walk;
}

ETakenOutcome ReadTiffFamily(EMediaFormat format, CByteSource& source, CDateTaken& taken) {
    const std::uint64_t nSize = source.Size();
    const auto nHead = static_cast<std::size_t>(std::min<std::uint64_t>(nSize, kTiffHeadBytes));
    std::vector<Exiv2::byte> head(nHead);
    std::size_t nRead = 0;
    switch (source.Read(0, nHead, head.data(), nRead)) {
        case CByteSource::EStatus::Ok:
            break;
        case CByteSource::EStatus::Refused:
            return ETakenOutcome::TooLarge;
        case CByteSource::EStatus::Broken:
            return ETakenOutcome::Damaged;
    }
    head.resize(nRead);
    const bool bWhole = nRead == nSize;
    CStillDates dates;
    try {
        Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo(head.data(), static_cast<long>(head.size())));
        if (!ReadImage(format, io, dates)) {
            return ETakenOutcome::NotMedia;
        }
    } catch (const Exiv2::AnyError&) {
        // A head cut inside the metadata may be what exiv2 stumbles over: the walk decides.
        if (bWhole) {
            return ETakenOutcome::Damaged;
        }
    }
    // The first key of all wins wherever it is read; any other may be outranked by a date
    // further into the file.
    if (dates.nExif == 0 || (bWhole && dates.nExif > 0)) {
        return WallClock(dates.exif, taken);
    }
    if (bWhole) {
        return Undated(dates, taken);
    }
    return ReadTiffRest(source, dates, taken);
}

}  // namespace

void PrepareStillReader() {
    // A damaged file is ordinary input here, and exiv2's own complaints would only reach a
    // terminal that is not ours to write to.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // HEIC, AVIF and CR3 need it.
    Exiv2::enableBMFF(true);
    Exiv2::XmpParser::initialize();
    Keys();
}

ETakenOutcome ReadStillDate(EMediaFormat format, CByteSource& source, CDateTaken& taken) {
    try {
        if (format == EMediaFormat::Tiff || format == EMediaFormat::Orf || format == EMediaFormat::Rw2) {
            return ReadTiffFamily(format, source, taken);
        }
        if (format == EMediaFormat::BigTiff) {
            return ReadTiffRest(source, CStillDates{}, taken);
        }
        if (format == EMediaFormat::Jpeg) {
            return ReadJpeg(source, taken);
        }
        if (format == EMediaFormat::BmffStill) {
            return ReadHeif(source, taken);
        }
        CStillDates dates;
        Exiv2::BasicIo::AutoPtr io(new CSourceIo(source, 0, source.Size(), format == EMediaFormat::Png));
        if (!ReadImage(format, io, dates)) {
            return ETakenOutcome::NotMedia;
        }
        if (dates.nExif >= 0) {
            return WallClock(dates.exif, taken);
        }
        return Undated(dates, taken);
    } catch (const CSourceRefused&) {
        return ETakenOutcome::TooLarge;
    } catch (const std::bad_alloc&) {
        return ETakenOutcome::OutOfMemory;
    } catch (...) {
        // exiv2's own errors, and whatever else a damaged file makes it throw
        return ETakenOutcome::Damaged;
    }
}

}  // namespace kelvaro
