// CFileSystem over POSIX: folders by handle (opened, made, walked up), names looked at in them,
// and what a run asks of the output's file system (room for handles, a flush).

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/FileSystemShared.h"
#include "platform/posix/PlatformFs.h"
#include "platform/posix/SysCalls.h"

namespace kelvaro {

std::error_code QuotaExceeded() {
    return {EDQUOT, std::generic_category()};
}

void CFolder::Close() noexcept {
    if (m_native.h >= 0) {
        m_native.pSys->Close(m_native.h);
        m_native.h = kNoHandle;
    }
    m_native.passesOnAcl.Set(CFolderFact::kUnknown);
    m_native.flushesEachCopy.Set(CFolderFact::kUnknown);
}

CFileSystemNative::CFileSystemNative(CSysCalls& sysCalls)
    : sys(sysCalls), bProcFd(sysCalls.FAccessAt(AT_FDCWD, "/proc/self/fd", X_OK, 0) == 0) {}

CFileSystem::CFileSystem(CSysCalls& sys) : m_native(sys) {
    // A file-size limit (ulimit -f) must fail the one copy that exceeds it (EFBIG), not end
    // the process.
    static const bool s_bIgnored = (::signal(SIGXFSZ, SIG_IGN), true);
    (void)s_bIgnored;
}

CFileSystem::CFileSystem() : CFileSystem(CSysCalls::Real()) {}

uid_t CPlatformFs::Euid(CFileSystem& fs) {
    if (fs.m_native.nEuid < 0) {
        fs.m_native.nEuid = static_cast<long>(fs.m_native.sys.GetEuid());
    }
    return static_cast<uid_t>(fs.m_native.nEuid);
}

std::unique_ptr<CFileSystem> CFileSystem::NewLike() const {
    return std::make_unique<CFileSystem>(m_native.sys);
}

bool CFileSystem::Exists(const std::string& strPath) {
    struct stat st {};
    return m_native.sys.FStatAt(AT_FDCWD, strPath.c_str(), &st, 0) == 0;
}

std::error_code CFileSystem::IsFolder(const std::string& strPath, bool& bFolder) {
    struct stat st {};
    bFolder = false;
    if (m_native.sys.FStatAt(AT_FDCWD, strPath.c_str(), &st, 0) != 0) {
        return LastError();
    }
    bFolder = S_ISDIR(st.st_mode);
    return {};
}

std::error_code CFileSystem::CreateFolder(const std::string& strPath) {
    if (m_native.sys.MkdirAt(AT_FDCWD, strPath.c_str(), 0777) != 0) {
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::OpenFolder(const std::string& strPath, CFolder& folder) {
    return CPlatformFs::OpenFolderAt(*this, AT_FDCWD, strPath, true, folder);
}

std::error_code CFileSystem::OpenFolderIn(const CFolder& parent, const std::string& strName, bool bFollowLinks,
                                          CFolder& folder) {
    return CPlatformFs::OpenFolderAt(*this, parent.m_native.h, strName, bFollowLinks, folder);
}

std::error_code CPlatformFs::OpenFolderAt(CFileSystem& fs, int nParent, const std::string& strName, bool bFollowLinks,
                                          CFolder& folder) {
    CSysCalls& sys = fs.m_native.sys;
    folder.Close();
    const int nFd = RetryOnInterrupt([&] {
        return sys.OpenAt(nParent, strName.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NONBLOCK | (bFollowLinks ? 0 : O_NOFOLLOW), 0);
    });
    if (nFd < 0) {
        const int nErr = errno;
        if (!bFollowLinks && (nErr == ELOOP || nErr == ENOTDIR)) {
            struct stat st {};
            if (sys.FStatAt(nParent, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                return S_ISLNK(st.st_mode) ? EFsError::LinkedFolder : EFsError::NotAFolder;
            }
        }
        return {nErr, std::generic_category()};
    }
    struct stat st {};
    if (sys.FStat(nFd, &st) != 0) {
        const auto ec = LastError();
        sys.Close(nFd);
        return ec;
    }
    folder.m_native = {nFd, &sys, {}, {}};
    folder.m_id = IdOf(st);
    return {};
}

std::error_code CFileSystem::OpenParent(const CFolder& child, CFolder& parent) {
    return OpenFolderIn(child, "..", true, parent);
}

std::error_code CFileSystem::MakeFolderIn(const CFolder& parent, const std::string& strName) {
    if (m_native.sys.MkdirAt(parent.m_native.h, strName.c_str(), 0777) != 0) {
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::OpenUp(const CFolder& folder, CFolder& up, bool& bTop) {
    up.Close();
    bTop = false;
    // An O_PATH handle needs no read permission on the parent (a parent of mode 0711 is
    // common). At the root ".." is the folder itself.
    const int nUp = RetryOnInterrupt(
        [&] { return m_native.sys.OpenAt(folder.m_native.h, "..", O_PATH | O_DIRECTORY | O_NOCTTY, 0); });
    if (nUp < 0) {
        return LastError();
    }
    up.m_native = {nUp, &m_native.sys, {}, {}};
    struct stat st {};
    if (m_native.sys.FStat(nUp, &st) != 0) {
        const auto ec = LastError();
        up.Close();
        return ec;
    }
    up.m_id = IdOf(st);
    if (up.m_id == folder.Id()) {
        bTop = true;
        up.Close();
    }
    return {};
}

bool CFileSystem::MayLieWithin(const CFileId& /*id*/, const CFileId& /*idAncestor*/) {
    return true;  // a mount puts any file system below any folder
}

std::error_code CFileSystem::CheckWritable(const CFolder& folder) {
    if (m_native.sys.FAccessAt(folder.m_native.h, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::LooksWritable(const CFolder& folder) {
    return CheckWritable(folder);  // asks the kernel, creates nothing
}

std::error_code CFileSystem::Identify(const CFolder& folder, const std::string& strName, bool& bExists, CFileId& id) {
    struct stat st {};
    bExists = false;
    if (m_native.sys.FStatAt(folder.m_native.h, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return LastError();
    }
    bExists = true;
    id = IdOf(st);
    return {};
}

std::size_t CFileSystem::DescriptorBudget() {
    // What the rest needs whatever the run holds: the standard streams, the walk's folders (the
    // root, the folder being sorted, a parent or two), the output root, a source and a copy in
    // hand, the count's walk and the date-taken reader's pipe, the window system's own.
    constexpr std::size_t kReserved = 16;
    constexpr std::size_t kLeast = 4;
    struct rlimit limit {};
    if (m_native.sys.GetRlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1024;
    }
    const auto nLimit = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, 1u << 20));
    return std::max(kLeast, nLimit > kReserved ? nLimit - kReserved : 0);
}

std::error_code CFileSystem::ChangeTime(const CFolder& folder, CFileTime& time) {
    struct stat st {};
    if (m_native.sys.FStat(folder.m_native.h, &st) != 0) {
        return LastError();
    }
    time = TimeOf(st.st_ctim);
    return {};
}

std::error_code CFileSystem::FreeSpace(const CFolder& folder, std::int64_t& nFree) {
    struct statvfs st {};
    if (m_native.sys.FStatVfs(folder.m_native.h, &st) != 0) {
        return LastError();
    }
    nFree = static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
    return {};
}

std::error_code CFileSystem::FlushFileSystem(const CFolder& folder) {
    if (m_native.sys.SyncFs(folder.m_native.h) != 0) {
        return LastError();
    }
    return {};
}

}  // namespace kelvaro
