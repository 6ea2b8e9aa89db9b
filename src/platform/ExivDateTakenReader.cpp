// Dates taken read with exiv2: EXIF and XMP of photos, the QuickTime creation time of videos.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <exiv2/quicktimevideo.hpp>
#include <string>
#include <vector>

#include "platform/DateTakenReader.h"
#include "platform/FileSystem.h"

namespace kelvaro {
namespace {

// Seconds from 1904-01-01 (QuickTime's epoch) to 1970-01-01, both UTC.
constexpr std::int64_t kQuickTimeToUnix = 2082844800;

// Enough of a file's start for exiv2's type checks.
constexpr std::size_t kSniffBytes = 64;

// A photo's metadata is almost always in its first bytes (a JPEG's EXIF segment is at most
// 64 KiB): reading that much once, from memory, saves exiv2 opening the file three times.
constexpr std::size_t kHeadBytes = 256 * 1024;

// A damaged length can send a reader through gigabytes of a short file, a few bytes at a
// time, reading nothing each time (a movie header claiming 4 GiB took 36 s): past a few reads
// at the end of the file, the file counts as damaged.
class CBoundedFileIo final : public Exiv2::FileIo {
public:
    using Exiv2::FileIo::FileIo;

    Exiv2::DataBuf read(long nCount) override {
        Exiv2::DataBuf buf = Exiv2::FileIo::read(nCount);
        Count(buf.size_, nCount);
        return buf;
    }
    long read(Exiv2::byte* pBuffer, long nCount) override {
        const long nRead = Exiv2::FileIo::read(pBuffer, nCount);
        Count(nRead, nCount);
        return nRead;
    }

private:
    void Count(long nRead, long nCount) {
        if (nRead < nCount && ++m_nShortReads > kShortReads) {
            throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
        }
    }
    static constexpr int kShortReads = 64;
    int m_nShortReads = 0;
};

class CExivDateTakenReader final : public CDateTakenReader {
public:
    CExivDateTakenReader() {
        // A damaged file is ordinary input here: it falls back to its last-write date, and
        // exiv2's own complaints would only clutter the terminal.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // HEIC, AVIF and CR3 need it. It also makes exiv2's own type check take every MP4 for
        // an ISO base media file, which holds no QuickTime date: videos therefore go to the
        // QuickTime reader directly.
        Exiv2::enableBMFF(true);
    }

    bool Read(const CSourceFile& source, const std::string& strName, CDateTaken& taken) override {
        const EMediaName kind = MediaNameOf(strName);
        if (kind == EMediaName::Other || source.Handle() < 0) {
            return false;
        }
        // Whatever a damaged file makes exiv2 throw (its own errors, std::bad_alloc for a
        // length read from garbage, ...), it means only that this file has no date taken.
        try {
            if (kind == EMediaName::Unnamed && !LooksLikeMedia(source.Handle())) {
                return false;
            }
            if (kind == EMediaName::Video) {
                return ReadQuickTime(source, taken);
            }
            if (ReadStill(source, kind, taken)) {
                return true;
            }
        } catch (...) {
            if (kind != EMediaName::Unnamed) {
                return false;
            }
        }
        // A file without an extension may be a movie still.
        try {
            return kind == EMediaName::Unnamed && ReadQuickTime(source, taken);
        } catch (...) {
            return false;
        }
    }

private:
    // The open source as exiv2 can reach it: by its descriptor's /proc name, which opens the
    // same file again with a position of its own. No path is needed, so the length of the
    // source's path does not matter and a file renamed meanwhile is still the one opened.
    static Exiv2::BasicIo::AutoPtr OpenIo(const CSourceFile& source) {
        char szPath[48];
        std::snprintf(szPath, sizeof szPath, "/proc/self/fd/%d", source.Handle());
        return Exiv2::BasicIo::AutoPtr(new CBoundedFileIo(szPath));
    }

    // exiv2's type check on the first bytes, read without moving the file position.
    static bool LooksLikeMedia(int nFd) {
        Exiv2::byte buffer[kSniffBytes];
        ssize_t nRead = 0;
        do {
            nRead = ::pread(nFd, buffer, sizeof buffer, 0);
        } while (nRead < 0 && errno == EINTR);
        if (nRead <= 0) {
            return false;
        }
        if (Exiv2::ImageFactory::getType(buffer, static_cast<long>(nRead)) != Exiv2::ImageType::none) {
            return true;
        }
        Exiv2::MemIo io(buffer, static_cast<long>(nRead));
        return IsQuickTime(io);
    }

    static bool IsQuickTime(Exiv2::BasicIo& io) {
        if (io.open() != 0) {
            return false;
        }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // exiv2 0.27 marks its video readers so
        const bool bQuickTime = Exiv2::isQTimeType(io, false);
#pragma GCC diagnostic pop
        io.close();
        return bQuickTime;
    }

    // A still image (by exiv2's own type check): EXIF DateTimeOriginal, then DateTimeDigitized,
    // then XMP photoshop:DateCreated, then xmp:CreateDate; the first that holds a date wins.
    bool ReadStill(const CSourceFile& source, EMediaName kind, CDateTaken& taken) {
        // ISO base media files keep their metadata wherever they like: they are read whole.
        if (kind != EMediaName::Bmff) {
            m_head.resize(kHeadBytes);
            ssize_t nRead = 0;
            do {
                nRead = ::pread(source.Handle(), m_head.data(), m_head.size(), 0);
            } while (nRead < 0 && errno == EINTR);
            if (nRead <= 0) {
                return false;
            }
            m_head.resize(static_cast<std::size_t>(nRead));
            // A short head is the whole file. A full one may end in the image data, which is
            // fine (exiv2 stops reading a JPEG where its image data starts), or in the
            // metadata: then the whole file is read after all.
            const bool bWhole = m_head.size() < kHeadBytes;
            try {
                Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo(m_head.data(), static_cast<long>(m_head.size())));
                if (ReadStillFrom(io, taken)) {
                    return true;
                }
                if (bWhole) {
                    return false;
                }
            } catch (...) {
                if (bWhole) {
                    throw;
                }
            }
        }
        return ReadStillFrom(OpenIo(source), taken);
    }

    bool ReadStillFrom(Exiv2::BasicIo::AutoPtr io, CDateTaken& taken) {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (image.get() == nullptr) {
            return false;
        }
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        for (const Exiv2::ExifKey& key : m_exifKeys) {
            const auto it = exif.findKey(key);
            if (it != exif.end() && ParseTakenDate(it->toString(), taken.date)) {
                taken.kind = CDateTaken::EKind::WallClock;
                return true;
            }
        }
        const Exiv2::XmpData& xmp = image->xmpData();
        for (const Exiv2::XmpKey& key : m_xmpKeys) {
            const auto it = xmp.findKey(key);
            if (it != xmp.end() && ParseTakenDate(it->toString(), taken.date)) {
                taken.kind = CDateTaken::EKind::WallClock;
                return true;
            }
        }
        return false;
    }

    // A QuickTime movie: the movie header's creation time, seconds since 1904 in UTC.
    bool ReadQuickTime(const CSourceFile& source, CDateTaken& taken) {
        Exiv2::BasicIo::AutoPtr io = OpenIo(source);
        if (!IsQuickTime(*io)) {
            return false;
        }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Exiv2::QuickTimeVideo video(io);
#pragma GCC diagnostic pop
        video.readMetadata();
        const Exiv2::XmpData& xmp = video.xmpData();
        const auto it = xmp.findKey(m_keyQuickTime);
        if (it == xmp.end()) {
            return false;
        }
        // A plain decimal count; anything else (or zero: "not set") is no date.
        const std::string strValue = it->toString();
        std::int64_t nSince1904 = 0;
        for (const char c : strValue) {
            if (c < '0' || c > '9' || nSince1904 > (INT64_MAX - 9) / 10) {
                return false;
            }
            nSince1904 = nSince1904 * 10 + (c - '0');
        }
        if (strValue.empty() || nSince1904 == 0) {
            return false;
        }
        taken.kind = CDateTaken::EKind::Instant;
        taken.nSeconds = nSince1904 - kQuickTimeToUnix;
        return true;
    }

    // Made once: a key is looked up in exiv2's tag tables when it is made.
    const Exiv2::ExifKey m_exifKeys[3] = {Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"),
                                          // Where TIFF/EP raw files keep it, in the first IFD.
                                          Exiv2::ExifKey("Exif.Image.DateTimeOriginal"),
                                          Exiv2::ExifKey("Exif.Photo.DateTimeDigitized")};
    const Exiv2::XmpKey m_xmpKeys[2] = {Exiv2::XmpKey("Xmp.photoshop.DateCreated"),
                                        Exiv2::XmpKey("Xmp.xmp.CreateDate")};
    const Exiv2::XmpKey m_keyQuickTime{"Xmp.video.DateUTC"};
    std::vector<Exiv2::byte> m_head;  // the start of the photo being read
};

}  // namespace

bool DateTakenAvailable() {
    return true;
}

CDateTakenReader& DefaultDateTakenReader() {
    static CExivDateTakenReader reader;
    return reader;
}

}  // namespace kelvaro
