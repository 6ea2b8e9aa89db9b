#include "platform/FileSystem.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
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

// The mark of our temporary files: ".kelvaro-<inode>-<tag>.tmp", the tag a hash of the inode.
// Only a file whose name carries its own inode and the matching tag is taken for one of ours;
// a file that merely looks like one (a user's, copied from elsewhere) has another inode.
constexpr char kTempPrefix[] = ".kelvaro-";
constexpr char kTempSuffix[] = ".tmp";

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

// Our lock on a temporary file, held while it exists: an open-file-description lock is
// released when its writer ends however it ends, holds across PID namespaces, and network file
// systems pass it on to their server, so other machines see it too.
struct flock WholeFileLock(short nType) {
    struct flock lock {};
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    return lock;
}

// ACL entries in the form the kernel stores them in "system.posix_acl_access".
constexpr std::uint16_t kAclGroupObj = 0x04;
constexpr std::uint16_t kAclMask = 0x10;

// The permission bits the owning group really has under an ACL (its entry limited by the
// mask), or -1 when the value cannot be read as an ACL.
int AclOwningGroupBits(const std::vector<char>& value, std::size_t nSize) {
    if (nSize < 4 || (nSize - 4) % 8 != 0) {
        return -1;
    }
    const auto u16 = [&](std::size_t i) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(value[i]) |
                                          (static_cast<unsigned char>(value[i + 1]) << 8));
    };
    int nGroup = -1;
    int nMask = 7;
    for (std::size_t i = 4; i + 8 <= nSize; i += 8) {
        if (u16(i) == kAclGroupObj) {
            nGroup = u16(i + 2) & 7;
        } else if (u16(i) == kAclMask) {
            nMask = u16(i + 2) & 7;
        }
    }
    return nGroup < 0 ? -1 : (nGroup & nMask);
}

// Sets the owning group's permission bits in an ACL value (one that AclOwningGroupBits reads).
void SetAclOwningGroupBits(std::vector<char>& value, std::size_t nSize, int nBits) {
    for (std::size_t i = 4; nSize >= 4 && i + 8 <= nSize; i += 8) {
        const auto nTag = static_cast<std::uint16_t>(static_cast<unsigned char>(value[i]) |
                                                     (static_cast<unsigned char>(value[i + 1]) << 8));
        if (nTag == kAclGroupObj) {
            value[i + 2] = static_cast<char>(nBits & 7);
            value[i + 3] = 0;
        }
    }
}

constexpr char kAclAccess[] = "system.posix_acl_access";

bool IsCopiedXattr(std::string_view name) {
    // Security labels and capabilities are the policy's to give, not ours; trusted.* needs a
    // privilege. User attributes and the ACL are the file's own.
    return name.rfind("user.", 0) == 0 || name == kAclAccess;
}

// Whether a list of attribute names (as flistxattr gives it) holds pszName.
bool HasXattr(const std::vector<char>& names, std::ptrdiff_t nList, const char* pszName) {
    for (std::ptrdiff_t i = 0; i < nList;) {
        const std::string_view name(names.data() + i);
        if (name == pszName) {
            return true;
        }
        i += static_cast<std::ptrdiff_t>(name.size()) + 1;
    }
    return false;
}

constexpr size_t kBufferSize = 256 * 1024;
// Small enough that a long copy reports progress several times a second even on a slow disk
// (4 MiB at 40 MB/s is 100 ms), large enough that a call costs nothing next to the bytes it moves.
constexpr size_t kCopyChunk = size_t{4} << 20;

}  // namespace

bool IsOutputFatal(const std::error_code& ec) {
    return ec == std::errc::no_space_on_device || ec == std::errc::read_only_file_system ||
           ec == std::error_code(EDQUOT, std::generic_category());
}

// --- CFolder ------------------------------------------------------------------------------

void CFolder::Close() noexcept {
    if (m_hNative >= 0) {
        m_pSys->Close(static_cast<int>(m_hNative));
        m_hNative = -1;
    }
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
    // The name goes first, while our lock still tells everyone the file is in use.
    if (!m_strHiddenName.empty()) {
        m_pSys->UnlinkAt(m_nFolderFd, m_strHiddenName.c_str(), 0);
        m_strHiddenName.clear();
    }
    if (m_nFd >= 0) {
        m_pSys->Close(m_nFd);
        m_nFd = -1;
    }
}

// --- CFileSystem --------------------------------------------------------------------------

CFileSystem::CFileSystem(CSysCalls& sys)
    : m_sys(sys), m_bProcFd(sys.FAccessAt(AT_FDCWD, "/proc/self/fd", X_OK, 0) == 0) {
    // A file-size limit (ulimit -f) must fail the one copy that exceeds it (EFBIG), not end
    // the process.
    static const bool s_bIgnored = (::signal(SIGXFSZ, SIG_IGN), true);
    (void)s_bIgnored;
}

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

std::error_code CFileSystem::OpenFolder(const std::string& strPath, CFolder& folder) {
    return OpenFolderAt(AT_FDCWD, strPath, true, folder);
}

std::error_code CFileSystem::OpenFolderIn(const CFolder& parent, const std::string& strName, bool bFollowLinks,
                                          CFolder& folder) {
    return OpenFolderAt(static_cast<int>(parent.m_hNative), strName, bFollowLinks, folder);
}

std::error_code CFileSystem::OpenFolderAt(int nParent, const std::string& strName, bool bFollowLinks, CFolder& folder) {
    folder.Close();
    const int nFd = RetryOnInterrupt([&] {
        return m_sys.OpenAt(nParent, strName.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NONBLOCK | (bFollowLinks ? 0 : O_NOFOLLOW), 0);
    });
    if (nFd < 0) {
        const int nErr = errno;
        if (!bFollowLinks && (nErr == ELOOP || nErr == ENOTDIR)) {
            struct stat st {};
            if (m_sys.FStatAt(nParent, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                return S_ISLNK(st.st_mode) ? EFsError::LinkedFolder : EFsError::NotAFolder;
            }
        }
        return {nErr, std::generic_category()};
    }
    struct stat st {};
    if (m_sys.FStat(nFd, &st) != 0) {
        const auto ec = LastError();
        m_sys.Close(nFd);
        return ec;
    }
    folder.m_hNative = nFd;
    folder.m_pSys = &m_sys;
    folder.m_id = IdOf(st);
    return {};
}

std::error_code CFileSystem::OpenParent(const CFolder& child, CFolder& parent) {
    return OpenFolderIn(child, "..", true, parent);
}

std::error_code CFileSystem::MakeFolderIn(const CFolder& parent, const std::string& strName) {
    if (m_sys.MkdirAt(static_cast<int>(parent.m_hNative), strName.c_str(), 0777) != 0) {
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::IsWithin(const CFolder& folder, const CFileId& idAncestor, bool& bWithin) {
    // Until it is proven otherwise, inside: the caller then takes every file there for a source.
    bWithin = true;
    if (folder.Id() == idAncestor) {
        return {};
    }
    // Up through ".." by O_PATH handles, which need no read permission on the parents (a
    // parent of mode 0711 is common), up to the root, where ".." is the folder itself. A bound
    // keeps a strange file system from holding us here.
    int nCurrent = static_cast<int>(folder.m_hNative);
    CFileId idCurrent = folder.Id();
    std::error_code ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    for (int nLevel = 0; nLevel < 65536; ++nLevel) {
        const int nUp =
            RetryOnInterrupt([&] { return m_sys.OpenAt(nCurrent, "..", O_PATH | O_DIRECTORY | O_NOCTTY, 0); });
        if (nCurrent != folder.m_hNative) {
            m_sys.Close(nCurrent);
        }
        if (nUp < 0) {
            return LastError();
        }
        nCurrent = nUp;
        struct stat st {};
        if (m_sys.FStat(nCurrent, &st) != 0) {
            ec = LastError();
            break;
        }
        const CFileId idUp = IdOf(st);
        if (idUp == idAncestor) {
            ec.clear();
            break;
        }
        if (idUp == idCurrent) {
            bWithin = false;
            ec.clear();
            break;
        }
        idCurrent = idUp;
    }
    m_sys.Close(nCurrent);
    return ec;
}

std::error_code CFileSystem::CheckWritable(const CFolder& folder) {
    if (m_sys.FAccessAt(static_cast<int>(folder.m_hNative), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::ListFolder(const CFolder& folder, EListing listing, std::vector<CFolderEntry>& entries) {
    entries.clear();
    // A description of its own: readdir moves an offset that the folder's handle must not share.
    CFolder own;
    if (auto ec = OpenFolderIn(folder, ".", true, own)) {
        return ec;
    }
    DIR* pDir = m_sys.FdOpenDir(static_cast<int>(own.m_hNative));
    if (pDir == nullptr) {
        return LastError();
    }
    own.m_hNative = -1;  // the stream owns it now
    const int nDirFd = dirfd(pDir);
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
        entry.bLink = pEntry->d_type == DT_LNK;
        const bool bStat = listing == EListing::Classify || pEntry->d_type == DT_LNK || pEntry->d_type == DT_UNKNOWN;
        if (!bStat) {
            entry.kind = pEntry->d_type == DT_DIR ? EFileKind::Folder : EFileKind::Other;
        } else {
            struct stat st {};
            if (m_sys.FStatAt(nDirFd, pszName, &st, 0) == 0) {
                entry.kind = KindOf(st.st_mode);
                entry.id = IdOf(st);
                entry.nSize = st.st_size;
                if (pEntry->d_type == DT_UNKNOWN) {
                    struct stat stLink {};
                    entry.bLink =
                        m_sys.FStatAt(nDirFd, pszName, &stLink, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(stLink.st_mode);
                }
            } else {
                entry.ecClassify = LastError();
                struct stat stLink {};
                if (m_sys.FStatAt(nDirFd, pszName, &stLink, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(stLink.st_mode)) {
                    entry.bLink = true;
                    if (entry.ecClassify == std::errc::no_such_file_or_directory) {
                        entry.kind = EFileKind::Missing;
                        entry.ecClassify = EFsError::DanglingLink;
                    }
                }
            }
            if (listing == EListing::FoldersOnly && entry.kind != EFileKind::Folder) {
                entry.kind = EFileKind::Other;
                entry.ecClassify.clear();
            }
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

std::error_code CFileSystem::Identify(const CFolder& folder, const std::string& strName, bool& bExists, CFileId& id) {
    struct stat st {};
    bExists = false;
    if (m_sys.FStatAt(static_cast<int>(folder.m_hNative), strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return LastError();
    }
    bExists = true;
    id = IdOf(st);
    return {};
}

std::size_t CFileSystem::FolderHandleBudget() {
    // A quarter of the limit leaves the rest to the walk, the copies and the window's own.
    struct rlimit limit {};
    if (m_sys.GetRlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 256;
    }
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 16, 4096);
}

void CFileSystem::RemoveStaleTemps(const CFolder& folder) {
    CFolder own;
    if (OpenFolderIn(folder, ".", true, own)) {
        return;
    }
    DIR* pDir = m_sys.FdOpenDir(static_cast<int>(own.m_hNative));
    if (pDir == nullptr) {
        return;
    }
    own.m_hNative = -1;
    const int nDirFd = dirfd(pDir);
    const uid_t nSelf = m_sys.GetEuid();
    while (const struct dirent* pEntry = m_sys.ReadDir(pDir)) {
        const std::uint64_t nIno = MarkedTempInode(pEntry->d_name);
        if (nIno == 0) {
            continue;
        }
        // Ours only if it is a regular file of this user that still is the inode its name claims.
        struct stat st {};
        if (m_sys.FStatAt(nDirFd, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_ino != nIno || st.st_uid != nSelf) {
            continue;
        }
        struct stat stOpen {};
        int nFd = -1;
        if (OpenRegularAt(nDirFd, pEntry->d_name, false, O_WRONLY | O_NONBLOCK, stOpen, nFd)) {
            continue;
        }
        struct flock lock = WholeFileLock(F_WRLCK);
        // The lock is free only when its writer is gone; a file system that cannot lock proves nothing.
        if (IdOf(stOpen) == IdOf(st) && m_sys.FcntlLock(nFd, F_OFD_SETLK, &lock) == 0) {
            struct stat stNow {};
            if (m_sys.FStatAt(nDirFd, pEntry->d_name, &stNow, AT_SYMLINK_NOFOLLOW) == 0 && IdOf(stNow) == IdOf(st)) {
                m_sys.UnlinkAt(nDirFd, pEntry->d_name, 0);
            }
        }
        m_sys.Close(nFd);
    }
    m_sys.CloseDir(pDir);
}

std::error_code CFileSystem::OpenRegularAt(int nDirFd, const char* pszName, bool bFollowLinks, int nFlags,
                                           struct stat& st, int& nFd) {
    nFd = -1;
    // An O_PATH handle opens nothing: a FIFO's waiting writer is not released, a device does not
    // act. Only what it shows to be a regular file is opened for reading or writing.
    const int nPath = RetryOnInterrupt(
        [&] { return m_sys.OpenAt(nDirFd, pszName, O_PATH | O_NOCTTY | (bFollowLinks ? 0 : O_NOFOLLOW), 0); });
    if (nPath < 0) {
        return LastError();
    }
    std::error_code ec;
    if (m_sys.FStat(nPath, &st) != 0) {
        ec = LastError();
    } else if (!S_ISREG(st.st_mode)) {
        ec = EFsError::Replaced;
    } else if (m_bProcFd) {
        // Through the handle itself: the very file just looked at, whatever the name holds by now.
        char szProc[64];
        std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", nPath);
        nFd = RetryOnInterrupt([&] { return m_sys.OpenAt(AT_FDCWD, szProc, nFlags | O_NOCTTY, 0); });
        if (nFd < 0) {
            ec = LastError();
        }
    } else {
        // No /proc: by name once more, non-blocking, and kept only if it is still that file. Only
        // a special file swapped in between these two calls could be opened (and at once closed).
        nFd = RetryOnInterrupt([&] {
            return m_sys.OpenAt(nDirFd, pszName, nFlags | O_NONBLOCK | O_NOCTTY | (bFollowLinks ? 0 : O_NOFOLLOW), 0);
        });
        struct stat stOpen {};
        if (nFd < 0) {
            ec = LastError();
        } else if (m_sys.FStat(nFd, &stOpen) != 0) {
            ec = LastError();
        } else if (!S_ISREG(stOpen.st_mode) || !(IdOf(stOpen) == IdOf(st))) {
            ec = EFsError::Replaced;
        }
        if (ec && nFd >= 0) {
            m_sys.Close(nFd);
            nFd = -1;
        }
    }
    m_sys.Close(nPath);
    return ec;
}

std::error_code CFileSystem::OpenSource(const CFolder& folder, const CFolderEntry& entry, CSourceFile& source) {
    source.Reset();
    // Follows a link as the listing did.
    struct stat st {};
    int nFd = -1;
    if (auto ec = OpenRegularAt(static_cast<int>(folder.m_hNative), entry.strName.c_str(), true, O_RDONLY | O_NONBLOCK,
                                st, nFd)) {
        return ec;
    }
    source.m_pSys = &m_sys;
    source.m_nFd = nFd;
    // Like with like: the listing's stat against this one (a d_ino can differ from st_ino on
    // overlay and bind mounts).
    if (!(IdOf(st) == entry.id)) {
        source.Reset();
        return EFsError::Replaced;
    }
    source.m_id = IdOf(st);
    source.m_nMode = st.st_mode & 07777;
    source.m_nGid = st.st_gid;
    source.m_nSize = st.st_size;
    source.m_nBlocks = st.st_blocks;
    source.m_atime = TimeOf(st.st_atim);
    source.m_mtime = TimeOf(st.st_mtim);
    source.m_ctime = TimeOf(st.st_ctim);
    return {};
}

std::error_code CFileSystem::HasSameContents(CSourceFile& source, const CFolder& folder, const std::string& strName,
                                             bool& bSame) {
    bSame = false;
    struct stat st {};
    int nFd = -1;
    // Not through a link, and nothing but a regular file. Whatever cannot be opened (a link, a
    // vanished name, a file we may not read) is not the same as far as we can know.
    if (OpenRegularAt(static_cast<int>(folder.m_hNative), strName.c_str(), false, O_RDONLY | O_NONBLOCK, st, nFd)) {
        return {};
    }
    struct CCloser {
        CSysCalls& sys;
        int nFd;
        ~CCloser() { sys.Close(nFd); }
    } closer{m_sys, nFd};
    if (st.st_size != source.m_nSize) {
        return {};
    }
    if (m_buffer.size() < kBufferSize) {
        m_buffer.resize(kBufferSize);
    }
    m_compare.resize(kBufferSize);
    // pread on the source: its offset must stay where a copy would start.
    for (std::int64_t nPos = 0; nPos < source.m_nSize;) {
        const size_t nWant = static_cast<size_t>(std::min<std::int64_t>(source.m_nSize - nPos, kBufferSize));
        const ssize_t nA = RetryOnInterrupt(
            [&] { return m_sys.PRead(source.m_nFd, m_buffer.data(), nWant, static_cast<off_t>(nPos)); });
        if (nA < 0) {
            return LastError();
        }
        if (nA == 0) {
            return EFsError::ChangedWhileCopied;  // the source ended before its size
        }
        // The other side in full for that many bytes: a short read is not a difference, an
        // unreadable one is one.
        ssize_t nB = 0;
        while (nB < nA) {
            const ssize_t n = RetryOnInterrupt([&] {
                return m_sys.PRead(nFd, m_compare.data() + nB, static_cast<size_t>(nA - nB),
                                   static_cast<off_t>(nPos + nB));
            });
            if (n <= 0) {
                return {};  // unreadable, or shorter than its size said a moment ago: not the same
            }
            nB += n;
        }
        if (std::memcmp(m_buffer.data(), m_compare.data(), static_cast<size_t>(nA)) != 0) {
            return {};
        }
        nPos += nA;
        ReportProgress(nA);
    }
    // Bytes compared while the source was being rewritten prove nothing, as after a copy.
    if (auto ec = CheckUnchanged(source)) {
        return ec;
    }
    bSame = true;
    return {};
}

std::error_code CFileSystem::CheckName(const std::string& /*strName*/) {
    return {};
}

std::string CFileSystem::NameKey(const std::string& strName) {
    return strName;
}

std::error_code CFileSystem::FlushFileSystem(const CFolder& folder) {
    if (m_sys.SyncFs(static_cast<int>(folder.m_hNative)) != 0) {
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::CreateTemp(int nFolderFd, CTempFile& temp) {
    temp.Discard();
    temp.m_pSys = &m_sys;
    temp.m_nFolderFd = nFolderFd;
    if (m_bProcFd) {
        const int nFd = RetryOnInterrupt([&] { return m_sys.OpenAt(nFolderFd, ".", O_TMPFILE | O_WRONLY, 0600); });
        if (nFd >= 0) {
            temp.m_nFd = nFd;
            temp.m_bAnonymous = true;
            return {};
        }
        if (!IsTmpFileUnsupported(errno)) {
            return LastError();
        }
    }
    // A name of our own, created exclusively so no other file is ever opened, locked at once,
    // and then marked with its inode.
    temp.m_bAnonymous = false;
    std::string strNew;
    int nFd = -1;
    for (;;) {
        char szName[64];
        std::snprintf(szName, sizeof szName, "%snew-%ld-%u%s", kTempPrefix, static_cast<long>(m_sys.GetPid()), ++m_nSeq,
                      kTempSuffix);
        strNew = szName;
        nFd = m_sys.OpenAt(nFolderFd, szName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
        if (nFd >= 0) {
            break;
        }
        if (errno != EEXIST && errno != EINTR) {
            return LastError();
        }
    }
    temp.m_nFd = nFd;
    temp.m_strHiddenName = strNew;
    struct flock lock = WholeFileLock(F_WRLCK);
    struct stat st {};
    if (m_sys.FcntlLock(nFd, F_OFD_SETLK, &lock) != 0 || m_sys.FStat(nFd, &st) != 0) {
        const auto ec = LastError();
        temp.Discard();
        return ec;
    }
    const std::string strMarked = MarkedTempName(st.st_ino);
    if (m_sys.RenameAt2(nFolderFd, strNew.c_str(), nFolderFd, strMarked.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            const auto ec = LastError();
            temp.Discard();
            return ec;
        }
        // No RENAME_NOREPLACE here: a second name never replaces, then the first goes.
        if (m_sys.LinkAt(nFolderFd, strNew.c_str(), nFolderFd, strMarked.c_str(), 0) != 0) {
            const auto ec = LastError();
            temp.Discard();
            return ec;
        }
        m_sys.UnlinkAt(nFolderFd, strNew.c_str(), 0);
    }
    temp.m_strHiddenName = strMarked;
    return {};
}

std::error_code CFileSystem::WriteCopy(CSourceFile& source, const CFolder& folder, CTempFile& temp, CCopyNotes& notes) {
    notes = {};
    if (auto ec = CreateTemp(static_cast<int>(folder.m_hNative), temp)) {
        return ec;
    }
    std::error_code ec = CopyData(source.m_nFd, temp.m_nFd, source);
    if (!ec) {
        ec = CheckUnchanged(source);
    }
    // What the date folder passes on must not widen access: a setgid folder gives the copy its
    // own group, a default ACL gives it entries of its own. Both are undone before the mode is
    // set (until then the copy is readable by its owner only).
    bool bForeignGroup = false;
    struct stat stTemp {};
    if (!ec && m_sys.FStat(temp.m_nFd, &stTemp) != 0) {
        ec = LastError();
    }
    if (!ec && stTemp.st_gid != source.m_nGid && m_sys.FChown(temp.m_nFd, static_cast<uid_t>(-1), source.m_nGid) != 0) {
        // Not a group of ours: the copy keeps the folder's group, and that group gets nothing.
        bForeignGroup = true;
    }
    const std::ptrdiff_t nNames = ec ? 0 : ListXattrNames(source);
    if (!ec && !HasXattr(m_xattrNames, nNames, kAclAccess) && m_sys.FRemoveXattr(temp.m_nFd, kAclAccess) != 0 &&
        errno != ENODATA && errno != EOPNOTSUPP && errno != ENOSYS) {
        ec = LastError();
    }
    if (!ec && m_sys.FChmod(temp.m_nFd, source.m_nMode & (bForeignGroup ? 0707 : 0777)) != 0) {
        ec = LastError();
    }
    if (!ec) {
        // After the mode: storing an ACL sets the group bits to its mask.
        ec = CopyAttributes(source, temp.m_nFd, nNames, bForeignGroup, notes);
    }
    if (!ec) {
        const struct timespec aTimes[2] = {{source.m_atime.nSec, source.m_atime.nNsec},
                                           {source.m_mtime.nSec, source.m_mtime.nNsec}};
        if (m_sys.FUtimens(temp.m_nFd, aTimes) != 0) {
            ec = LastError();
        }
    }
    if (!ec && !temp.m_bAnonymous) {
        // A named copy must be whole before it gets its final name (see Flush); an unnamed one
        // is closed right after it is linked, where a late error still takes the name away.
        ec = Flush(temp);
    }
    if (ec) {
        temp.Discard();
    }
    return ec;
}

std::error_code CFileSystem::Flush(CTempFile& temp) {
    // Network file systems report a late write error at close. Closing a second descriptor of
    // the copy brings it out before the copy gets a name, while ours keeps the file and its lock.
    const int nDup = m_sys.Dup(temp.m_nFd);
    if (nDup < 0) {
        return LastError();
    }
    if (m_sys.Close(nDup) != 0 && errno != EINTR) {
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::CheckUnchanged(const CSourceFile& source) {
    struct stat st {};
    if (m_sys.FStat(source.m_nFd, &st) != 0) {
        return LastError();
    }
    if (st.st_size != source.m_nSize || !(TimeOf(st.st_mtim) == source.m_mtime) ||
        !(TimeOf(st.st_ctim) == source.m_ctime)) {
        return EFsError::ChangedWhileCopied;
    }
    return {};
}

std::ptrdiff_t CFileSystem::ListXattrNames(const CSourceFile& source) {
    ssize_t nList = m_sys.FListXattr(source.m_nFd, nullptr, 0);
    if (nList <= 0) {
        return 0;  // none, or a source file system without them
    }
    m_xattrNames.resize(static_cast<size_t>(nList));
    nList = m_sys.FListXattr(source.m_nFd, m_xattrNames.data(), m_xattrNames.size());
    return nList < 0 ? 0 : nList;
}

std::error_code CFileSystem::CopyAttributes(const CSourceFile& source, int nOut, std::ptrdiff_t nList,
                                            bool bForeignGroup, CCopyNotes& notes) {
    bool bXattrLost = false;
    bool bAclLost = false;
    for (size_t i = 0; i < static_cast<size_t>(nList);) {
        const char* pszName = m_xattrNames.data() + i;
        const std::string_view name(pszName);
        i += name.size() + 1;
        if (!IsCopiedXattr(name)) {
            continue;
        }
        const bool bAcl = name == kAclAccess;
        ssize_t nValue = m_sys.FGetXattr(source.m_nFd, pszName, nullptr, 0);
        if (nValue >= 0) {
            m_xattrValue.resize(static_cast<size_t>(nValue));
            nValue = m_sys.FGetXattr(source.m_nFd, pszName, m_xattrValue.data(), m_xattrValue.size());
        }
        if (bAcl && bForeignGroup && nValue >= 0) {
            // The owning group is the folder's, not the source's: it gets nothing.
            SetAclOwningGroupBits(m_xattrValue, static_cast<size_t>(nValue), 0);
        }
        if (nValue >= 0 && m_sys.FSetXattr(nOut, pszName, m_xattrValue.data(), static_cast<size_t>(nValue), 0) == 0) {
            continue;
        }
        if (errno == ENOSPC || errno == EDQUOT) {
            return LastError();
        }
        notes.ec = LastError();
        (bAcl ? bAclLost : bXattrLost) = true;
        if (bAcl && nValue >= 0) {
            // Without its ACL the copy's group bits would be the ACL's mask, which may grant the
            // owning group more than it had: give it only what the ACL let it have.
            const int nGroup = bForeignGroup ? 0 : AclOwningGroupBits(m_xattrValue, static_cast<size_t>(nValue));
            const mode_t nMode = (source.m_nMode & 0707) | static_cast<mode_t>((nGroup < 0 ? 0 : nGroup) << 3);
            if (m_sys.FChmod(nOut, nMode) != 0) {
                return LastError();
            }
        }
    }
    if (bXattrLost && bAclLost) {
        notes.strNotKept = "its extended attributes and ACL";
    } else if (bXattrLost) {
        notes.strNotKept = "its extended attributes";
    } else if (bAclLost) {
        notes.strNotKept = "its ACL";
    }
    return {};
}

std::error_code CFileSystem::CopyData(int nIn, int nOut, const CSourceFile& source) {
    // Few blocks for the size: there may be holes worth keeping (a sparse disk image would
    // otherwise fill the output with zeros).
    if (source.m_nSize > 0 && source.m_nBlocks * 512 < source.m_nSize) {
        bool bDone = false;
        if (auto ec = CopySparse(nIn, nOut, source, bDone); ec || bDone) {
            return ec;
        }
    }
    // As many bytes as the file has. copy_file_range first; read and write where it does not
    // apply. What read gives is what is copied, but never more than the size said: a source
    // that gives more is changing, or is no file at all (/proc).
    std::int64_t nDone = 0;
    bool bFallback = source.m_nSize == 0;  // pseudo-files say 0 and still have contents
    if (!bFallback) {
        if (auto ec = CopyRange(nIn, nOut, source.m_nSize, nDone, bFallback)) {
            return ec;
        }
    }
    if (bFallback) {
        if (auto ec = ReadWrite(nIn, nOut, source.m_nSize, false, nDone)) {
            return ec;
        }
    }
    return {};
}

std::error_code CFileSystem::CopySparse(int nIn, int nOut, const CSourceFile& source, bool& bDone) {
    bDone = false;
    const off_t nEnd = static_cast<off_t>(source.m_nSize);
    const off_t nFirst = m_sys.LSeek(nIn, 0, SEEK_DATA);
    if (nFirst < 0 && errno != ENXIO) {
        // No hole probing here (some pseudo and network file systems): copy what read gives.
        return m_sys.LSeek(nIn, 0, SEEK_SET) < 0 ? LastError() : std::error_code{};
    }
    if (nFirst == 0) {
        const off_t nHole = m_sys.LSeek(nIn, 0, SEEK_HOLE);
        if (nHole < 0 || nHole >= nEnd) {
            // All data after all (files in /sys say 4096 bytes and have no blocks).
            return m_sys.LSeek(nIn, 0, SEEK_SET) < 0 ? LastError() : std::error_code{};
        }
    }
    bDone = true;
    off_t nPos = 0;
    bool bFallback = false;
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
        std::int64_t nDone = 0;
        const std::int64_t nLength = nHole - nData;
        if (!bFallback) {
            if (auto ec = CopyRange(nIn, nOut, nLength, nDone, bFallback)) {
                return ec;
            }
        }
        if (bFallback) {
            if (auto ec = ReadWrite(nIn, nOut, nLength, true, nDone)) {
                return ec;
            }
        }
        if (nDone < nLength) {
            return EFsError::ChangedWhileCopied;  // it shrank under us
        }
        nPos = nHole;
    }
    if (m_sys.FTruncate(nOut, nEnd) != 0) {
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::CopyRange(int nIn, int nOut, std::int64_t nLength, std::int64_t& nDone, bool& bFallback) {
    while (nDone < nLength) {
        const size_t nWant = static_cast<size_t>(std::min<std::int64_t>(nLength - nDone, kCopyChunk));
        const ssize_t n = m_sys.CopyFileRange(nIn, nullptr, nOut, nullptr, nWant);
        if (n > 0) {
            nDone += n;
            ReportProgress(n);
            continue;
        }
        if (n == 0) {
            // At the start: some file systems (proc, sys, some FUSE) refuse silently, so let
            // read() decide whether there really is nothing. Later: the end came early, which
            // the check after the copy judges.
            bFallback = nDone == 0;
            return {};
        }
        if (errno == EINTR) {
            continue;
        }
        if (IsCopyRangeUnsupported(errno)) {
            // Nothing moved in the refused call and both offsets stand after what did: read
            // and write carry on from there.
            bFallback = true;
            return {};
        }
        return LastError();
    }
    return {};
}

std::error_code CFileSystem::ReadWrite(int nIn, int nOut, std::int64_t nLength, bool bExact, std::int64_t& nDone) {
    if (m_buffer.empty()) {
        m_buffer.resize(kBufferSize);
    }
    for (;;) {
        if (bExact && nDone >= nLength) {
            return {};
        }
        // Up to the end, or one buffer more: a source that gives more than its size is
        // changing, or is no file at all (/proc/self/pagemap would fill the disk).
        const size_t nWant =
            bExact ? static_cast<size_t>(std::min<std::int64_t>(nLength - nDone, m_buffer.size())) : m_buffer.size();
        const ssize_t nRead = RetryOnInterrupt([&] { return m_sys.Read(nIn, m_buffer.data(), nWant); });
        if (nRead < 0) {
            return LastError();
        }
        if (nRead == 0) {
            return {};
        }
        if (!bExact && nDone + nRead > nLength) {
            return EFsError::ChangedWhileCopied;
        }
        size_t nWritten = 0;
        while (nWritten < static_cast<size_t>(nRead)) {
            const ssize_t n = RetryOnInterrupt(
                [&] { return m_sys.Write(nOut, m_buffer.data() + nWritten, static_cast<size_t>(nRead) - nWritten); });
            if (n < 0) {
                return LastError();
            }
            if (n == 0) {
                return std::make_error_code(std::errc::no_space_on_device);
            }
            nWritten += static_cast<size_t>(n);
            ReportProgress(n);
        }
        nDone += nRead;
    }
}

std::error_code CFileSystem::LinkTemp(CTempFile& temp, const std::string& strName) {
    if (m_bEmptyPathLink) {
        // Links the open file itself; kernels that allow this only with a privilege say ENOENT.
        if (m_sys.LinkAt(temp.m_nFd, "", temp.m_nFolderFd, strName.c_str(), AT_EMPTY_PATH) == 0) {
            return {};
        }
        if (errno != ENOENT) {
            return LastError();
        }
    }
    char szProc[64];
    std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", temp.m_nFd);
    if (m_sys.LinkAt(AT_FDCWD, szProc, temp.m_nFolderFd, strName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return LastError();
    }
    m_bEmptyPathLink = false;  // the way through /proc worked where the direct one did not
    return {};
}

std::error_code CFileSystem::GiveHiddenName(CTempFile& temp) {
    // Locked before it has a name, so no other run ever takes it for a leftover.
    struct flock lock = WholeFileLock(F_WRLCK);
    struct stat st {};
    if (m_sys.FcntlLock(temp.m_nFd, F_OFD_SETLK, &lock) != 0 || m_sys.FStat(temp.m_nFd, &st) != 0) {
        return LastError();
    }
    const std::string strName = MarkedTempName(st.st_ino);
    if (auto ec = LinkTemp(temp, strName)) {
        return ec;
    }
    temp.m_strHiddenName = strName;
    return {};
}

std::error_code CFileSystem::PublishNew(CTempFile& temp, const std::string& strName) {
    if (temp.m_bAnonymous) {
        // linkat never replaces: a taken name fails with EEXIST.
        if (auto ec = LinkTemp(temp, strName)) {
            return ec;
        }
        const int nFd = std::exchange(temp.m_nFd, -1);
        if (m_sys.Close(nFd) != 0 && errno != EINTR) {
            // A late write error (a FUSE file system's flush): the name is our own, made a
            // moment ago, and its contents are in doubt.
            const auto ec = LastError();
            m_sys.UnlinkAt(temp.m_nFolderFd, strName.c_str(), 0);
            temp.Discard();
            return ec;
        }
        temp.Discard();
        return {};
    }
    const int nFolder = temp.m_nFolderFd;
    if (m_sys.RenameAt2(nFolder, temp.m_strHiddenName.c_str(), nFolder, strName.c_str(), RENAME_NOREPLACE) == 0) {
        temp.m_strHiddenName.clear();
        temp.Discard();
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return LastError();
    }
    // No RENAME_NOREPLACE on this file system: a hard link never replaces either.
    if (m_sys.LinkAt(nFolder, temp.m_strHiddenName.c_str(), nFolder, strName.c_str(), 0) != 0) {
        return LastError();
    }
    temp.Discard();
    return {};
}

std::error_code CFileSystem::PublishOver(CTempFile& temp, const std::string& strName) {
    if (temp.m_bAnonymous && temp.m_strHiddenName.empty()) {
        // rename() needs a name: give the finished copy a hidden one only for this moment.
        if (auto ec = GiveHiddenName(temp); ec || (ec = Flush(temp))) {
            temp.Discard();
            return ec;
        }
    }
    const int nFolder = temp.m_nFolderFd;
    if (m_sys.RenameAt2(nFolder, temp.m_strHiddenName.c_str(), nFolder, strName.c_str(), 0) != 0) {
        const auto ec = LastError();
        temp.Discard();
        return ec;
    }
    temp.m_strHiddenName.clear();
    temp.Discard();
    return {};
}

}  // namespace kelvaro
