// CFileSystem over POSIX: files opened for reading (sources, and the files a comparison reads),
// never anything but a regular file, and the names a copy may take.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/PlatformFs.h"
#include "platform/posix/SysCalls.h"

namespace kelvaro {

CSourceFile::~CSourceFile() {
    Reset();
}

void CSourceFile::Reset() noexcept {
    if (m_native.h >= 0) {
        // A read-only descriptor has nothing to flush: a close error changes nothing here.
        m_native.pSys->Close(m_native.h);
        m_native.h = kNoHandle;
    }
}

namespace {

// Whether the open file is the root of a mount (a file bind-mounted over a name); false where
// the kernel cannot say.
bool IsMountRoot(CSysCalls& sys, int nFd) {
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx stx {};
    return sys.StatX(nFd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &stx) == 0 &&
           (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
    (void)sys;
    (void)nFd;
    return false;
#endif
}

// Whether this process may open the file with O_NOATIME: its owner may, and so may root
// (a root without the privilege, in a container, is refused and opens as any reader).
bool MayKeepAccessTime(CFileSystem& fs, const struct stat& st) {
    const uid_t nSelf = CPlatformFs::Euid(fs);
    return nSelf == 0 || st.st_uid == nSelf;
}

// Opens with nFlags, and where O_NOATIME among them is refused, as any reader does.
template <class F>
int OpenKeepingAccessTime(F open, int nFlags) {
    const int nFd = RetryOnInterrupt([&] { return open(nFlags); });
    if (nFd < 0 && errno == EPERM && (nFlags & O_NOATIME) != 0) {
        return RetryOnInterrupt([&] { return open(nFlags & ~O_NOATIME); });
    }
    return nFd;
}

// Opens the regular file st that the O_PATH handle nPath (of pszName in nDirFd) shows, with
// nFlags; EFsError::Replaced when what is opened is no longer that file.
std::error_code OpenLookedAt(CSysCalls& sys, int nDirFd, const char* pszName, bool bFollowLinks, int nPath,
                             bool bProcFd, int nFlags, const struct stat& st, int& nFd) {
    if (bProcFd) {
        // Through the handle itself: the very file just looked at, whatever the name holds by now.
        char szProc[64];
        std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", nPath);
        nFd = OpenKeepingAccessTime([&](int nTry) { return sys.OpenAt(AT_FDCWD, szProc, nTry | O_NOCTTY, 0); }, nFlags);
        return nFd < 0 ? LastError() : std::error_code();
    }
    // No /proc: by name once more, non-blocking, and kept only if it is still that file. Only a
    // special file swapped in between these two calls could be opened (and at once closed).
    nFd = OpenKeepingAccessTime(
        [&](int nTry) {
            return sys.OpenAt(nDirFd, pszName, nTry | O_NONBLOCK | O_NOCTTY | (bFollowLinks ? 0 : O_NOFOLLOW), 0);
        },
        nFlags);
    std::error_code ec;
    struct stat stOpen {};
    if (nFd < 0) {
        ec = LastError();
    } else if (sys.FStat(nFd, &stOpen) != 0) {
        ec = LastError();
    } else if (!S_ISREG(stOpen.st_mode) || !(IdOf(stOpen) == IdOf(st))) {
        ec = EFsError::Replaced;
    }
    if (ec && nFd >= 0) {
        sys.Close(nFd);
        nFd = -1;
    }
    return ec;
}

}  // namespace

std::error_code CPlatformFs::OpenRegularAt(CFileSystem& fs, int nDirFd, const char* pszName, bool bFollowLinks,
                                           int nFlags, struct stat& st, int& nFd) {
    CSysCalls& sys = fs.m_native.sys;
    nFd = -1;
    // An O_PATH handle opens nothing: a FIFO's waiting writer is not released, a device does not
    // act. Only what it shows to be a regular file is opened for reading or writing.
    const int nPath = RetryOnInterrupt(
        [&] { return sys.OpenAt(nDirFd, pszName, O_PATH | O_NOCTTY | (bFollowLinks ? 0 : O_NOFOLLOW), 0); });
    if (nPath < 0) {
        return LastError();
    }
    std::error_code ec;
    if (sys.FStat(nPath, &st) != 0) {
        ec = LastError();
    } else if (!S_ISREG(st.st_mode)) {
        ec = EFsError::Replaced;
    } else {
        if ((nFlags & O_NOATIME) != 0 && !MayKeepAccessTime(fs, st)) {
            nFlags &= ~O_NOATIME;  // refused anyway: one call less
        }
        ec = OpenLookedAt(sys, nDirFd, pszName, bFollowLinks, nPath, fs.m_native.bProcFd, nFlags, st, nFd);
    }
    sys.Close(nPath);
    return ec;
}

std::error_code CFileSystem::OpenSource(const CFolder& folder, const CFolderEntry& entry, CSourceFile& source) {
    source.Reset();
    // Follows a link as the listing did; a file the listing typed was no link, and must not be
    // one now.
    struct stat st {};
    int nFd = -1;
    // Read to be copied, compared or dated, never used: its last-access time stays where this
    // user may ask that (their own files).
    if (auto ec = CPlatformFs::OpenRegularAt(*this, folder.m_native.h, entry.strName.c_str(), !entry.bTyped,
                                             O_RDONLY | O_NONBLOCK | O_NOATIME, st, nFd)) {
        return ec;
    }
    source.m_native.pSys = &m_native.sys;
    source.m_native.h = nFd;
    // Like with like: the listing's stat against this one. Where the listing gave the number
    // (a d_ino), a file mounted over the listed name is opened as itself: a stat of the name
    // would have shown that file too.
    if (!(IdOf(st) == entry.id) && !(entry.bTyped && IsMountRoot(m_native.sys, nFd))) {
        source.Reset();
        return EFsError::Replaced;
    }
    source.m_id = IdOf(st);
    source.m_nMode = st.st_mode & 07777;
    source.m_native.nGid = st.st_gid;
    source.m_nSize = st.st_size;
    source.m_nBlocks = st.st_blocks;
    source.m_atime = TimeOf(st.st_atim);
    source.m_mtime = TimeOf(st.st_mtim);
    source.m_ctime = TimeOf(st.st_ctim);
    return {};
}

std::error_code CFileSystem::OpenToCompare(const CFolder& folder, const std::string& strName, CSourceFile& file) {
    file.Reset();
    struct stat st {};
    int nFd = -1;
    // Looked at, not used: its last-access time stays (only its owner may ask that; others read
    // as any reader does).
    if (auto ec = CPlatformFs::OpenRegularAt(*this, folder.m_native.h, strName.c_str(), false,
                                             O_RDONLY | O_NONBLOCK | O_NOATIME, st, nFd)) {
        return ec;
    }
    file.m_native.pSys = &m_native.sys;
    file.m_native.h = nFd;
    file.m_id = IdOf(st);
    file.m_nSize = st.st_size;
    return {};
}

std::error_code CFileSystem::ReadAt(const CSourceFile& file, char* pData, std::size_t nWant, std::int64_t nAt,
                                    std::size_t& nGot) {
    nGot = 0;
    const ssize_t n =
        RetryOnInterrupt([&] { return m_native.sys.PRead(file.m_native.h, pData, nWant, static_cast<off_t>(nAt)); });
    if (n < 0) {
        return LastError();
    }
    nGot = static_cast<std::size_t>(n);
    return {};
}

void CFileSystem::ReadAhead(const CSourceFile& file, std::int64_t nBytes) {
    // Only advice: the kernel starts the reads and returns; a refusal costs nothing but time.
    (void)m_native.sys.FAdvise(file.m_native.h, 0, static_cast<off_t>(nBytes), POSIX_FADV_WILLNEED);
}

std::error_code CFileSystem::StatOpen(const CSourceFile& file, std::int64_t& nSize, CFileTime& mtime,
                                      CFileTime& ctime) {
    struct stat st {};
    if (m_native.sys.FStat(file.m_native.h, &st) != 0) {
        return LastError();
    }
    nSize = st.st_size;
    mtime = TimeOf(st.st_mtim);
    ctime = TimeOf(st.st_ctim);
    return {};
}

std::error_code CFileSystem::CheckName(const std::string& /*strName*/) {
    return {};
}

std::string CFileSystem::NameKey(const std::string& strName) {
    return strName;
}

}  // namespace kelvaro
