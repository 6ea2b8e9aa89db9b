/*
 * Forwards each virtual method to one system or C library call and hands back its result
 * untouched, so errno reaches the caller as the call left it. Nothing here retries or translates
 * errors: callers wrap interruptible calls in RetryOnInterrupt and read errno before making
 * another call. The object keeps no state of its own.
 */
#include "platform/posix/SysCalls.h"

#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

namespace kelvaro {

CSysCalls& CSysCalls::Real() {
    // Built on the first call, once even when threads race to it.
    static CSysCalls s_real;
    return s_real;
}

int CSysCalls::OpenAt(int nDirFd, const char* pszPath, int nFlags, mode_t nMode) {
    // Close-on-exec is added here for every open, so callers leave it out and no descriptor leaks
    // into a program started later.
    return ::openat(nDirFd, pszPath, nFlags | O_CLOEXEC, nMode);
}

int CSysCalls::Close(int nFd) {
    // Not to be repeated on EINTR: Linux has already freed the number, and a second close could
    // hit a descriptor another thread just got.
    return ::close(nFd);
}

int CSysCalls::Dup(int nFd) {
    // Plain dup would clear close-on-exec. The duplicate shares the open file description, so
    // closing it leaves an F_OFD_SETLK lock in place.
    return ::fcntl(nFd, F_DUPFD_CLOEXEC, 0);
}

int CSysCalls::FcntlLock(int nFd, int nCmd, struct flock* pLock) {
    return ::fcntl(nFd, nCmd, pLock);
}

int CSysCalls::FAccessAt(int nDirFd, const char* pszPath, int nMode, int nFlags) {
    return ::faccessat(nDirFd, pszPath, nMode, nFlags);
}

uid_t CSysCalls::GetEuid() {
    return ::geteuid();
}

pid_t CSysCalls::GetPid() {
    return ::getpid();
}

int CSysCalls::GetRlimit(int nResource, struct rlimit* pLimit) {
    return ::getrlimit(nResource, pLimit);
}

int CSysCalls::FStat(int nFd, struct stat* pStat) {
    return ::fstat(nFd, pStat);
}

int CSysCalls::FStatAt(int nDirFd, const char* pszPath, struct stat* pStat, int nFlags) {
    return ::fstatat(nDirFd, pszPath, pStat, nFlags);
}

ssize_t CSysCalls::Read(int nFd, void* pBuffer, size_t nCount) {
    return ::read(nFd, pBuffer, nCount);
}

ssize_t CSysCalls::PRead(int nFd, void* pBuffer, size_t nCount, off_t nOffset) {
    return ::pread(nFd, pBuffer, nCount, nOffset);
}

ssize_t CSysCalls::Write(int nFd, const void* pBuffer, size_t nCount) {
    return ::write(nFd, pBuffer, nCount);
}

ssize_t CSysCalls::CopyFileRange(int nFdIn, off_t* pOffIn, int nFdOut, off_t* pOffOut, size_t nCount) {
    // A null offset uses and advances that file's own position; otherwise the pointed-to offset
    // advances instead.
    return ::copy_file_range(nFdIn, pOffIn, nFdOut, pOffOut, nCount, 0);
}

off_t CSysCalls::LSeek(int nFd, off_t nOffset, int nWhence) {
    return ::lseek(nFd, nOffset, nWhence);
}

int CSysCalls::FTruncate(int nFd, off_t nLength) {
    return ::ftruncate(nFd, nLength);
}

int CSysCalls::FChmod(int nFd, mode_t nMode) {
    return ::fchmod(nFd, nMode);
}

int CSysCalls::FUtimens(int nFd, const struct timespec aTimes[2]) {
    return ::futimens(nFd, aTimes);
}

int CSysCalls::MkdirAt(int nDirFd, const char* pszPath, mode_t nMode) {
    return ::mkdirat(nDirFd, pszPath, nMode);
}

int CSysCalls::LinkAt(int nOldDirFd, const char* pszOld, int nNewDirFd, const char* pszNew, int nFlags) {
    return ::linkat(nOldDirFd, pszOld, nNewDirFd, pszNew, nFlags);
}

int CSysCalls::RenameAt2(int nOldDirFd, const char* pszOld, int nNewDirFd, const char* pszNew, unsigned nFlags) {
    // With flags 0 an existing target is replaced, as PublishOver needs; RENAME_NOREPLACE makes it
    // fail with EEXIST.
    return ::renameat2(nOldDirFd, pszOld, nNewDirFd, pszNew, nFlags);
}

int CSysCalls::UnlinkAt(int nDirFd, const char* pszPath, int nFlags) {
    return ::unlinkat(nDirFd, pszPath, nFlags);
}

DIR* CSysCalls::FdOpenDir(int nFd) {
    return ::fdopendir(nFd);
}

struct dirent* CSysCalls::ReadDir(DIR* pDir) {
    // nullptr means the end or an error; only an errno cleared beforehand tells them apart.
    return ::readdir(pDir);
}

int CSysCalls::CloseDir(DIR* pDir) {
    return ::closedir(pDir);
}

ssize_t CSysCalls::FListXattr(int nFd, char* pList, size_t nSize) {
    // With nSize 0 it returns the size needed; a list that has grown since then fails with ERANGE.
    return ::flistxattr(nFd, pList, nSize);
}

ssize_t CSysCalls::FGetXattr(int nFd, const char* pszName, void* pValue, size_t nSize) {
    return ::fgetxattr(nFd, pszName, pValue, nSize);
}

int CSysCalls::FSetXattr(int nFd, const char* pszName, const void* pValue, size_t nSize, int nFlags) {
    return ::fsetxattr(nFd, pszName, pValue, nSize, nFlags);
}

int CSysCalls::FRemoveXattr(int nFd, const char* pszName) {
    return ::fremovexattr(nFd, pszName);
}

int CSysCalls::FChown(int nFd, uid_t nOwner, gid_t nGroup) {
    return ::fchown(nFd, nOwner, nGroup);
}

int CSysCalls::FDataSync(int nFd) {
    return ::fdatasync(nFd);
}

int CSysCalls::SyncFs(int nFd) {
    return ::syncfs(nFd);
}

int CSysCalls::FAdvise(int nFd, off_t nOffset, off_t nLength, int nAdvice) {
    // Failure is a positive number, so a test for a negative result, as in RetryOnInterrupt, does
    // not see it.
    return ::posix_fadvise(nFd, nOffset, nLength, nAdvice);
}

int CSysCalls::FStatVfs(int nFd, struct statvfs* pStat) {
    return ::fstatvfs(nFd, pStat);
}

int CSysCalls::FStatFs(int nFd, struct statfs* pStat) {
    return ::fstatfs(nFd, pStat);
}

int CSysCalls::StatX(int nDirFd, const char* pszPath, int nFlags, unsigned nMask, struct statx* pStat) {
    // An empty path with AT_EMPTY_PATH describes nDirFd itself, as IsMountRoot uses it.
    return ::statx(nDirFd, pszPath, nFlags, nMask, pStat);
}

}  // namespace kelvaro
