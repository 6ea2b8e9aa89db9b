#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/SysCalls.h"

namespace kelvaro::test {

// Every call of the seam that can fail.
enum class ESys {
    OpenAt,
    Close,
    Dup,
    FcntlLock,
    FAccessAt,
    FStat,
    FStatAt,
    Read,
    PRead,
    Write,
    CopyFileRange,
    LSeek,
    FTruncate,
    FChmod,
    FUtimens,
    MkdirAt,
    LinkAt,
    RenameAt2,
    UnlinkAt,
    FdOpenDir,
    ReadDir,
    CloseDir,
    FListXattr,
    FGetXattr,
    FSetXattr,
    FRemoveXattr,
    FChown,
    SyncFs,
    FDataSync,
    FAdvise,
    FStatFs,
    StatX,
    Count
};

// The real system calls, with faults injected where a machine cannot produce them on demand:
// a call that fails with a chosen errno from its Nth use, transfers cut short, a hook that
// changes the tree right before a chosen call.
class CFaultySysCalls : public CSysCalls {
public:
    struct CRule {
        ESys op;
        int nErrno;
        int nFrom = 1;        // the first call (1-based, counted per op) that fails
        int nTimes = -1;      // how many calls fail; -1: all from nFrom on
        int nFlags = 0;       // OpenAt only: fail only calls with all these flags
        std::string strPath;  // fail only calls whose (first) path contains this
        int nSeen = 0;
    };

    // Calls of op fail with nErrno from the nFrom-th on, nTimes times (-1: always), only for
    // OpenAt calls with all of nFlags and calls whose path contains strPath.
    void Fail(ESys op, int nErrno, int nFrom = 1, int nTimes = -1, int nFlags = 0, std::string strPath = {}) {
        m_rules.push_back({op, nErrno, nFrom, nTimes, nFlags, std::move(strPath), 0});
    }
    int Calls(ESys op) const {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_calls[static_cast<size_t>(op)];
    }

    // Read, Write and CopyFileRange move at most this many bytes a call (0: no limit).
    size_t m_nMaxTransfer = 0;
    // Runs before every call, with the op and its (first) path or nullptr.
    std::function<void(ESys, const char*)> m_onCall;

    int OpenAt(int nDirFd, const char* pszPath, int nFlags, mode_t nMode) override;
    int Close(int nFd) override;
    int Dup(int nFd) override;
    int FcntlLock(int nFd, int nCmd, struct flock* pLock) override;
    int FAccessAt(int nDirFd, const char* pszPath, int nMode, int nFlags) override;
    int FStat(int nFd, struct stat* pStat) override;
    int FStatAt(int nDirFd, const char* pszPath, struct stat* pStat, int nFlags) override;
    ssize_t Read(int nFd, void* pBuffer, size_t nCount) override;
    ssize_t PRead(int nFd, void* pBuffer, size_t nCount, off_t nOffset) override;
    ssize_t Write(int nFd, const void* pBuffer, size_t nCount) override;
    ssize_t CopyFileRange(int nFdIn, off_t* pOffIn, int nFdOut, off_t* pOffOut, size_t nCount) override;
    off_t LSeek(int nFd, off_t nOffset, int nWhence) override;
    int FTruncate(int nFd, off_t nLength) override;
    int FChmod(int nFd, mode_t nMode) override;
    int FUtimens(int nFd, const struct timespec aTimes[2]) override;
    int MkdirAt(int nDirFd, const char* pszPath, mode_t nMode) override;
    int LinkAt(int nOldDirFd, const char* pszOld, int nNewDirFd, const char* pszNew, int nFlags) override;
    int RenameAt2(int nOldDirFd, const char* pszOld, int nNewDirFd, const char* pszNew, unsigned nFlags) override;
    int UnlinkAt(int nDirFd, const char* pszPath, int nFlags) override;
    DIR* FdOpenDir(int nFd) override;
    struct dirent* ReadDir(DIR* pDir) override;
    int CloseDir(DIR* pDir) override;
    ssize_t FListXattr(int nFd, char* pList, size_t nSize) override;
    ssize_t FGetXattr(int nFd, const char* pszName, void* pValue, size_t nSize) override;
    int FSetXattr(int nFd, const char* pszName, const void* pValue, size_t nSize, int nFlags) override;
    int FRemoveXattr(int nFd, const char* pszName) override;
    int FChown(int nFd, uid_t nOwner, gid_t nGroup) override;
    int SyncFs(int nFd) override;
    int FDataSync(int nFd) override;
    int FStatFs(int nFd, struct statfs* pStat) override;
    int StatX(int nDirFd, const char* pszPath, int nFlags, unsigned nMask, struct statx* pStat) override;
    // Its path is the file's, read back from /proc.
    int FAdvise(int nFd, off_t nOffset, off_t nLength, int nAdvice) override;

private:
    // True (errno set) when this call is to fail.
    bool Inject(ESys op, const char* pszPath, int nFlags = 0);
    size_t Clip(size_t nCount) const {
        return (m_nMaxTransfer != 0 && nCount > m_nMaxTransfer) ? m_nMaxTransfer : nCount;
    }

    std::vector<CRule> m_rules;
    std::array<int, static_cast<size_t>(ESys::Count)> m_calls{};
    mutable std::recursive_mutex m_mutex;
};

}  // namespace kelvaro::test
