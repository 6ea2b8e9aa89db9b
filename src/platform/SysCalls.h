#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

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
    virtual int FStat(int nFd, struct stat* pStat);
    virtual int FStatAt(int nDirFd, const char* pszPath, struct stat* pStat, int nFlags);
    virtual ssize_t Read(int nFd, void* pBuffer, size_t nCount);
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
    // Takes ownership of nFd, as fdopendir does; the stream is released with CloseDir.
    virtual DIR* FdOpenDir(int nFd);
    virtual struct dirent* ReadDir(DIR* pDir);
    virtual int CloseDir(DIR* pDir);
};

}  // namespace kelvaro
