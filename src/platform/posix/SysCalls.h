#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace kelvaro {

// The one seam through which the file layer reaches the kernel. Every method has the
// POSIX contract of the call it is named after: a result of -1 (or nullptr) with errno set
// on failure. Tests derive from it to inject faults the machine cannot produce on demand
// (EINTR, short transfers, a refused copy_file_range, a file replaced at the Nth call).
class CSysCalls {
public:
    virtual ~CSysCalls() = default;

    // The process-wide instance that calls the kernel directly.
    static CSysCalls& Real();

    virtual int OpenAt(int nDirFd, const char* pszPath, int nFlags, mode_t nMode);
    virtual int Close(int nFd);
    virtual int Dup(int nFd);
    // fcntl with a lock record: F_OFD_SETLK and F_OFD_GETLK.
    virtual int FcntlLock(int nFd, int nCmd, struct flock* pLock);
    virtual int FAccessAt(int nDirFd, const char* pszPath, int nMode, int nFlags);
    virtual uid_t GetEuid();
    virtual pid_t GetPid();
    virtual int GetRlimit(int nResource, struct rlimit* pLimit);
    virtual int FStat(int nFd, struct stat* pStat);
    virtual int FStatAt(int nDirFd, const char* pszPath, struct stat* pStat, int nFlags);
    virtual ssize_t Read(int nFd, void* pBuffer, size_t nCount);
    virtual ssize_t PRead(int nFd, void* pBuffer, size_t nCount, off_t nOffset);
    virtual ssize_t Write(int nFd, const void* pBuffer, size_t nCount);
    virtual ssize_t CopyFileRange(int nFdIn, off_t* pOffIn, int nFdOut, off_t* pOffOut, size_t nCount);
    virtual off_t LSeek(int nFd, off_t nOffset, int nWhence);
    virtual int FTruncate(int nFd, off_t nLength);
    virtual int FChmod(int nFd, mode_t nMode);
    virtual int FUtimens(int nFd, const struct timespec aTimes[2]);
    virtual int MkdirAt(int nDirFd, const char* pszPath, mode_t nMode);
    virtual int LinkAt(int nOldDirFd, const char* pszOld, int nNewDirFd, const char* pszNew, int nFlags);
    virtual int RenameAt2(int nOldDirFd, const char* pszOld, int nNewDirFd, const char* pszNew, unsigned nFlags);
    virtual int UnlinkAt(int nDirFd, const char* pszPath, int nFlags);
    // On success takes ownership of nFd, as fdopendir does; the stream is released with CloseDir.
    virtual DIR* FdOpenDir(int nFd);
    virtual struct dirent* ReadDir(DIR* pDir);
    virtual int CloseDir(DIR* pDir);
    virtual ssize_t FListXattr(int nFd, char* pList, size_t nSize);
    virtual ssize_t FGetXattr(int nFd, const char* pszName, void* pValue, size_t nSize);
    virtual int FSetXattr(int nFd, const char* pszName, const void* pValue, size_t nSize, int nFlags);
    virtual int FRemoveXattr(int nFd, const char* pszName);
    virtual int FChown(int nFd, uid_t nOwner, gid_t nGroup);
    virtual int SyncFs(int nFd);
    virtual int FDataSync(int nFd);
    virtual int FStatVfs(int nFd, struct statvfs* pStat);
    virtual int FStatFs(int nFd, struct statfs* pStat);
    virtual int StatX(int nDirFd, const char* pszPath, int nFlags, unsigned nMask, struct statx* pStat);
    // As posix_fadvise: 0, or the error number itself (errno is left alone).
    virtual int FAdvise(int nFd, off_t nOffset, off_t nLength, int nAdvice);
};

// Calls f until it does not fail with EINTR: a signal (a window resize, a Ctrl-C that only sets
// a flag) must not fail a copy.
template <class F>
auto RetryOnInterrupt(F f) -> decltype(f()) {
    for (;;) {
        const auto r = f();
        if (!(r < 0 && errno == EINTR)) {
            return r;
        }
    }
}

}  // namespace kelvaro
