#include "platform/FileSystem.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/SysCalls.h"

namespace kelvaro {
namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

EFileKind KindOf(mode_t nMode) {
    switch (nMode & S_IFMT) {
        case S_IFREG:
            return EFileKind::Regular;
        case S_IFDIR:
            return EFileKind::Folder;
        case S_IFIFO:
            return EFileKind::Fifo;
        case S_IFSOCK:
            return EFileKind::Socket;
        case S_IFCHR:
            return EFileKind::CharDevice;
        case S_IFBLK:
            return EFileKind::BlockDevice;
        case S_IFLNK:
            return EFileKind::Link;
        default:
            return EFileKind::Other;
    }
}

CFileId IdOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), st.st_ino};
}

CFileTime TimeOf(const struct timespec& ts) {
    return {ts.tv_sec, ts.tv_nsec};
}

// The kernel refuses copy_file_range for these reasons when a plain read/write would work.
bool IsCopyRangeUnsupported(int nErr) {
    return nErr == EXDEV || nErr == ENOSYS || nErr == EOPNOTSUPP || nErr == EINVAL || nErr == EBADF || nErr == EPERM ||
           nErr == ETXTBSY;
}

// O_TMPFILE is refused this way by file systems that do not have it.
bool IsTmpFileUnsupported(int nErr) {
    return nErr == EOPNOTSUPP || nErr == EISDIR || nErr == EINVAL;
}

// The process id in a hidden temporary name ".kelvaro-PID-SEQ.tmp", or -1 for other names.
long HiddenTempOwner(const char* pszName) {
    constexpr char kPrefix[] = ".kelvaro-";
    if (std::strncmp(pszName, kPrefix, sizeof kPrefix - 1) != 0) {
        return -1;
    }
    char* pEnd = nullptr;
    const long nPid = std::strtol(pszName + sizeof kPrefix - 1, &pEnd, 10);
    if (pEnd == pszName + sizeof kPrefix - 1 || *pEnd != '-' || nPid <= 0) {
        return -1;
    }
    const char* pSeq = pEnd + 1;
    std::strtoul(pSeq, &pEnd, 10);
    if (pEnd == pSeq || std::strcmp(pEnd, ".tmp") != 0) {
        return -1;
    }
    return nPid;
}

constexpr size_t kBufferSize = 256 * 1024;
// Small enough that a long copy reports progress several times a second even on a slow disk
// (4 MiB at 40 MB/s is 100 ms), large enough that a call costs nothing next to the bytes it moves.
constexpr size_t kCopyChunk = size_t{4} << 20;

}  // namespace

bool IsOutputFatal(const std::error_code& ec) {
    return ec == std::errc::no_space_on_device || ec == std::errc::read_only_file_system || ec.value() == EDQUOT;
}

// --- CSourceFile --------------------------------------------------------------------------

CSourceFile::~CSourceFile() {
    Reset();
}

void CSourceFile::Reset() noexcept {
    if (m_nFd >= 0) {
        // A read-only descriptor has nothing to flush: a close error changes nothing here.
        m_pSys->Close(m_nFd);
        m_nFd = -1;
    }
}

// --- CTempFile ----------------------------------------------------------------------------

CTempFile::~CTempFile() {
    Discard();
}

void CTempFile::Discard() noexcept {
    if (!m_strHiddenPath.empty()) {
        m_pSys->UnlinkAt(AT_FDCWD, m_strHiddenPath.c_str(), 0);
        m_strHiddenPath.clear();
    }
    if (m_nFd >= 0) {
        m_pSys->Close(m_nFd);
        m_nFd = -1;
    }
}

// --- CFileSystem --------------------------------------------------------------------------

CFileSystem::CFileSystem(CSysCalls& sys) : m_sys(sys), m_bProcFd(::access("/proc/self/fd", X_OK) == 0) {}

CFileSystem::CFileSystem() : CFileSystem(CSysCalls::Real()) {}

bool CFileSystem::Exists(const std::string& strPath) {
    struct stat st {};
    return m_sys.FStatAt(AT_FDCWD, strPath.c_str(), &st, 0) == 0;
}

std::error_code CFileSystem::IsFolder(const std::string& strPath, bool& bFolder) {
    struct stat st {};
    bFolder = false;
    if (m_sys.FStatAt(AT_FDCWD, strPath.c_str(), &st, 0) != 0) {
        return LastError();
    }
    bFolder = S_ISDIR(st.st_mode);
    return {};
}

std::error_code CFileSystem::CreateFolder(const std::string& strPath) {
    if (m_sys.MkdirAt(AT_FDCWD, strPath.c_str(), 0777) != 0) {
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::Identify(const std::string& strPath, bool& bExists, CFileId& id) {
    struct stat st {};
    bExists = false;
    if (m_sys.FStatAt(AT_FDCWD, strPath.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return LastError();
    }
    bExists = true;
    id = IdOf(st);
    return {};
}

std::error_code CFileSystem::ListFolder(const std::string& strPath, CFileId& idFolder,
                                        std::vector<CFolderEntry>& entries) {
    entries.clear();
    int nFd = -1;
    do {
        nFd = m_sys.OpenAt(AT_FDCWD, strPath.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
    } while (nFd < 0 && errno == EINTR);
    if (nFd < 0) {
        return LastError();
    }
    struct stat st {};
    if (m_sys.FStat(nFd, &st) != 0) {
        const auto ec = LastError();
        m_sys.Close(nFd);
        return ec;
    }
    idFolder = IdOf(st);
    DIR* pDir = m_sys.FdOpenDir(nFd);
    if (pDir == nullptr) {
        const auto ec = LastError();
        m_sys.Close(nFd);
        return ec;
    }
    std::error_code ec;
    for (;;) {
        errno = 0;
        const struct dirent* pEntry = m_sys.ReadDir(pDir);
        if (pEntry == nullptr) {
            if (errno != 0) {
                ec = LastError();
            }
            break;
        }
        const char* pszName = pEntry->d_name;
        if (pszName[0] == '.' && (pszName[1] == '\0' || (pszName[1] == '.' && pszName[2] == '\0'))) {
            continue;
        }
        CFolderEntry entry;
        entry.strName = pszName;
        if (pEntry->d_type == DT_DIR) {
            entry.bFolder = true;
        } else if (pEntry->d_type == DT_LNK || pEntry->d_type == DT_UNKNOWN) {
            // Only a stat that follows the link tells a folder from a file.
            struct stat stEntry {};
            if (m_sys.FStatAt(dirfd(pDir), pszName, &stEntry, 0) == 0) {
                entry.bFolder = S_ISDIR(stEntry.st_mode);
                if (!entry.bFolder) {
                    entry.id = IdOf(stEntry);
                }
            }
        } else {
            entry.id = {idFolder.nDev, pEntry->d_ino};
        }
        entries.push_back(std::move(entry));
    }
    m_sys.CloseDir(pDir);
    if (ec) {
        entries.clear();
        return ec;
    }
    std::sort(entries.begin(), entries.end(),
              [](const CFolderEntry& a, const CFolderEntry& b) { return a.strName < b.strName; });
    return {};
}

void CFileSystem::RemoveStaleTemps(const std::string& strFolder) {
    const int nFd = m_sys.OpenAt(AT_FDCWD, strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
    if (nFd < 0) {
        return;
    }
    DIR* pDir = m_sys.FdOpenDir(nFd);
    if (pDir == nullptr) {
        m_sys.Close(nFd);
        return;
    }
    const long nSelf = static_cast<long>(::getpid());
    while (const struct dirent* pEntry = m_sys.ReadDir(pDir)) {
        const long nOwner = HiddenTempOwner(pEntry->d_name);
        // A live owner may still publish it; kill(pid, 0) only asks whether the process exists.
        if (nOwner > 0 && nOwner != nSelf && ::kill(static_cast<pid_t>(nOwner), 0) != 0 && errno == ESRCH) {
            m_sys.UnlinkAt(dirfd(pDir), pEntry->d_name, 0);
        }
    }
    m_sys.CloseDir(pDir);
}

std::error_code CFileSystem::OpenSource(const std::string& strPath, CSourceFile& source) {
    source.Reset();
    int nFd = -1;
    do {
        nFd = m_sys.OpenAt(AT_FDCWD, strPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    } while (nFd < 0 && errno == EINTR);
    if (nFd < 0) {
        return LastError();
    }
    source.m_pSys = &m_sys;
    source.m_nFd = nFd;
    struct stat st {};
    if (m_sys.FStat(nFd, &st) != 0) {
        const auto ec = LastError();
        source.Reset();
        return ec;
    }
    source.m_kind = KindOf(st.st_mode);
    source.m_id = IdOf(st);
    source.m_nMode = st.st_mode & 07777;
    source.m_nSize = st.st_size;
    source.m_nBlocks = st.st_blocks;
    source.m_atime = TimeOf(st.st_atim);
    source.m_mtime = TimeOf(st.st_mtim);
    return {};
}

std::string CFileSystem::NextHiddenPath(const std::string& strFolder) {
    // The pattern HiddenTempOwner reads back: the process id tells a stale file from a live one.
    char szName[64];
    std::snprintf(szName, sizeof szName, "/.kelvaro-%ld-%u.tmp", static_cast<long>(::getpid()), ++m_nHiddenSeq);
    return strFolder + szName;
}

std::error_code CFileSystem::CreateTemp(const std::string& strFolder, CTempFile& temp) {
    temp.Discard();
    temp.m_pSys = &m_sys;
    temp.m_strFolder = strFolder;
    if (m_bProcFd) {
        int nFd = -1;
        do {
            nFd = m_sys.OpenAt(AT_FDCWD, strFolder.c_str(), O_TMPFILE | O_WRONLY, 0600);
        } while (nFd < 0 && errno == EINTR);
        if (nFd >= 0) {
            temp.m_nFd = nFd;
            temp.m_bAnonymous = true;
            return {};
        }
        if (!IsTmpFileUnsupported(errno)) {
            return LastError();
        }
    }
    // A hidden name of our own, created exclusively so no other file is ever opened.
    temp.m_bAnonymous = false;
    for (;;) {
        std::string strPath = NextHiddenPath(strFolder);
        const int nFd =
            m_sys.OpenAt(AT_FDCWD, strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
        if (nFd >= 0) {
            temp.m_nFd = nFd;
            temp.m_strHiddenPath = std::move(strPath);
            return {};
        }
        if (errno != EEXIST && errno != EINTR) {
            return LastError();
        }
    }
}

std::error_code CFileSystem::WriteCopy(CSourceFile& source, const std::string& strFolder, CTempFile& temp) {
    if (auto ec = CreateTemp(strFolder, temp)) {
        return ec;
    }
    std::error_code ec = CopyData(source.m_nFd, temp.m_nFd, source);
    if (!ec && m_sys.FChmod(temp.m_nFd, source.m_nMode & 0777) != 0) {
        ec = LastError();
    }
    if (!ec) {
        const struct timespec aTimes[2] = {{source.m_atime.nSec, source.m_atime.nNsec},
                                           {source.m_mtime.nSec, source.m_mtime.nNsec}};
        if (m_sys.FUtimens(temp.m_nFd, aTimes) != 0) {
            ec = LastError();
        }
    }
    if (!ec && !temp.m_bAnonymous) {
        // A named copy is closed before it gets its final name, so a late write error
        // (reported by close on network file systems) never reaches a published file.
        ec = CloseTemp(temp);
    }
    if (ec) {
        temp.Discard();
    }
    return ec;
}

std::error_code CFileSystem::CloseTemp(CTempFile& temp) {
    const int nFd = std::exchange(temp.m_nFd, -1);
    if (nFd >= 0 && m_sys.Close(nFd) != 0 && errno != EINTR) {
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::CopyData(int nIn, int nOut, const CSourceFile& source) {
    bool bFallback = false;
    // Few blocks for the size: there are holes worth keeping (a sparse disk image would
    // otherwise fill the output with zeros).
    const bool bSparse = source.m_nSize > 0 && source.m_nBlocks * 512 < source.m_nSize;
    if (!bSparse) {
        return CopyRange(nIn, nOut, 0, true, bFallback);
    }
    off_t nPos = 0;
    const off_t nEnd = static_cast<off_t>(source.m_nSize);
    while (nPos < nEnd) {
        const off_t nData = m_sys.LSeek(nIn, nPos, SEEK_DATA);
        if (nData < 0) {
            if (errno == ENXIO) {
                break;  // only a hole is left
            }
            return LastError();
        }
        if (nData >= nEnd) {
            break;
        }
        off_t nHole = m_sys.LSeek(nIn, nData, SEEK_HOLE);
        if (nHole < 0) {
            return LastError();
        }
        nHole = std::min(nHole, nEnd);
        if (m_sys.LSeek(nIn, nData, SEEK_SET) < 0 || m_sys.LSeek(nOut, nData, SEEK_SET) < 0) {
            return LastError();
        }
        if (auto ec = CopyRange(nIn, nOut, nHole - nData, false, bFallback)) {
            return ec;
        }
        nPos = nHole;
    }
    if (m_sys.FTruncate(nOut, nEnd) != 0) {
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::CopyRange(int nIn, int nOut, std::int64_t nLength, bool bToEof, bool& bFallback) {
    std::int64_t nDone = 0;
    while (!bFallback && (bToEof || nDone < nLength)) {
        const size_t nWant =
            bToEof ? kCopyChunk : static_cast<size_t>(std::min<std::int64_t>(nLength - nDone, kCopyChunk));
        const ssize_t n = m_sys.CopyFileRange(nIn, nullptr, nOut, nullptr, nWant);
        if (n > 0) {
            nDone += n;
            ReportProgress();
            continue;
        }
        if (n == 0) {
            if (nDone == 0) {
                // Some file systems (proc, sys, some FUSE) report size 0 or refuse silently:
                // let read() decide whether there really is nothing.
                bFallback = true;
                break;
            }
            if (bToEof) {
                return {};
            }
            return std::make_error_code(std::errc::io_error);  // the file shrank under us
        }
        if (errno == EINTR) {
            continue;
        }
        if (IsCopyRangeUnsupported(errno)) {
            // Nothing moved in the refused call and both offsets stand after what did: read
            // and write carry on from there.
            bFallback = true;
            break;
        }
        return LastError();
    }
    if (!bFallback) {
        return {};
    }
    return ReadWrite(nIn, nOut, nLength - nDone, bToEof);
}

std::error_code CFileSystem::ReadWrite(int nIn, int nOut, std::int64_t nLength, bool bToEof) {
    if (m_buffer.empty()) {
        m_buffer.resize(kBufferSize);
    }
    std::int64_t nDone = 0;
    while (bToEof || nDone < nLength) {
        const size_t nWant =
            bToEof ? m_buffer.size() : static_cast<size_t>(std::min<std::int64_t>(nLength - nDone, m_buffer.size()));
        const ssize_t nRead = m_sys.Read(nIn, m_buffer.data(), nWant);
        if (nRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (nRead == 0) {
            if (bToEof) {
                return {};
            }
            return std::make_error_code(std::errc::io_error);  // the file shrank under us
        }
        size_t nWritten = 0;
        while (nWritten < static_cast<size_t>(nRead)) {
            const ssize_t n = m_sys.Write(nOut, m_buffer.data() + nWritten, static_cast<size_t>(nRead) - nWritten);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return LastError();
            }
            if (n == 0) {
                return std::make_error_code(std::errc::no_space_on_device);
            }
            nWritten += static_cast<size_t>(n);
            ReportProgress();
        }
        nDone += nRead;
    }
    return {};
}

std::error_code CFileSystem::LinkTemp(CTempFile& temp, const std::string& strName) {
    if (m_bEmptyPathLink) {
        // Links the open file itself; kernels that allow this only with a privilege say ENOENT.
        if (m_sys.LinkAt(temp.m_nFd, "", AT_FDCWD, strName.c_str(), AT_EMPTY_PATH) == 0) {
            return {};
        }
        if (errno != ENOENT) {
            return LastError();
        }
    }
    char szProc[64];
    std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", temp.m_nFd);
    if (m_sys.LinkAt(AT_FDCWD, szProc, AT_FDCWD, strName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return LastError();
    }
    m_bEmptyPathLink = false;  // the way through /proc worked where the direct one did not
    return {};
}

std::error_code CFileSystem::LinkHidden(CTempFile& temp) {
    for (;;) {
        std::string strPath = NextHiddenPath(temp.m_strFolder);
        const std::error_code ec = LinkTemp(temp, strPath);
        if (!ec) {
            temp.m_strHiddenPath = std::move(strPath);
            return {};
        }
        if (ec != std::errc::file_exists) {
            return ec;
        }
    }
}

std::error_code CFileSystem::PublishNew(CTempFile& temp, const std::string& strTarget) {
    if (temp.m_bAnonymous) {
        // linkat never replaces: a taken name fails with EEXIST.
        if (auto ec = LinkTemp(temp, strTarget)) {
            return ec;
        }
        if (auto ec = CloseTemp(temp)) {
            // The name did not exist a moment ago: it is our own, and its contents are in doubt.
            m_sys.UnlinkAt(AT_FDCWD, strTarget.c_str(), 0);
            temp.Discard();
            return ec;
        }
        return {};
    }
    if (m_sys.RenameAt2(AT_FDCWD, temp.m_strHiddenPath.c_str(), AT_FDCWD, strTarget.c_str(), RENAME_NOREPLACE) == 0) {
        temp.m_strHiddenPath.clear();
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return LastError();
    }
    // No RENAME_NOREPLACE on this file system: a hard link never replaces either.
    if (m_sys.LinkAt(AT_FDCWD, temp.m_strHiddenPath.c_str(), AT_FDCWD, strTarget.c_str(), 0) != 0) {
        return LastError();
    }
    temp.Discard();
    return {};
}

std::error_code CFileSystem::PublishOver(CTempFile& temp, const std::string& strTarget) {
    if (temp.m_bAnonymous) {
        // rename() needs a name: give the finished copy a hidden one only for this moment.
        if (auto ec = LinkHidden(temp)) {
            return ec;
        }
        if (auto ec = CloseTemp(temp)) {
            temp.Discard();
            return ec;
        }
    }
    if (m_sys.RenameAt2(AT_FDCWD, temp.m_strHiddenPath.c_str(), AT_FDCWD, strTarget.c_str(), 0) != 0) {
        const auto ec = LastError();
        temp.Discard();
        return ec;
    }
    temp.m_strHiddenPath.clear();
    return {};
}

}  // namespace kelvaro
