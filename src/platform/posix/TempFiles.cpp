// CFileSystem over POSIX: temporary copies, unnamed (O_TMPFILE) or under a marked name held
// locked by its writer, and the removal of the leftovers of a writer that is gone.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/FileSystemShared.h"
#include "platform/posix/PlatformFs.h"
#include "platform/posix/SysCalls.h"

namespace kelvaro {
namespace {

// A temporary file's first name, before it is locked and marked: ".kelvaro-new-<pid>-<seq>.tmp".
constexpr char kNewTempTag[] = "new-";
// How often a first name is tried when another run's clean-up took the previous one.
constexpr int kNewTempTries = 8;

// O_TMPFILE is refused this way by file systems that do not have it.
bool IsTmpFileUnsupported(int nErr) {
    return nErr == EOPNOTSUPP || nErr == EISDIR || nErr == EINVAL;
}

// The mark of our temporary files: ".kelvaro-<inode>-<tag>.tmp", the tag a hash of the inode.
// Only a file whose name carries its own inode and the matching tag is taken for one of ours;
// a file that merely looks like one (a user's, copied from elsewhere) has another inode.
std::uint32_t TempTag(std::uint64_t nIno) {
    std::uint32_t nHash = 2166136261u;
    const auto mix = [&](unsigned char c) { nHash = (nHash ^ c) * 16777619u; };
    for (const char c : std::string_view("kelvaro temporary copy")) {
        mix(static_cast<unsigned char>(c));
    }
    for (int i = 0; i < 8; ++i) {
        mix(static_cast<unsigned char>(nIno >> (8 * i)));
    }
    return nHash;
}

std::string MarkedTempName(std::uint64_t nIno) {
    char szName[64];
    std::snprintf(szName, sizeof szName, "%s%llx-%08x%s", kTempPrefix, static_cast<unsigned long long>(nIno),
                  TempTag(nIno), kTempSuffix);
    return szName;
}

// The inode a marked name claims, or 0 when the name is not one of ours.
std::uint64_t MarkedTempInode(const char* pszName) {
    const std::size_t nPrefix = sizeof kTempPrefix - 1;
    if (std::strncmp(pszName, kTempPrefix, nPrefix) != 0) {
        return 0;
    }
    char* pEnd = nullptr;
    const unsigned long long nIno = std::strtoull(pszName + nPrefix, &pEnd, 16);
    if (pEnd == pszName + nPrefix || *pEnd != '-' || nIno == 0) {
        return 0;
    }
    return MarkedTempName(nIno) == pszName ? nIno : 0;
}

// Whether a name is a temporary file's first name: ".kelvaro-new-<pid>-<seq>.tmp", digits only.
bool IsNewTempName(std::string_view name) {
    const std::string_view head = kTempPrefix;
    const std::string_view tag = kNewTempTag;
    const std::string_view tail = kTempSuffix;
    if (name.size() < head.size() + tag.size() + tail.size() || !name.starts_with(head) ||
        !name.substr(head.size()).starts_with(tag) || !name.ends_with(tail)) {
        return false;
    }
    name = name.substr(head.size() + tag.size(), name.size() - head.size() - tag.size() - tail.size());
    const auto isNumber = [](std::string_view part) {
        return !part.empty() && part.size() <= 20 && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::size_t nDash = name.find('-');
    return nDash != std::string_view::npos && isNumber(name.substr(0, nDash)) && isNumber(name.substr(nDash + 1));
}

// Our lock on a temporary file, held while it exists: an open-file-description lock is
// released when its writer ends however it ends, holds across PID namespaces, and network file
// systems pass it on to their server, so other machines see it too.
struct flock WholeFileLock(short nType) {
    struct flock lock {};
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    return lock;
}

}  // namespace

CTempFile::~CTempFile() {
    Discard();
}

void CTempFile::Discard() noexcept {
    // The name goes first, while our lock still tells everyone the file is in use.
    if (!m_native.strHiddenName.empty()) {
        m_native.pSys->UnlinkAt(m_native.nFolderFd, m_native.strHiddenName.c_str(), 0);
        m_native.strHiddenName.clear();
    }
    if (m_native.h >= 0) {
        m_native.pSys->Close(m_native.h);
        m_native.h = kNoHandle;
    }
}

std::error_code CPlatformFs::CreateTemp(CFileSystem& fs, int nFolderFd, mode_t nUnnamedMode, CTempFile& temp) {
    CSysCalls& sys = fs.m_native.sys;
    CTempNative& native = temp.m_native;
    temp.Discard();
    native.pSys = &sys;
    native.nFolderFd = nFolderFd;
    if (fs.m_native.bProcFd) {
        // Without a name nobody but this process can open it, whatever its mode: it is made
        // with the copy's own, which mostly saves changing it afterwards.
        const int nFd =
            RetryOnInterrupt([&] { return sys.OpenAt(nFolderFd, ".", O_TMPFILE | O_WRONLY, nUnnamedMode); });
        if (nFd >= 0) {
            native.h = nFd;
            native.bAnonymous = true;
            return {};
        }
        if (!IsTmpFileUnsupported(errno)) {
            return LastError();
        }
    }
    // A name of our own, created exclusively so no other file is ever opened, locked at once,
    // and then marked with its inode. Until it is locked, another run's clean-up may take the
    // empty file for a leftover (its writer killed right after creating it) and remove it, or
    // hold its lock for a moment: then it is made again under a new name.
    native.bAnonymous = false;
    std::error_code ec;
    for (int nTry = 0; nTry < kNewTempTries; ++nTry) {
        bool bLost = false;
        ec = CreateMarkedTemp(sys, nFolderFd, native, bLost);
        if (!ec || !bLost) {
            break;
        }
    }
    if (ec) {
        temp.Discard();
    }
    return ec;
}

std::error_code CPlatformFs::CreateMarkedTemp(CSysCalls& sys, int nFolderFd, CTempNative& native, bool& bLost) {
    bLost = false;
    std::string strNew;
    int nFd = -1;
    for (;;) {
        char szName[64];
        std::snprintf(szName, sizeof szName, "%s%s%ld-%u%s", kTempPrefix, kNewTempTag, static_cast<long>(sys.GetPid()),
                      NextTempSeq(), kTempSuffix);
        strNew = szName;
        nFd = sys.OpenAt(nFolderFd, szName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
        if (nFd >= 0) {
            break;
        }
        if (errno != EEXIST && errno != EINTR) {
            return LastError();
        }
    }
    native.h = nFd;
    native.strHiddenName = strNew;
    struct flock lock = WholeFileLock(F_WRLCK);
    struct stat st {};
    if (sys.FcntlLock(nFd, F_OFD_SETLK, &lock) != 0) {
        // Held by another run's clean-up, which is about to remove it.
        const auto ec = LastError();
        bLost = errno == EAGAIN || errno == EACCES;
        DropNewTemp(sys, native, !bLost);
        return ec;
    }
    if (sys.FStat(nFd, &st) != 0) {
        const auto ec = LastError();
        DropNewTemp(sys, native, true);
        return ec;
    }
    const std::string strMarked = MarkedTempName(st.st_ino);
    if (sys.RenameAt2(nFolderFd, strNew.c_str(), nFolderFd, strMarked.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == ENOENT) {
            // Removed by another run's clean-up before our lock: the name is not ours to remove.
            bLost = true;
            const auto ec = LastError();
            DropNewTemp(sys, native, false);
            return ec;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            const auto ec = LastError();
            DropNewTemp(sys, native, true);
            return ec;
        }
        // No RENAME_NOREPLACE here: a second name never replaces, then the first goes.
        if (sys.LinkAt(nFolderFd, strNew.c_str(), nFolderFd, strMarked.c_str(), 0) != 0) {
            bLost = errno == ENOENT;
            const auto ec = LastError();
            DropNewTemp(sys, native, !bLost);
            return ec;
        }
        sys.UnlinkAt(nFolderFd, strNew.c_str(), 0);
    }
    native.strHiddenName = strMarked;
    return {};
}

void CPlatformFs::DropNewTemp(CSysCalls& sys, CTempNative& native, bool bOwnName) {
    // A name that another run removed may already be someone else's again: it stays.
    if (bOwnName && !native.strHiddenName.empty()) {
        sys.UnlinkAt(native.nFolderFd, native.strHiddenName.c_str(), 0);
    }
    native.strHiddenName.clear();
    sys.Close(native.h);
    native.h = kNoHandle;
}

std::error_code CPlatformFs::GiveHiddenName(CFileSystem& fs, CTempFile& temp) {
    CSysCalls& sys = fs.m_native.sys;
    // Locked before it has a name, so no other run ever takes it for a leftover.
    struct flock lock = WholeFileLock(F_WRLCK);
    struct stat st {};
    if (sys.FcntlLock(temp.m_native.h, F_OFD_SETLK, &lock) != 0 || sys.FStat(temp.m_native.h, &st) != 0) {
        return LastError();
    }
    const std::string strName = MarkedTempName(st.st_ino);
    if (auto ec = LinkTemp(fs, temp, strName)) {
        return ec;
    }
    temp.m_native.strHiddenName = strName;
    return {};
}

void CFileSystem::RemoveStaleTemps(const CFolder& folder) {
    CSysCalls& sys = m_native.sys;
    CFolder own;
    if (OpenFolderIn(folder, ".", true, own)) {
        return;
    }
    DIR* pDir = sys.FdOpenDir(own.m_native.h);
    if (pDir == nullptr) {
        return;
    }
    own.m_native.h = kNoHandle;
    const int nDirFd = dirfd(pDir);
    const uid_t nSelf = sys.GetEuid();
    while (const struct dirent* pEntry = sys.ReadDir(pDir)) {
        const std::uint64_t nIno = MarkedTempInode(pEntry->d_name);
        const bool bNew = nIno == 0 && IsNewTempName(pEntry->d_name);
        if (nIno == 0 && !bNew) {
            continue;
        }
        // Ours only if it is a regular file of this user that still is the inode its name claims;
        // a first name, made and killed before it was marked, holds nothing yet: only an empty one.
        struct stat st {};
        if (sys.FStatAt(nDirFd, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != nSelf || (bNew ? st.st_size != 0 : st.st_ino != nIno)) {
            continue;
        }
        struct stat stOpen {};
        int nFd = -1;
        if (CPlatformFs::OpenRegularAt(*this, nDirFd, pEntry->d_name, false, O_WRONLY | O_NONBLOCK, stOpen, nFd)) {
            continue;
        }
        struct flock lock = WholeFileLock(F_WRLCK);
        // The lock is free only when its writer is gone; a file system that cannot lock proves nothing.
        if (IdOf(stOpen) == IdOf(st) && sys.FcntlLock(nFd, F_OFD_SETLK, &lock) == 0) {
            struct stat stNow {};
            if (sys.FStatAt(nDirFd, pEntry->d_name, &stNow, AT_SYMLINK_NOFOLLOW) == 0 && IdOf(stNow) == IdOf(st) &&
                (!bNew || stNow.st_size == 0)) {
                sys.UnlinkAt(nDirFd, pEntry->d_name, 0);
            }
        }
        sys.Close(nFd);
    }
    sys.CloseDir(pDir);
}

}  // namespace kelvaro
