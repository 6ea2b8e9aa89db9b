// layerfs: a folder seen through FUSE, as storage that the machine cannot otherwise produce on
// demand: a fixed delay on every request (a share, a phone, a card reader, where each call waits
// on a network or a device), a medium whose flush fails, and a count of the requests that reach
// it. The benchmarks time copies through it; the tests mount it to show what a run does there.
//
//   layerfs BACKING MOUNTPOINT [--delay-ms N] [--fsync-error EIO|ENOSPC] [--count FILE]
//           [FUSE OPTIONS...]
//   fusermount3 -u MOUNTPOINT
//
// Every operation is passed on to BACKING as it stands and sleeps N milliseconds (default 0)
// before it answers. Requests are served on many threads, so calls made at the same time wait
// at the same time, as they would on a network. The kernel's attribute and name caches keep
// their defaults (one second), as a network file system's client would.
//   --fsync-error E  every fsync and fdatasync answers E and puts nothing on the backing disk
//   --count FILE     at unmount, writes "OPERATION COUNT" lines for every request it served

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int g_nBacking = -1;  // the backing folder; every path is taken relative to it
std::chrono::microseconds g_delay{0};
int g_nFsyncError = 0;  // what fsync answers (0: the backing file's own fsync)
const char* g_pszCount = nullptr;

// Every kind of request, counted as served.
enum EOp {
    kGetAttr,
    kAccess,
    kReadLink,
    kOpenDir,
    kReadDir,
    kReleaseDir,
    kMkdir,
    kUnlink,
    kRmdir,
    kSymlink,
    kRename,
    kLink,
    kChmod,
    kChown,
    kTruncate,
    kUtimens,
    kOpen,
    kCreate,
    kRead,
    kWrite,
    kStatFs,
    kFlush,
    kRelease,
    kFsync,
    kSetXattr,
    kGetXattr,
    kListXattr,
    kRemoveXattr,
    kOpCount
};
constexpr std::array<const char*, kOpCount> kOpNames = {
    "getattr", "access", "readlink", "opendir", "readdir",  "releasedir", "mkdir",     "unlink",     "rmdir", "symlink",
    "rename",  "link",   "chmod",    "chown",   "truncate", "utimens",    "open",      "create",     "read",  "write",
    "statfs",  "flush",  "release",  "fsync",   "setxattr", "getxattr",   "listxattr", "removexattr"};
std::array<std::atomic<long>, kOpCount> g_counts{};

// A request: counted, then the wait on the "network", then the backing folder's answer.
void Wait(EOp op) {
    ++g_counts[op];
    if (g_delay.count() > 0) {
        std::this_thread::sleep_for(g_delay);
    }
}

// "/a/b" as a name below the backing folder ("." for the root).
const char* Rel(const char* pszPath) {
    while (*pszPath == '/') {
        ++pszPath;
    }
    return *pszPath == '\0' ? "." : pszPath;
}

int Result(int nResult) {
    return nResult < 0 ? -errno : nResult;
}

int OnGetAttr(const char* pszPath, struct stat* pStat, struct fuse_file_info* pInfo) {
    Wait(kGetAttr);
    if (pInfo != nullptr) {
        return Result(::fstat(static_cast<int>(pInfo->fh), pStat));
    }
    return Result(::fstatat(g_nBacking, Rel(pszPath), pStat, AT_SYMLINK_NOFOLLOW));
}

int OnAccess(const char* pszPath, int nMode) {
    Wait(kAccess);
    return Result(::faccessat(g_nBacking, Rel(pszPath), nMode, 0));
}

int OnReadLink(const char* pszPath, char* pBuffer, size_t nSize) {
    Wait(kReadLink);
    const ssize_t n = ::readlinkat(g_nBacking, Rel(pszPath), pBuffer, nSize - 1);
    if (n < 0) {
        return -errno;
    }
    pBuffer[n] = '\0';
    return 0;
}

int OnOpenDir(const char* pszPath, struct fuse_file_info* pInfo) {
    Wait(kOpenDir);
    const int nFd = ::openat(g_nBacking, Rel(pszPath), O_RDONLY | O_DIRECTORY);
    if (nFd < 0) {
        return -errno;
    }
    DIR* pDir = ::fdopendir(nFd);
    if (pDir == nullptr) {
        const int nErr = errno;
        ::close(nFd);
        return -nErr;
    }
    pInfo->fh = reinterpret_cast<std::uint64_t>(pDir);
    return 0;
}

int OnReadDir(const char* /*pszPath*/, void* pBuffer, fuse_fill_dir_t fill, off_t nOffset, struct fuse_file_info* pInfo,
              enum fuse_readdir_flags /*flags*/) {
    Wait(kReadDir);
    DIR* pDir = reinterpret_cast<DIR*>(pInfo->fh);
    if (nOffset == 0) {
        ::rewinddir(pDir);
    } else {
        ::seekdir(pDir, nOffset);
    }
    while (const struct dirent* pEntry = ::readdir(pDir)) {
        struct stat st {};
        st.st_ino = pEntry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(pEntry->d_type));
        if (fill(pBuffer, pEntry->d_name, &st, ::telldir(pDir), static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    return 0;
}

int OnReleaseDir(const char* /*pszPath*/, struct fuse_file_info* pInfo) {
    Wait(kReleaseDir);
    ::closedir(reinterpret_cast<DIR*>(pInfo->fh));
    return 0;
}

int OnMkdir(const char* pszPath, mode_t nMode) {
    Wait(kMkdir);
    return Result(::mkdirat(g_nBacking, Rel(pszPath), nMode));
}

int OnUnlink(const char* pszPath) {
    Wait(kUnlink);
    return Result(::unlinkat(g_nBacking, Rel(pszPath), 0));
}

int OnRmdir(const char* pszPath) {
    Wait(kRmdir);
    return Result(::unlinkat(g_nBacking, Rel(pszPath), AT_REMOVEDIR));
}

int OnSymlink(const char* pszTarget, const char* pszPath) {
    Wait(kSymlink);
    return Result(::symlinkat(pszTarget, g_nBacking, Rel(pszPath)));
}

int OnRename(const char* pszFrom, const char* pszTo, unsigned int nFlags) {
    Wait(kRename);
    return Result(::renameat2(g_nBacking, Rel(pszFrom), g_nBacking, Rel(pszTo), nFlags));
}

int OnLink(const char* pszFrom, const char* pszTo) {
    Wait(kLink);
    return Result(::linkat(g_nBacking, Rel(pszFrom), g_nBacking, Rel(pszTo), 0));
}

int OnChmod(const char* pszPath, mode_t nMode, struct fuse_file_info* pInfo) {
    Wait(kChmod);
    if (pInfo != nullptr) {
        return Result(::fchmod(static_cast<int>(pInfo->fh), nMode));
    }
    return Result(::fchmodat(g_nBacking, Rel(pszPath), nMode, 0));
}

int OnChown(const char* pszPath, uid_t nUid, gid_t nGid, struct fuse_file_info* pInfo) {
    Wait(kChown);
    if (pInfo != nullptr) {
        return Result(::fchown(static_cast<int>(pInfo->fh), nUid, nGid));
    }
    return Result(::fchownat(g_nBacking, Rel(pszPath), nUid, nGid, AT_SYMLINK_NOFOLLOW));
}

int OnTruncate(const char* pszPath, off_t nSize, struct fuse_file_info* pInfo) {
    Wait(kTruncate);
    if (pInfo != nullptr) {
        return Result(::ftruncate(static_cast<int>(pInfo->fh), nSize));
    }
    const int nFd = ::openat(g_nBacking, Rel(pszPath), O_WRONLY);
    if (nFd < 0) {
        return -errno;
    }
    const int nResult = Result(::ftruncate(nFd, nSize));
    ::close(nFd);
    return nResult;
}

int OnUtimens(const char* pszPath, const struct timespec aTimes[2], struct fuse_file_info* pInfo) {
    Wait(kUtimens);
    if (pInfo != nullptr) {
        return Result(::futimens(static_cast<int>(pInfo->fh), aTimes));
    }
    return Result(::utimensat(g_nBacking, Rel(pszPath), aTimes, AT_SYMLINK_NOFOLLOW));
}

int OnOpen(const char* pszPath, struct fuse_file_info* pInfo) {
    Wait(kOpen);
    const int nFd = ::openat(g_nBacking, Rel(pszPath), pInfo->flags);
    if (nFd < 0) {
        return -errno;
    }
    pInfo->fh = static_cast<std::uint64_t>(nFd);
    return 0;
}

int OnCreate(const char* pszPath, mode_t nMode, struct fuse_file_info* pInfo) {
    Wait(kCreate);
    const int nFd = ::openat(g_nBacking, Rel(pszPath), pInfo->flags | O_CREAT, nMode);
    if (nFd < 0) {
        return -errno;
    }
    pInfo->fh = static_cast<std::uint64_t>(nFd);
    return 0;
}

int OnRead(const char* /*pszPath*/, char* pBuffer, size_t nSize, off_t nOffset, struct fuse_file_info* pInfo) {
    Wait(kRead);
    const ssize_t n = ::pread(static_cast<int>(pInfo->fh), pBuffer, nSize, nOffset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int OnWrite(const char* /*pszPath*/, const char* pBuffer, size_t nSize, off_t nOffset, struct fuse_file_info* pInfo) {
    Wait(kWrite);
    const ssize_t n = ::pwrite(static_cast<int>(pInfo->fh), pBuffer, nSize, nOffset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int OnStatFs(const char* /*pszPath*/, struct statvfs* pStat) {
    Wait(kStatFs);
    return Result(::fstatvfs(g_nBacking, pStat));
}

int OnFlush(const char* /*pszPath*/, struct fuse_file_info* pInfo) {
    Wait(kFlush);
    // A close of a duplicate: the backing file's own errors at close come out here.
    return Result(::close(::dup(static_cast<int>(pInfo->fh))));
}

int OnRelease(const char* /*pszPath*/, struct fuse_file_info* pInfo) {
    Wait(kRelease);
    ::close(static_cast<int>(pInfo->fh));
    return 0;
}

int OnFsync(const char* /*pszPath*/, int bDataOnly, struct fuse_file_info* pInfo) {
    Wait(kFsync);
    if (g_nFsyncError != 0) {
        return -g_nFsyncError;  // a medium that cannot hold what it was given
    }
    const int nFd = static_cast<int>(pInfo->fh);
    return Result(bDataOnly != 0 ? ::fdatasync(nFd) : ::fsync(nFd));
}

// Extended attributes through a descriptor of the entry itself (a link is not followed).
template <class F>
int WithPathFd(const char* pszPath, F f) {
    const int nFd = ::openat(g_nBacking, Rel(pszPath), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (nFd < 0) {
        return -errno;
    }
    const ssize_t n = f(nFd);
    const int nErr = errno;
    ::close(nFd);
    return n < 0 ? -nErr : static_cast<int>(n);
}

int OnSetXattr(const char* pszPath, const char* pszName, const char* pValue, size_t nSize, int nFlags) {
    Wait(kSetXattr);
    return WithPathFd(pszPath, [&](int nFd) { return ::fsetxattr(nFd, pszName, pValue, nSize, nFlags); });
}

int OnGetXattr(const char* pszPath, const char* pszName, char* pValue, size_t nSize) {
    Wait(kGetXattr);
    return WithPathFd(pszPath, [&](int nFd) { return ::fgetxattr(nFd, pszName, pValue, nSize); });
}

int OnListXattr(const char* pszPath, char* pList, size_t nSize) {
    Wait(kListXattr);
    return WithPathFd(pszPath, [&](int nFd) { return ::flistxattr(nFd, pList, nSize); });
}

int OnRemoveXattr(const char* pszPath, const char* pszName) {
    Wait(kRemoveXattr);
    return WithPathFd(pszPath, [&](int nFd) { return ::fremovexattr(nFd, pszName); });
}

void* OnInit(struct fuse_conn_info* /*pConn*/, struct fuse_config* pConfig) {
    // Inode numbers and the kernel's view of permissions as the backing folder has them.
    pConfig->use_ino = 1;
    pConfig->nullpath_ok = 1;
    return nullptr;
}

void OnDestroy(void* /*pData*/) {
    if (g_pszCount == nullptr) {
        return;
    }
    if (FILE* pFile = std::fopen(g_pszCount, "w")) {
        for (int op = 0; op < kOpCount; ++op) {
            std::fprintf(pFile, "%s %ld\n", kOpNames[op], g_counts[op].load());
        }
        std::fclose(pFile);
    }
}

struct fuse_operations Operations() {
    struct fuse_operations ops {};
    ops.init = OnInit;
    ops.destroy = OnDestroy;
    ops.getattr = OnGetAttr;
    ops.access = OnAccess;
    ops.readlink = OnReadLink;
    ops.opendir = OnOpenDir;
    ops.readdir = OnReadDir;
    ops.releasedir = OnReleaseDir;
    ops.mkdir = OnMkdir;
    ops.unlink = OnUnlink;
    ops.rmdir = OnRmdir;
    ops.symlink = OnSymlink;
    ops.rename = OnRename;
    ops.link = OnLink;
    ops.chmod = OnChmod;
    ops.chown = OnChown;
    ops.truncate = OnTruncate;
    ops.utimens = OnUtimens;
    ops.open = OnOpen;
    ops.create = OnCreate;
    ops.read = OnRead;
    ops.write = OnWrite;
    ops.statfs = OnStatFs;
    ops.flush = OnFlush;
    ops.release = OnRelease;
    ops.fsync = OnFsync;
    ops.setxattr = OnSetXattr;
    ops.getxattr = OnGetXattr;
    ops.listxattr = OnListXattr;
    ops.removexattr = OnRemoveXattr;
    return ops;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: layerfs BACKING MOUNTPOINT [--delay-ms N] [--fsync-error EIO|ENOSPC] [--count FILE] "
                 "[FUSE OPTIONS...]\n");
    return 2;
}

int ErrorNumber(const char* pszName) {
    if (std::strcmp(pszName, "EIO") == 0) {
        return EIO;
    }
    if (std::strcmp(pszName, "ENOSPC") == 0) {
        return ENOSPC;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    g_nBacking = ::open(argv[1], O_RDONLY | O_DIRECTORY);
    if (g_nBacking < 0) {
        std::fprintf(stderr, "layerfs: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    // fuse_main gets the mount point and the options left after ours.
    std::vector<char*> args = {argv[0], argv[2]};
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--delay-ms") == 0 && i + 1 < argc) {
            g_delay = std::chrono::microseconds(static_cast<long>(std::strtod(argv[++i], nullptr) * 1000));
        } else if (std::strcmp(argv[i], "--fsync-error") == 0 && i + 1 < argc) {
            g_nFsyncError = ErrorNumber(argv[++i]);
            if (g_nFsyncError == 0) {
                return Usage();
            }
        } else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            g_pszCount = argv[++i];
        } else {
            args.push_back(argv[i]);
        }
    }
    // The user's view of every file as it is in the backing folder; the kernel checks access.
    static char szDefault[] = "-odefault_permissions";
    args.push_back(szDefault);
    const struct fuse_operations ops = Operations();
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
