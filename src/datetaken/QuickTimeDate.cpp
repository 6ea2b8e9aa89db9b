#include "datetaken/QuickTimeDate.h"

#include <cstring>
#include <string>
#include <string_view>

#include "datetaken/BoxWalker.h"

namespace kelvaro {
namespace {

// Seconds from 1904-01-01 (QuickTime's epoch) to 1970-01-01, both UTC.
constexpr std::int64_t kQuickTimeToUnix = 2082844800;
// 9999-12-31 23:59:59 UTC: a later creation time is garbage, not a date.
constexpr std::uint64_t kLastSince1904 = 253402300799ULL + kQuickTimeToUnix;

// How many boxes below moov are looked at, all tracks together, to tell what the tracks hold.
constexpr int kMaxTrackBoxes = 4096;
// The largest keys or ilst box read whole (Apple's hold a few hundred bytes).
constexpr std::uint64_t kMaxListBytes = 1024 * 1024;

constexpr std::string_view kCreationKey = "com.apple.quicktime.creationdate";

// A type of four printable characters (or Apple's (c)): anything else at the top of a file is
// not a box but garbage, such as the zeros of a file that was never written out.
bool IsPrintableType(const CBox& box) {
    for (const char c : box.type) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 || u > 0x7e) && u != 0xa9) {
            return false;
        }
    }
    return true;
}

// The creation time of a movie header: seconds since 1904, or 0 for "not set".
bool ReadMovieHeader(CBoxWalker& walker, const CBox& mvhd, std::uint64_t& nSince1904) {
    unsigned char body[12];
    if (mvhd.nEnd - mvhd.nBody < 8) {
        return walker.Fail(ETakenOutcome::Damaged);
    }
    if (!walker.Bytes(mvhd.nBody, 8, body)) {
        return false;
    }
    const unsigned nVersion = body[0];
    if (nVersion == 0) {
        nSince1904 = Be32(body + 4);
        return true;
    }
    if (nVersion != 1 || mvhd.nEnd - mvhd.nBody < 12) {
        return walker.Fail(ETakenOutcome::Damaged);
    }
    if (!walker.Bytes(mvhd.nBody + 4, 8, body + 4)) {
        return false;
    }
    nSince1904 = Be64(body + 4);
    return true;
}

// The 1-based index of Apple's creation-date key in a keys box, 0 when it has none.
std::uint32_t CreationKeyIndex(const std::string& strKeys) {
    const auto* p = reinterpret_cast<const unsigned char*>(strKeys.data());
    if (strKeys.size() < 8) {
        return 0;
    }
    const std::uint32_t nCount = Be32(p + 4);  // after the version and flags
    std::size_t nAt = 8;
    for (std::uint32_t nIndex = 1; nIndex <= nCount && strKeys.size() - nAt >= 8; ++nIndex) {
        const std::uint32_t nSize = Be32(p + nAt);
        if (nSize < 8 || nSize > strKeys.size() - nAt) {
            return 0;
        }
        const std::string_view name(strKeys.data() + nAt + 8, nSize - 8);
        if (std::memcmp(p + nAt + 4, "mdta", 4) == 0 && name == kCreationKey) {
            return nIndex;
        }
        nAt += nSize;
    }
    return 0;
}

// The calendar date of the value that ilst holds for a key index, if it is a date text.
bool CreationDateIn(const std::string& strList, std::uint32_t nKey, CLocalDate& date) {
    const auto* p = reinterpret_cast<const unsigned char*>(strList.data());
    std::size_t nAt = 0;
    for (int nItems = 0; nItems < kMaxBoxesPerLevel && strList.size() - nAt >= 8; ++nItems) {
        const std::uint32_t nSize = Be32(p + nAt);
        if (nSize < 8 || nSize > strList.size() - nAt) {
            return false;
        }
        // An item is named by the index of its key; its value is a data box: size, "data",
        // a type (1: UTF-8 text), a locale, then the value.
        if (Be32(p + nAt + 4) == nKey && nSize >= 8 + 16) {
            const std::size_t nData = nAt + 8;
            const std::uint32_t nDataSize = Be32(p + nData);
            if (std::memcmp(p + nData + 4, "data", 4) == 0 && nDataSize >= 16 && nDataSize <= nSize - 8) {
                const std::string_view value(strList.data() + nData + 16, nDataSize - 16);
                return ParseTakenDate(value, date);
            }
            return false;
        }
        nAt += nSize;
    }
    return false;
}

// Apple's creation date in a metadata box of moov. Its contents start with version and flags
// in MP4 files and without them in QuickTime files: whichever puts a box header in place.
bool ReadAppleCreationDate(CBoxWalker& walker, const CBox& meta, CLocalDate& date) {
    unsigned char start[12];
    std::uint64_t nFirst = meta.nBody;
    if (meta.nEnd - meta.nBody >= 12 && walker.Bytes(meta.nBody, 12, start) && std::memcmp(start + 4, "hdlr", 4) != 0 &&
        Be32(start) == 0) {
        nFirst += 4;
    }
    bool bMdta = false;
    std::string strKeys;
    std::string strList;
    std::uint64_t nAt = nFirst;
    for (int nBoxes = 0; nAt < meta.nEnd && nBoxes < kMaxBoxesPerLevel; ++nBoxes) {
        CBox box;
        if (!walker.Header(nAt, meta.nEnd, box)) {
            return false;
        }
        if (box.Is("hdlr")) {
            // Version and flags, a zero, then the handler type: "mdta" for keyed metadata.
            unsigned char handler[12];
            bMdta = box.nEnd - box.nBody >= 12 && walker.Bytes(box.nBody, 12, handler) &&
                    std::memcmp(handler + 8, "mdta", 4) == 0;
        } else if (box.Is("keys")) {
            if (!walker.Body(box, kMaxListBytes, strKeys)) {
                return false;
            }
        } else if (box.Is("ilst")) {
            if (!walker.Body(box, kMaxListBytes, strList)) {
                return false;
            }
        }
        nAt = box.nEnd;
    }
    const std::uint32_t nKey = bMdta ? CreationKeyIndex(strKeys) : 0;
    return nKey != 0 && CreationDateIn(strList, nKey, date);
}

// The first box of that type among the children of a box, reading at most nBudget headers
// (counted down). False where there is none, or the budget or the box list ran out first.
bool FindChild(CBoxWalker& walker, const CBox& parent, const char* pszType, int& nBudget, CBox& child) {
    for (std::uint64_t nAt = parent.nBody; nAt < parent.nEnd && nBudget > 0; nAt = child.nEnd) {
        --nBudget;
        if (!walker.Header(nAt, parent.nEnd, child)) {
            return false;
        }
        if (child.Is(pszType)) {
            return true;
        }
    }
    return false;
}

// Whether a track holds sound: its media handler (trak/mdia/hdlr) says "soun".
bool IsSoundTrack(CBoxWalker& walker, const CBox& trak, int& nBudget) {
    CBox mdia;
    CBox hdlr;
    // Version and flags, a zero, then the handler type.
    unsigned char handler[12];
    return FindChild(walker, trak, "mdia", nBudget, mdia) && FindChild(walker, mdia, "hdlr", nBudget, hdlr) &&
           hdlr.nEnd - hdlr.nBody >= 12 && walker.Bytes(hdlr.nBody, 12, handler) &&
           std::memcmp(handler + 8, "soun", 4) == 0;
}

ETakenOutcome ReadMovie(CBoxWalker& walker, const CBox& moov, CDateTaken& taken) {
    bool bHeader = false;
    std::uint64_t nSince1904 = 0;
    CLocalDate apple;
    bool bApple = false;
    // Where ffmpeg and some editors put Apple's keys: a metadata box in moov/udta.
    CLocalDate userApple;
    bool bUserApple = false;
    // A movie of sound tracks only (an MP4 of music or a DASH sound stream) is no photo or video.
    int nTracks = 0;
    int nSoundTracks = 0;
    int nTrackBudget = kMaxTrackBoxes;
    std::uint64_t nAt = moov.nBody;
    for (int nBoxes = 0; nAt < moov.nEnd; ++nBoxes) {
        if (nBoxes == kMaxBoxesPerLevel) {
            return ETakenOutcome::TooLarge;
        }
        CBox box;
        if (!walker.Header(nAt, moov.nEnd, box)) {
            // A movie cut short inside its box list keeps what came before.
            break;
        }
        if (box.Is("mvhd") && !bHeader) {
            if (!ReadMovieHeader(walker, box, nSince1904)) {
                return walker.Failure();
            }
            bHeader = true;
        } else if (box.Is("meta") && !bApple) {
            bApple = ReadAppleCreationDate(walker, box, apple);
            if (!bApple && walker.Failure() == ETakenOutcome::TooLarge) {
                return ETakenOutcome::TooLarge;
            }
        } else if (box.Is("udta") && !bUserApple) {
            int nBudget = kMaxBoxesPerLevel;
            CBox meta;
            if (FindChild(walker, box, "meta", nBudget, meta)) {
                bUserApple = ReadAppleCreationDate(walker, meta, userApple);
            }
            if (!bUserApple && walker.Failure() == ETakenOutcome::TooLarge) {
                return ETakenOutcome::TooLarge;
            }
        } else if (box.Is("trak")) {
            // Looked into until a track is not sound. Past the budget, or where its handler cannot
            // be read, a track counts as not sound: the movie is read as ever.
            if (nSoundTracks == nTracks++ && IsSoundTrack(walker, box, nTrackBudget)) {
                ++nSoundTracks;
            }
            if (walker.Failure() == ETakenOutcome::TooLarge) {
                return ETakenOutcome::TooLarge;
            }
        }
        nAt = box.nEnd;
    }
    if (nTracks > 0 && nSoundTracks == nTracks) {
        return ETakenOutcome::NoDate;
    }
    if (bApple || bUserApple) {
        // A local time with its offset: the day the person saw, as written.
        taken.kind = CDateTaken::EKind::WallClock;
        taken.date = bApple ? apple : userApple;
        return ETakenOutcome::Date;
    }
    if (!bHeader) {
        return walker.Failure() == ETakenOutcome::TooLarge ? ETakenOutcome::TooLarge : ETakenOutcome::Damaged;
    }
    // "Not set" (0), and every time up to 1970: a camera without a clock counts from 1904, and
    // a header cut short or never filled in reads as a time near it. 1970-01-01 00:00:00 itself
    // is the zero of another clock, never a recording's time.
    if (nSince1904 <= static_cast<std::uint64_t>(kQuickTimeToUnix) || nSince1904 > kLastSince1904) {
        return ETakenOutcome::NoDate;
    }
    taken.kind = CDateTaken::EKind::Instant;
    taken.nSeconds = static_cast<std::int64_t>(nSince1904) - kQuickTimeToUnix;
    return ETakenOutcome::Date;
}

}  // namespace

ETakenOutcome ReadQuickTimeDate(CByteSource& source, CDateTaken& taken) {
    CBoxWalker walker(source);
    const std::uint64_t nSize = source.Size();
    std::uint64_t nAt = 0;
    for (int nBoxes = 0; nAt < nSize; ++nBoxes) {
        if (nBoxes == kMaxBoxesPerLevel) {
            return ETakenOutcome::TooLarge;
        }
        CBox box;
        if (!walker.Header(nAt, nSize, box)) {
            return walker.Failure();
        }
        if (!IsPrintableType(box)) {
            return ETakenOutcome::Damaged;
        }
        if (box.Is("moov")) {
            return ReadMovie(walker, box, taken);
        }
        nAt = box.nEnd;
    }
    return ETakenOutcome::Damaged;  // no movie box: a recording that was never finished
}

}  // namespace kelvaro
