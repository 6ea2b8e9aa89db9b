// CFileSystem over POSIX: the listing of a folder, each entry classified as what it is after
// following links.

#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <utility>

#include "platform/FileSystemShared.h"
#include "platform/posix/PlatformFs.h"
#include "platform/posix/SysCalls.h"

namespace kelvaro {
namespace {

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

// Local file systems whose listing gives every entry's type, and as its number the inode
// number its file has (a network share, FUSE or an overlay may give another, or none).
bool ListsInodes(CSysCalls& sys, int nDirFd) {
    struct statfs st {};
    if (sys.FStatFs(nDirFd, &st) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(st.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool CPlatformFs::FlushesEachCopy(CFileSystem& fs, const CFolder& folder) {
    CFolderFact& fact = folder.m_native.flushesEachCopy;
    if (fact.Get() == CFolderFact::kUnknown) {
        // Asked once a handle. syncfs(2) of a FUSE mount sends its process nothing, so "Done!"
        // would stand on copies that its medium may never have had; where the type cannot be
        // told, each copy is flushed too: one call a copy is the lesser cost.
        struct statfs st {};
        const bool bOwnFlush = fs.m_native.sys.FStatFs(folder.m_native.h, &st) != 0 ||
                               static_cast<unsigned long>(st.f_type) == FUSE_SUPER_MAGIC;
        fact.Set(bOwnFlush ? CFolderFact::kYes : CFolderFact::kNo);
    }
    return fact.Get() == CFolderFact::kYes;
}

std::error_code CFileSystem::ListFolder(const CFolder& folder, EListing listing, std::vector<CFolderEntry>& entries,
                                        const FKeepListing& keepListing) {
    CSysCalls& sys = m_native.sys;
    entries.clear();
    // A description of its own: readdir moves an offset that the folder's handle must not share.
    CFolder own;
    if (auto ec = OpenFolderIn(folder, ".", true, own)) {
        return ec;
    }
    DIR* pDir = sys.FdOpenDir(own.m_native.h);
    if (pDir == nullptr) {
        return LastError();
    }
    own.m_native.h = kNoHandle;  // the stream owns it now
    const int nDirFd = dirfd(pDir);
    // A regular file that is not a link is then known from the listing alone: the walk opens
    // it anyway, and OpenSource holds it to the same number.
    const bool bTyped = listing == EListing::ToOpen && folder.Id().IsKnown() && ListsInodes(sys, nDirFd);
    std::error_code ec;
    for (;;) {
        if (keepListing && !keepListing()) {
            ec = std::make_error_code(std::errc::operation_canceled);
            break;
        }
        errno = 0;
        const struct dirent* pEntry = sys.ReadDir(pDir);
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
        if (bTyped && pEntry->d_type == DT_REG && pEntry->d_ino != 0) {
            entry.kind = EFileKind::Regular;
            entry.id = {folder.Id().nDev, pEntry->d_ino};
            entry.nSize = -1;
            entry.bTyped = true;
            entries.push_back(std::move(entry));
            continue;
        }
        const bool bStat = listing != EListing::FoldersOnly || pEntry->d_type == DT_LNK || pEntry->d_type == DT_UNKNOWN;
        if (!bStat) {
            entry.kind = pEntry->d_type == DT_DIR ? EFileKind::Folder : EFileKind::Other;
        } else {
            struct stat st {};
            if (sys.FStatAt(nDirFd, pszName, &st, 0) == 0) {
                entry.kind = KindOf(st.st_mode);
                entry.id = IdOf(st);
                entry.nSize = st.st_size;
                if (pEntry->d_type == DT_UNKNOWN) {
                    struct stat stLink {};
                    entry.bLink =
                        sys.FStatAt(nDirFd, pszName, &stLink, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(stLink.st_mode);
                }
            } else {
                entry.ecClassify = LastError();
                struct stat stLink {};
                if (sys.FStatAt(nDirFd, pszName, &stLink, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(stLink.st_mode)) {
                    entry.bLink = true;
                    if (entry.ecClassify == std::errc::no_such_file_or_directory) {
                        entry.kind = EFileKind::Missing;
                        entry.ecClassify = EFsError::DanglingLink;
                    }
                }
            }
            KeepOnlyFolders(listing, entry);
        }
        entries.push_back(std::move(entry));
    }
    sys.CloseDir(pDir);
    if (ec) {
        entries.clear();
        return ec;
    }
    SortByName(entries);
    return {};
}

}  // namespace kelvaro
