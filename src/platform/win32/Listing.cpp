// CFileSystem over Win32: the listing of a folder, each entry classified as what it is after
// following links.

#include <utility>

#include "platform/FileSystemShared.h"
#include "platform/win32/PlatformFs.h"

namespace kelvaro {

std::error_code CFileSystem::ListFolder(const CFolder& folder, EListing listing, std::vector<CFolderEntry>& entries,
                                        const FKeepListing& keepListing) {
    entries.clear();
    const HANDLE hFolder = AsHandle(folder.m_native.h);
    // The entries of a folder lie on its volume: the query's file id and the folder's volume
    // make an entry's identity, as a handle of its own would tell it.
    CFileId idFolder;
    DWORD nFolderAttributes = 0;
    const bool bVolumeKnown = QueryHandle(hFolder, idFolder, nFolderAttributes);
    const auto onEntry = [&](const std::wstring& strName, DWORD nFileAttributes, DWORD nReparseTag,
                             const FILE_ID_BOTH_DIR_INFO& info) {
        if (keepListing && !keepListing()) {
            return false;
        }
        CFolderEntry entry;
        entry.strName = Narrow(strName);
        entry.bLink = IsLink(nFileAttributes, nReparseTag);
        if (listing == EListing::FoldersOnly && !entry.bLink) {
            entry.kind = (nFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EFileKind::Folder : EFileKind::Other;
            entries.push_back(std::move(entry));
            return true;
        }
        // A plain file or folder, no reparse point of any kind: the query says all there is to
        // know, and nothing is opened (a folder of 30,000 files would be 30,000 opens before the
        // first copy). What is copied is opened later and checked against this identity.
        if (bVolumeKnown && info.FileId.QuadPart != 0 &&
            (nFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0) {
            entry.id.nDev = idFolder.nDev;
            entry.id.nIno = static_cast<std::uint64_t>(info.FileId.QuadPart);
            entry.kind = (nFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EFileKind::Folder : EFileKind::Regular;
            if (entry.kind == EFileKind::Regular) {
                entry.nSize = info.EndOfFile.QuadPart;
            }
            KeepOnlyFolders(listing, entry);
            entries.push_back(std::move(entry));
            return true;
        }
        // Opened (following a link) for what it is and its identity; attributes only, so a
        // file another program holds without sharing can still be listed.
        CHandle h;
        const DWORD nError = OpenIn(hFolder, strName, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                    FILE_OPEN_FOR_BACKUP_INTENT, 0, *h.Put());
        DWORD nAttributes = 0;
        if (nError != 0) {
            const std::error_code ec = Win32Error(nError);
            if (entry.bLink && ec == std::errc::no_such_file_or_directory) {
                entry.kind = EFileKind::Missing;
                entry.ecClassify = EFsError::DanglingLink;
            } else {
                entry.ecClassify = ec;
            }
        } else if (!QueryHandle(h.Get(), entry.id, nAttributes)) {
            entry.ecClassify = LastWin32Error();
        } else {
            entry.kind = KindOf(h.Get(), nAttributes);
            LARGE_INTEGER size{};
            if (entry.kind == EFileKind::Regular && ::GetFileSizeEx(h.Get(), &size)) {
                entry.nSize = size.QuadPart;
            }
        }
        KeepOnlyFolders(listing, entry);
        entries.push_back(std::move(entry));
        return true;
    };
    if (auto ec = EnumerateFolder(hFolder, onEntry)) {
        entries.clear();
        return ec;
    }
    // The query gives the file system's own order (NTFS: by upper-cased UTF-16; FAT and Wine:
    // as the folder holds them); runs go by the names' UTF-8 bytes, as on POSIX.
    SortByName(entries);
    return {};
}

}  // namespace kelvaro
