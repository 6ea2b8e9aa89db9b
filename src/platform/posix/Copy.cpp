// CFileSystem over POSIX: a source's bytes into a temporary file in the target's folder, with
// copy_file_range where the kernel offers it, holes kept, and read and write elsewhere.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/FileSystemShared.h"
#include "platform/posix/PlatformFs.h"
#include "platform/posix/SysCalls.h"

namespace kelvaro {
namespace {

// The kernel refuses copy_file_range for these reasons when a plain read/write would work.
bool IsCopyRangeUnsupported(int nErr) {
    return nErr == EXDEV || nErr == ENOSYS || nErr == EOPNOTSUPP || nErr == EINVAL || nErr == EBADF || nErr == EPERM ||
           nErr == ETXTBSY;
}

constexpr size_t kBufferSize = 256 * 1024;

}  // namespace

std::error_code CFileSystem::WriteCopy(CSourceFile& source, const CFolder& folder, CTempFile& temp, CCopyNotes& notes) {
    notes = {};
    if (auto ec = CPlatformFs::CreateTemp(*this, folder.m_native.h, source.m_nMode & 0777, temp)) {
        return ec;
    }
    std::error_code ec = CPlatformFs::CopyData(*this, source.m_native.h, temp.m_native.h, source);
    if (!ec) {
        ec = CheckUnchanged(source);
    }
    if (!ec) {
        ec = CPlatformFs::CopyAccess(*this, source, folder, temp.m_native.h, notes);
    }
    if (!ec) {
        const struct timespec aTimes[2] = {{source.m_atime.nSec, source.m_atime.nNsec},
                                           {source.m_mtime.nSec, source.m_mtime.nNsec}};
        if (m_native.sys.FUtimens(temp.m_native.h, aTimes) != 0) {
            ec = LastError();
        }
    }
    if (!ec && CPlatformFs::FlushesEachCopy(*this, folder) &&
        RetryOnInterrupt([&] { return m_native.sys.FDataSync(temp.m_native.h); }) != 0) {
        ec = LastError();  // a medium that cannot hold it: the copy never gets a name
    }
    if (!ec && !temp.m_native.bAnonymous) {
        // A named copy must be whole before it gets its final name (see Flush); an unnamed one
        // is closed right after it is linked, where a late error still takes the name away.
        ec = CPlatformFs::Flush(*this, temp);
    }
    if (ec) {
        temp.Discard();
    }
    return ec;
}

std::error_code CPlatformFs::CopyData(CFileSystem& fs, int nIn, int nOut, const CSourceFile& source) {
    // Few blocks for the size: there may be holes worth keeping (a sparse disk image would
    // otherwise fill the output with zeros).
    CCopyPace pace(kCopyChunk);
    if (source.m_nSize > 0 && source.m_nBlocks * 512 < source.m_nSize) {
        bool bDone = false;
        if (auto ec = CopySparse(fs, nIn, nOut, source, pace, bDone); ec || bDone) {
            return ec;
        }
    }
    // As many bytes as the file has. copy_file_range first; read and write where it does not
    // apply. What read gives is what is copied, but never more than the size said: a source
    // that gives more is changing, or is no file at all (/proc).
    std::int64_t nDone = 0;
    bool bFallback = source.m_nSize == 0;  // pseudo-files say 0 and still have contents
    if (!bFallback) {
        if (auto ec = CopyRange(fs, nIn, nOut, source.m_nSize, pace, nDone, bFallback)) {
            return ec;
        }
    }
    if (bFallback) {
        if (auto ec = ReadWrite(fs, nIn, nOut, source.m_nSize, false, nDone)) {
            return ec;
        }
    }
    return {};
}

std::error_code CPlatformFs::CopySparse(CFileSystem& fs, int nIn, int nOut, const CSourceFile& source, CCopyPace& pace,
                                        bool& bDone) {
    CSysCalls& sys = fs.m_native.sys;
    bDone = false;
    const off_t nEnd = static_cast<off_t>(source.m_nSize);
    const off_t nFirst = sys.LSeek(nIn, 0, SEEK_DATA);
    if (nFirst < 0 && errno != ENXIO) {
        // No hole probing here (some pseudo and network file systems): copy what read gives.
        return sys.LSeek(nIn, 0, SEEK_SET) < 0 ? LastError() : std::error_code{};
    }
    if (nFirst == 0) {
        const off_t nHole = sys.LSeek(nIn, 0, SEEK_HOLE);
        if (nHole < 0 || nHole >= nEnd) {
            // All data after all (files in /sys say 4096 bytes and have no blocks).
            return sys.LSeek(nIn, 0, SEEK_SET) < 0 ? LastError() : std::error_code{};
        }
    }
    bDone = true;
    off_t nPos = 0;
    bool bFallback = false;
    while (nPos < nEnd) {
        const off_t nData = sys.LSeek(nIn, nPos, SEEK_DATA);
        if (nData < 0) {
            if (errno == ENXIO) {
                break;  // only a hole is left
            }
            return LastError();
        }
        if (nData >= nEnd) {
            break;
        }
        off_t nHole = sys.LSeek(nIn, nData, SEEK_HOLE);
        if (nHole < 0) {
            return LastError();
        }
        nHole = std::min(nHole, nEnd);
        if (sys.LSeek(nIn, nData, SEEK_SET) < 0 || sys.LSeek(nOut, nData, SEEK_SET) < 0) {
            return LastError();
        }
        std::int64_t nDone = 0;
        const std::int64_t nLength = nHole - nData;
        if (!bFallback) {
            if (auto ec = CopyRange(fs, nIn, nOut, nLength, pace, nDone, bFallback)) {
                return ec;
            }
        }
        if (bFallback) {
            if (auto ec = ReadWrite(fs, nIn, nOut, nLength, true, nDone)) {
                return ec;
            }
        }
        if (nDone < nLength) {
            return EFsError::ChangedWhileCopied;  // it shrank under us
        }
        nPos = nHole;
    }
    if (sys.FTruncate(nOut, nEnd) != 0) {
        return LastError();
    }
    return {};
}

std::error_code CPlatformFs::CopyRange(CFileSystem& fs, int nIn, int nOut, std::int64_t nLength, CCopyPace& pace,
                                       std::int64_t& nDone, bool& bFallback) {
    CSysCalls& sys = fs.m_native.sys;
    while (nDone < nLength) {
        const size_t nWant = static_cast<size_t>(std::min<std::int64_t>(nLength - nDone, pace.Step()));
        const auto start = CCopyPace::Clock::now();
        const ssize_t n = sys.CopyFileRange(nIn, nullptr, nOut, nullptr, nWant);
        if (n > 0) {
            pace.Took(static_cast<size_t>(n), CCopyPace::Clock::now() - start);
            nDone += n;
            if (!fs.ReportProgress(n)) {
                return std::make_error_code(std::errc::operation_canceled);
            }
            continue;
        }
        if (n == 0) {
            // At the start: some file systems (proc, sys, some FUSE) refuse silently, so let
            // read() decide whether there really is nothing. Later: the end came early, which
            // the check after the copy judges.
            bFallback = nDone == 0;
            return {};
        }
        if (errno == EINTR) {
            continue;
        }
        if (IsCopyRangeUnsupported(errno)) {
            // Nothing moved in the refused call and both offsets stand after what did: read
            // and write carry on from there.
            bFallback = true;
            return {};
        }
        return LastError();
    }
    return {};
}

std::error_code CPlatformFs::ReadWrite(CFileSystem& fs, int nIn, int nOut, std::int64_t nLength, bool bExact,
                                       std::int64_t& nDone) {
    CSysCalls& sys = fs.m_native.sys;
    std::vector<char>& buffer = fs.m_buffer;
    if (buffer.size() < kBufferSize) {
        buffer.resize(kBufferSize);
    }
    for (;;) {
        if (bExact && nDone >= nLength) {
            return {};
        }
        // Up to the end, or one buffer more: a source that gives more than its size is
        // changing, or is no file at all (/proc/self/pagemap would fill the disk).
        const size_t nWant =
            bExact ? static_cast<size_t>(std::min<std::int64_t>(nLength - nDone, kBufferSize)) : kBufferSize;
        const ssize_t nRead = RetryOnInterrupt([&] { return sys.Read(nIn, buffer.data(), nWant); });
        if (nRead < 0) {
            return LastError();
        }
        if (nRead == 0) {
            return {};
        }
        if (!bExact && nDone + nRead > nLength) {
            return EFsError::ChangedWhileCopied;
        }
        size_t nWritten = 0;
        while (nWritten < static_cast<size_t>(nRead)) {
            const ssize_t n = RetryOnInterrupt(
                [&] { return sys.Write(nOut, buffer.data() + nWritten, static_cast<size_t>(nRead) - nWritten); });
            if (n < 0) {
                return LastError();
            }
            if (n == 0) {
                return std::make_error_code(std::errc::no_space_on_device);
            }
            nWritten += static_cast<size_t>(n);
        }
        nDone += nRead;
        // A step of at most one buffer, 256 KiB: short enough on any disk.
        if (!fs.ReportProgress(nRead)) {
            return std::make_error_code(std::errc::operation_canceled);
        }
    }
}

}  // namespace kelvaro
