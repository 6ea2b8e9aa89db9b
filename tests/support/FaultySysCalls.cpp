/*
 * Puts a check in front of the system calls: each override asks Inject first, and either reports
 * failure with the errno of the matching rule or passes the call on to CSysCalls. Apart from the
 * two closing calls, an injected failure skips the real call, so nothing on disk or in the
 * descriptor changes. Counters, rules and the hook are shared by all the overrides and used under
 * one mutex, which is released before the real call runs.
 */
#include "support/FaultySysCalls.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace kelvaro::test {

// Counts the call, runs the hook, then looks for the first rule that applies, in the order the
// rules were added. A rule that does not match or is used up is passed over, so a later one can
// still make the call fail.
bool CFaultySysCalls::Inject(ESys op, const char* pszPath, int nFlags) {
    // A run's workers call in from several threads: one call of the seam at a time is looked
    // at, its hook included.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Each call counts, whether it fails or not and whatever its path. A rule with nFrom 3 and a
    // strPath therefore starts at the third call of the op, not at the third one on that path.
    const int nCall = ++m_calls[static_cast<size_t>(op)];
    // The hook runs before the rules are read, so a rule it adds already holds for this call. It
    // may use the seam itself, as the mutex is recursive; such nested calls are counted and run
    // the hook again.
    if (m_onCall) {
        m_onCall(op, pszPath);
    }
    for (CRule& rule : m_rules) {
        // All the flags of the rule must be present in the call; a rule without flags matches any.
        // Ops other than OpenAt pass 0 here, so a rule with flags never matches them.
        if (rule.op != op || nCall < rule.nFrom || (rule.nFlags & nFlags) != rule.nFlags) {
            continue;
        }
        // The path is matched as a substring. A call that has no path never matches a rule that
        // names one.
        if (!rule.strPath.empty() &&
            (pszPath == nullptr || std::string_view(pszPath).find(rule.strPath) == std::string_view::npos)) {
            continue;
        }
        // nSeen counts the failures this rule has caused. With nFrom 3 and nTimes 2 and no other
        // condition, calls 3 and 4 fail and call 5 goes through.
        if (rule.nTimes >= 0 && rule.nSeen >= rule.nTimes) {
            continue;
        }
        ++rule.nSeen;
        // Set after the hook has run, so that calls made by the hook cannot overwrite it.
        errno = rule.nErrno;
        return true;
    }
    return false;
}

int CFaultySysCalls::OpenAt(int nDirFd, const char* pszPath, int nFlags, mode_t nMode) {
    return Inject(ESys::OpenAt, pszPath, nFlags) ? -1 : CSysCalls::OpenAt(nDirFd, pszPath, nFlags, nMode);
}

int CFaultySysCalls::Close(int nFd) {
    if (Inject(ESys::Close, nullptr)) {
        CSysCalls::Close(nFd);  // Linux releases the descriptor even when close reports an error
        return -1;
    }
    return CSysCalls::Close(nFd);
}

int CFaultySysCalls::Dup(int nFd) {
    return Inject(ESys::Dup, nullptr) ? -1 : CSysCalls::Dup(nFd);
}

int CFaultySysCalls::FcntlLock(int nFd, int nCmd, struct flock* pLock) {
    return Inject(ESys::FcntlLock, nullptr) ? -1 : CSysCalls::FcntlLock(nFd, nCmd, pLock);
}

int CFaultySysCalls::FAccessAt(int nDirFd, const char* pszPath, int nMode, int nFlags) {
    return Inject(ESys::FAccessAt, pszPath) ? -1 : CSysCalls::FAccessAt(nDirFd, pszPath, nMode, nFlags);
}

int CFaultySysCalls::FStat(int nFd, struct stat* pStat) {
    return Inject(ESys::FStat, nullptr) ? -1 : CSysCalls::FStat(nFd, pStat);
}

int CFaultySysCalls::FStatAt(int nDirFd, const char* pszPath, struct stat* pStat, int nFlags) {
    return Inject(ESys::FStatAt, pszPath) ? -1 : CSysCalls::FStatAt(nDirFd, pszPath, pStat, nFlags);
}

ssize_t CFaultySysCalls::Read(int nFd, void* pBuffer, size_t nCount) {
    // A clipped transfer looks like an ordinary short read: with m_nMaxTransfer 10, a request for
    // 25 bytes returns at most 10 and the caller has to ask again.
    return Inject(ESys::Read, nullptr) ? -1 : CSysCalls::Read(nFd, pBuffer, Clip(nCount));
}

ssize_t CFaultySysCalls::PRead(int nFd, void* pBuffer, size_t nCount, off_t nOffset) {
    return Inject(ESys::PRead, nullptr) ? -1 : CSysCalls::PRead(nFd, pBuffer, Clip(nCount), nOffset);
}

ssize_t CFaultySysCalls::Write(int nFd, const void* pBuffer, size_t nCount) {
    return Inject(ESys::Write, nullptr) ? -1 : CSysCalls::Write(nFd, pBuffer, Clip(nCount));
}

ssize_t CFaultySysCalls::CopyFileRange(int nFdIn, off_t* pOffIn, int nFdOut, off_t* pOffOut, size_t nCount) {
    return Inject(ESys::CopyFileRange, nullptr)
               ? -1
               : CSysCalls::CopyFileRange(nFdIn, pOffIn, nFdOut, pOffOut, Clip(nCount));
}

off_t CFaultySysCalls::LSeek(int nFd, off_t nOffset, int nWhence) {
    return Inject(ESys::LSeek, nullptr) ? -1 : CSysCalls::LSeek(nFd, nOffset, nWhence);
}

int CFaultySysCalls::FTruncate(int nFd, off_t nLength) {
    return Inject(ESys::FTruncate, nullptr) ? -1 : CSysCalls::FTruncate(nFd, nLength);
}

int CFaultySysCalls::FChmod(int nFd, mode_t nMode) {
    return Inject(ESys::FChmod, nullptr) ? -1 : CSysCalls::FChmod(nFd, nMode);
}

int CFaultySysCalls::FUtimens(int nFd, const struct timespec aTimes[2]) {
    return Inject(ESys::FUtimens, nullptr) ? -1 : CSysCalls::FUtimens(nFd, aTimes);
}

int CFaultySysCalls::MkdirAt(int nDirFd, const char* pszPath, mode_t nMode) {
    return Inject(ESys::MkdirAt, pszPath) ? -1 : CSysCalls::MkdirAt(nDirFd, pszPath, nMode);
}

// Rules and the hook see the new name here, not the old one; RenameAt2 does the same.
int CFaultySysCalls::LinkAt(int nOldDirFd, const char* pszOld, int nNewDirFd, const char* pszNew, int nFlags) {
    return Inject(ESys::LinkAt, pszNew) ? -1 : CSysCalls::LinkAt(nOldDirFd, pszOld, nNewDirFd, pszNew, nFlags);
}

int CFaultySysCalls::RenameAt2(int nOldDirFd, const char* pszOld, int nNewDirFd, const char* pszNew, unsigned nFlags) {
    return Inject(ESys::RenameAt2, pszNew) ? -1 : CSysCalls::RenameAt2(nOldDirFd, pszOld, nNewDirFd, pszNew, nFlags);
}

int CFaultySysCalls::UnlinkAt(int nDirFd, const char* pszPath, int nFlags) {
    return Inject(ESys::UnlinkAt, pszPath) ? -1 : CSysCalls::UnlinkAt(nDirFd, pszPath, nFlags);
}

DIR* CFaultySysCalls::FdOpenDir(int nFd) {
    // A failed fdopendir leaves the descriptor with the caller.
    return Inject(ESys::FdOpenDir, nullptr) ? nullptr : CSysCalls::FdOpenDir(nFd);
}

// The end of a folder is a null pointer too; only the errno set by Inject tells the failure from
// it.
struct dirent* CFaultySysCalls::ReadDir(DIR* pDir) {
    return Inject(ESys::ReadDir, nullptr) ? nullptr : CSysCalls::ReadDir(pDir);
}

int CFaultySysCalls::CloseDir(DIR* pDir) {
    // The stream is really closed before the failure is reported, as the caller cannot use or
    // close it again.
    if (Inject(ESys::CloseDir, nullptr)) {
        CSysCalls::CloseDir(pDir);
        return -1;
    }
    return CSysCalls::CloseDir(pDir);
}

ssize_t CFaultySysCalls::FListXattr(int nFd, char* pList, size_t nSize) {
    return Inject(ESys::FListXattr, nullptr) ? -1 : CSysCalls::FListXattr(nFd, pList, nSize);
}

// The attribute's name takes the place of the path, so strPath picks an attribute here, as it does
// when one is set or removed.
ssize_t CFaultySysCalls::FGetXattr(int nFd, const char* pszName, void* pValue, size_t nSize) {
    return Inject(ESys::FGetXattr, pszName) ? -1 : CSysCalls::FGetXattr(nFd, pszName, pValue, nSize);
}

int CFaultySysCalls::FSetXattr(int nFd, const char* pszName, const void* pValue, size_t nSize, int nFlags) {
    return Inject(ESys::FSetXattr, pszName) ? -1 : CSysCalls::FSetXattr(nFd, pszName, pValue, nSize, nFlags);
}

int CFaultySysCalls::FRemoveXattr(int nFd, const char* pszName) {
    return Inject(ESys::FRemoveXattr, pszName) ? -1 : CSysCalls::FRemoveXattr(nFd, pszName);
}

int CFaultySysCalls::FChown(int nFd, uid_t nOwner, gid_t nGroup) {
    return Inject(ESys::FChown, nullptr) ? -1 : CSysCalls::FChown(nFd, nOwner, nGroup);
}

int CFaultySysCalls::FDataSync(int nFd) {
    return Inject(ESys::FDataSync, nullptr) ? -1 : CSysCalls::FDataSync(nFd);
}

int CFaultySysCalls::SyncFs(int nFd) {
    return Inject(ESys::SyncFs, nullptr) ? -1 : CSysCalls::SyncFs(nFd);
}

int CFaultySysCalls::FStatFs(int nFd, struct statfs* pStat) {
    return Inject(ESys::FStatFs, nullptr) ? -1 : CSysCalls::FStatFs(nFd, pStat);
}

int CFaultySysCalls::StatX(int nDirFd, const char* pszPath, int nFlags, unsigned nMask, struct statx* pStat) {
    return Inject(ESys::StatX, pszPath) ? -1 : CSysCalls::StatX(nDirFd, pszPath, nFlags, nMask, pStat);
}

int CFaultySysCalls::FAdvise(int nFd, off_t nOffset, off_t nLength, int nAdvice) {
    char szProc[64];
    std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", nFd);
    char szPath[4096];
    // readlink adds no terminator, hence the byte kept free for it. If it fails the path is empty,
    // which only rules without a strPath match.
    const ssize_t n = ::readlink(szProc, szPath, sizeof szPath - 1);
    szPath[n < 0 ? 0 : n] = '\0';
    // The error number is the return value, as with posix_fadvise, instead of -1 with errno.
    return Inject(ESys::FAdvise, szPath) ? errno : CSysCalls::FAdvise(nFd, nOffset, nLength, nAdvice);
}

}  // namespace kelvaro::test
