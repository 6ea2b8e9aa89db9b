// CFileSystem over Win32: folders by handle (opened, made, walked up by file id or path), names
// looked at in them, and what a run asks of the output's volume. Paths are UTF-8 inside and
// "\\?\" UTF-16 at the system, so no 260-character limit applies.

#include <algorithm>
#include <cstdio>

#include "platform/FileSystemShared.h"
#include "platform/win32/PlatformFs.h"

namespace kelvaro {
namespace {

constexpr int kErrorDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, newer than these headers

// The path the system knows an open folder by, in "\\?\" form.
std::wstring PathOf(HANDLE h) {
    std::wstring strPath(MAX_PATH, L'\0');
    for (;;) {
        const DWORD nLength = ::GetFinalPathNameByHandleW(h, strPath.data(), static_cast<DWORD>(strPath.size()),
                                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (nLength == 0) {
            // Some systems say "more data" instead of the length needed: the longest path fits.
            const DWORD nError = ::GetLastError();
            if ((nError == ERROR_MORE_DATA || nError == ERROR_INSUFFICIENT_BUFFER) && strPath.size() < 32768) {
                strPath.resize(32768);
                continue;
            }
            return {};
        }
        if (nLength < strPath.size()) {
            strPath.resize(nLength);
            return strPath;
        }
        strPath.resize(nLength + 1);
    }
}

// The parent of a "\\?\" path, or empty at a root ("\\?\C:\", "\\?\UNC\server\share").
std::wstring ParentOf(const std::wstring& strPath) {
    std::wstring strTrimmed = strPath;
    while (!strTrimmed.empty() && strTrimmed.back() == L'\\') {
        strTrimmed.pop_back();
    }
    const std::size_t nSlash = strTrimmed.rfind(L'\\');
    if (nSlash == std::wstring::npos) {
        return {};
    }
    std::wstring strParent = strTrimmed.substr(0, nSlash);
    // Nothing above a drive or a share.
    const bool bUnc = strParent.rfind(L"\\\\?\\UNC\\", 0) == 0;
    const std::size_t nParts = static_cast<std::size_t>(std::count(strParent.begin(), strParent.end(), L'\\'));
    if (bUnc ? nParts < 5 : nParts < 3) {
        return {};
    }
    if (!bUnc && nParts == 3 && strParent.back() == L':') {
        strParent += L'\\';  // "\\?\C:" names the volume, "\\?\C:\" its root folder
    }
    return strParent;
}

DWORD OpenFolderPath(const std::wstring& strPath, HANDLE& hOut) {
    hOut = ::CreateFileW(strPath.c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
    return hOut == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
}

// FILE_LINKS_INFORMATION (the hard-link query), which these headers do not declare.
struct CLinkEntry {
    ULONG NextEntryOffset;
    LONGLONG ParentFileId;
    ULONG FileNameLength;
    WCHAR FileName[1];
};
struct CLinks {
    ULONG BytesNeeded;
    ULONG EntriesReturned;
    CLinkEntry Entry;
};
constexpr auto kFileHardLinkInformation = static_cast<FILE_INFORMATION_CLASS>(46);

// Opens the parent of the open folder h, whose identity is id. By handle where the file system
// tells a folder's parent (NTFS: its one link names the parent's file id, which is opened by id
// on the same volume, so no path is built and no length limit applies); else by the path the
// system knows h by. bRoot, and nothing opened, when h is the root of its volume.
DWORD OpenParentOf(HANDLE h, const CFileId& id, HANDLE& hParent, bool& bRoot) {
    hParent = INVALID_HANDLE_VALUE;
    bRoot = false;
    alignas(8) unsigned char buffer[sizeof(CLinks) + 2 * kMaxNameLength * sizeof(wchar_t)];
    IO_STATUS_BLOCK status{};
    if (::NtQueryInformationFile(h, &status, buffer, sizeof buffer, kFileHardLinkInformation) >= 0 &&
        reinterpret_cast<const CLinks*>(buffer)->EntriesReturned == 1) {
        FILE_ID_DESCRIPTOR parent{};
        parent.dwSize = sizeof parent;
        parent.Type = FileIdType;
        parent.FileId.QuadPart = reinterpret_cast<const CLinks*>(buffer)->Entry.ParentFileId;
        CHandle hById(::OpenFileById(h, &parent, kFolderAccess, kShareAll, nullptr, FILE_FLAG_BACKUP_SEMANTICS));
        CFileId idParent;
        DWORD nAttributes = 0;
        if (hById.IsOpen() && QueryHandle(hById.Get(), idParent, nAttributes)) {
            bRoot = idParent == id;  // the root is its own parent
            if (!bRoot) {
                hParent = hById.Release();
            }
            return 0;
        }
    }
    // No parent by id here (FAT, some network and RAM file systems, Wine): by the path, which the
    // system cannot always tell (no drive letter, a path past its limits).
    const std::wstring strPath = PathOf(h);
    if (strPath.empty()) {
        return ::GetLastError() != 0 ? ::GetLastError() : ERROR_PATH_NOT_FOUND;
    }
    const std::wstring strParent = ParentOf(strPath);
    if (strParent.empty()) {
        bRoot = true;
        return 0;
    }
    return OpenFolderPath(strParent, hParent);
}

}  // namespace

std::error_code QuotaExceeded() {
    return {kErrorDiskQuotaExceeded, Win32Category()};
}

void CFolder::Close() noexcept {
    if (m_native.h >= 0) {
        ::CloseHandle(AsHandle(m_native.h));
        m_native.h = kNoHandle;
    }
}

CFileSystem::CFileSystem() = default;

std::unique_ptr<CFileSystem> CFileSystem::NewLike() const {
    return std::make_unique<CFileSystem>();
}

bool CFileSystem::Exists(const std::string& strPath) {
    const std::wstring strLong = LongPath(strPath);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return !strLong.empty() && ::GetFileAttributesExW(strLong.c_str(), GetFileExInfoStandard, &data) != 0;
}

std::error_code CFileSystem::IsFolder(const std::string& strPath, bool& bFolder) {
    bFolder = false;
    const std::wstring strLong = LongPath(strPath);
    if (strLong.empty()) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    // Opened, so a link is followed to what it leads to.
    CHandle h(::CreateFileW(strLong.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    CFileId id;
    DWORD nAttributes = 0;
    if (!h.IsOpen() || !QueryHandle(h.Get(), id, nAttributes)) {
        return LastWin32Error();
    }
    bFolder = (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return {};
}

std::error_code CFileSystem::CreateFolder(const std::string& strPath) {
    const std::wstring strLong = LongPath(strPath);
    if (strLong.empty()) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (!::CreateDirectoryW(strLong.c_str(), nullptr)) {
        return LastWin32Error();
    }
    return {};
}

std::error_code CFileSystem::OpenFolder(const std::string& strPath, CFolder& folder) {
    folder.Close();
    const std::wstring strLong = LongPath(strPath);
    if (strLong.empty()) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    CHandle h;
    if (const DWORD nError = OpenFolderPath(strLong, *h.Put())) {
        return Win32Error(nError);
    }
    DWORD nAttributes = 0;
    if (!QueryHandle(h.Get(), folder.m_id, nAttributes)) {
        return LastWin32Error();
    }
    if ((nAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    folder.m_native.h = FromHandle(h.Release());
    return {};
}

std::error_code CFileSystem::OpenFolderIn(const CFolder& parent, const std::string& strName, bool bFollowLinks,
                                          CFolder& folder) {
    folder.Close();
    CHandle h;
    const ULONG nOptions = FILE_OPEN_FOR_BACKUP_INTENT | (bFollowLinks ? FILE_DIRECTORY_FILE : FILE_OPEN_REPARSE_POINT);
    if (const DWORD nError = OpenIn(AsHandle(parent.m_native.h), Widen(strName), kFolderAccess, kShareAll, FILE_OPEN,
                                    nOptions, 0, *h.Put())) {
        return Win32Error(nError);
    }
    CFileId id;
    DWORD nAttributes = 0;
    if (!QueryHandle(h.Get(), id, nAttributes)) {
        return LastWin32Error();
    }
    if (!bFollowLinks && (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(h.Get(), FileAttributeTagInfo, &tag, sizeof tag) ||
            IsLink(nAttributes, tag.ReparseTag)) {
            return EFsError::LinkedFolder;
        }
    }
    if ((nAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return bFollowLinks ? std::make_error_code(std::errc::not_a_directory) : make_error_code(EFsError::NotAFolder);
    }
    folder.m_id = id;
    folder.m_native.h = FromHandle(h.Release());
    return {};
}

std::error_code CFileSystem::OpenParent(const CFolder& child, CFolder& parent) {
    parent.Close();
    CHandle h;
    bool bRoot = false;
    if (const DWORD nError = OpenParentOf(AsHandle(child.m_native.h), child.m_id, *h.Put(), bRoot)) {
        return Win32Error(nError);
    }
    if (bRoot) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    DWORD nAttributes = 0;
    if (!QueryHandle(h.Get(), parent.m_id, nAttributes)) {
        return LastWin32Error();
    }
    parent.m_native.h = FromHandle(h.Release());
    return {};
}

std::error_code CFileSystem::MakeFolderIn(const CFolder& parent, const std::string& strName) {
    CHandle h;
    if (const DWORD nError = OpenIn(AsHandle(parent.m_native.h), Widen(strName), FILE_LIST_DIRECTORY, kShareAll,
                                    FILE_CREATE, FILE_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL, *h.Put())) {
        return Win32Error(nError);
    }
    return {};
}

std::error_code CFileSystem::OpenUp(const CFolder& folder, CFolder& up, bool& bTop) {
    up.Close();
    CHandle h;
    if (const DWORD nError = OpenParentOf(AsHandle(folder.m_native.h), folder.m_id, *h.Put(), bTop)) {
        return Win32Error(nError);
    }
    if (bTop) {
        return {};
    }
    DWORD nAttributes = 0;
    if (!QueryHandle(h.Get(), up.m_id, nAttributes)) {
        return LastWin32Error();
    }
    up.m_native.h = FromHandle(h.Release());
    return {};
}

bool CFileSystem::MayLieWithin(const CFileId& id, const CFileId& idAncestor) {
    return id.nDev == idAncestor.nDev;  // the way up never leaves the folder's volume
}

std::error_code CFileSystem::CheckWritable(const CFolder& folder) {
    // Only creating a file tells: ACLs, a read-only share or medium, a full quota.
    for (int nTry = 0;; ++nTry) {
        CHandle h;
        const DWORD nError = OpenIn(AsHandle(folder.m_native.h), TempName(L"probe-", CPlatformFs::NextSeq(*this)),
                                    DELETE | FILE_WRITE_DATA, 0, FILE_CREATE,
                                    FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, FILE_ATTRIBUTE_HIDDEN, *h.Put());
        if (nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS) {
            if (nTry < 100) {
                continue;
            }
        }
        return nError == 0 ? std::error_code() : Win32Error(nError);
    }
}

std::error_code CFileSystem::LooksWritable(const CFolder& /*folder*/) {
    return {};
}

std::error_code CFileSystem::Identify(const CFolder& folder, const std::string& strName, bool& bExists, CFileId& id) {
    bExists = false;
    id = {};
    CHandle h;
    const DWORD nError = OpenIn(AsHandle(folder.m_native.h), Widen(strName), FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT, 0, *h.Put());
    if (nError != 0) {
        const std::error_code ec = Win32Error(nError);
        return ec == std::errc::no_such_file_or_directory ? std::error_code() : ec;
    }
    DWORD nAttributes = 0;
    if (!QueryHandle(h.Get(), id, nAttributes)) {
        return LastWin32Error();
    }
    bExists = true;
    return {};
}

std::error_code CFileSystem::FreeSpace(const CFolder& folder, std::int64_t& nFree) {
    IO_STATUS_BLOCK status{};
    FILE_FS_FULL_SIZE_INFORMATION info{};
    const NTSTATUS nStatus = ::NtQueryVolumeInformationFile(AsHandle(folder.m_native.h), &status, &info, sizeof info,
                                                            FileFsFullSizeInformation);
    if (nStatus < 0) {
        return Win32Error(::RtlNtStatusToDosError(nStatus));
    }
    nFree = info.CallerAvailableAllocationUnits.QuadPart * info.SectorsPerAllocationUnit * info.BytesPerSector;
    return {};
}

std::error_code CFileSystem::FlushFileSystem(const CFolder& /*folder*/) {
    return {};  // every copy was flushed before it was published
}

std::size_t CFileSystem::DescriptorBudget() {
    // Handles are not scarce here; a bound keeps a run over thousands of dates modest.
    return 4096;
}

std::error_code CFileSystem::ChangeTime(const CFolder& folder, CFileTime& time) {
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(AsHandle(folder.m_native.h), FileBasicInfo, &basic, sizeof basic)) {
        return LastWin32Error();
    }
    time = TimeOf(basic.ChangeTime);
    return {};
}

}  // namespace kelvaro
