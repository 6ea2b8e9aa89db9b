// CFileSystem over Win32 and the native file API. Paths are UTF-8 inside and "\\?\" UTF-16 at
// the system, so no 260-character limit applies. Below an opened folder everything is reached
// relative to the folder's handle (NtCreateFile with a root directory), the way openat works
// on POSIX: a folder renamed or replaced by a junction meanwhile cannot redirect a copy. Names
// are compared as the file system compares them: case-insensitively on NTFS.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/Utf16.h"

namespace kelvaro {
namespace {

constexpr std::int64_t kEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
constexpr std::size_t kCopyChunk = std::size_t{4} << 20;       // progress at least every 4 MiB
constexpr DWORD kIoBlock = DWORD{1} << 20;
constexpr std::size_t kMaxNameLength = 255;
constexpr int kErrorDiskQuotaExceeded =
    1295;  // ERROR_DISK_QUOTA_EXCEEDED, newer than these headers  // UTF-16 units in one name on NTFS, FAT and ReFS

// Our temporary copies: ".kelvaro-<process>-<sequence>.tmp", hidden, and held open with no
// sharing while they are written, so one that another process can open exclusively has lost
// its writer.
constexpr wchar_t kTempPrefix[] = L".kelvaro-";
constexpr wchar_t kTempSuffix[] = L".tmp";

constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

std::intptr_t FromHandle(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

CFileTime TimeOf(const LARGE_INTEGER& time) {
    const std::int64_t nSince1970 = time.QuadPart - kEpochAsFileTime;
    std::int64_t nSec = nSince1970 / 10000000;
    std::int64_t nRest = nSince1970 % 10000000;
    if (nRest < 0) {
        --nSec;
        nRest += 10000000;
    }
    return {nSec, nRest * 100};
}

LARGE_INTEGER FileTimeOf(const CFileTime& time) {
    LARGE_INTEGER value;
    value.QuadPart = time.nSec * 10000000 + time.nNsec / 100 + kEpochAsFileTime;
    return value;
}

// Opens strName relative to the folder hFolder. Returns a Win32 error code, 0 on success.
DWORD OpenIn(HANDLE hFolder, const std::wstring& strName, ACCESS_MASK nAccess, ULONG nShare, ULONG nDisposition,
             ULONG nOptions, ULONG nAttributes, HANDLE& hOut) {
    hOut = INVALID_HANDLE_VALUE;
    if (strName.size() > kMaxNameLength) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    UNICODE_STRING name;
    name.Buffer = const_cast<PWSTR>(strName.c_str());
    name.Length = static_cast<USHORT>(strName.size() * sizeof(wchar_t));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES attributes;
    // Case-insensitive like every Win32 call: IMG_0001.JPG is found as img_0001.jpg.
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, hFolder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE h = nullptr;
    const NTSTATUS nStatus = ::NtCreateFile(&h, nAccess | SYNCHRONIZE, &attributes, &status, nullptr, nAttributes,
                                            nShare, nDisposition, nOptions | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (nStatus < 0) {
        return ::RtlNtStatusToDosError(nStatus);
    }
    hOut = h;
    return 0;
}

// Closes a handle when it goes out of scope.
class CHandle {
public:
    CHandle() = default;
    explicit CHandle(HANDLE h) : m_h(h) {}
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    ~CHandle() { Close(); }
    void Close() {
        if (m_h != INVALID_HANDLE_VALUE && m_h != nullptr) {
            ::CloseHandle(m_h);
        }
        m_h = INVALID_HANDLE_VALUE;
    }
    HANDLE Release() { return std::exchange(m_h, INVALID_HANDLE_VALUE); }
    HANDLE Get() const { return m_h; }
    HANDLE* Put() {
        Close();
        return &m_h;
    }
    bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

// Identity and attributes of an open file, following nothing further.
bool QueryHandle(HANDLE h, CFileId& id, DWORD& nAttributes) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        return false;
    }
    id.nDev = info.dwVolumeSerialNumber;
    id.nIno = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    nAttributes = info.dwFileAttributes;
    return true;
}

// A reparse point that stands for another name (symbolic link, junction, mount point) is a
// link; others (deduplicated or cloud files) hold the file's own data.
bool IsLink(DWORD nAttributes, DWORD nReparseTag) {
    return (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(nReparseTag);
}

// What an open handle leads to: a folder, a file on a disk, or something that is no file at all
// (a pipe or a device, which only a link can lead to here: they are never opened for data).
EFileKind KindOf(HANDLE h, DWORD nAttributes) {
    if ((nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EFileKind::Folder;
    }
    switch (::GetFileType(h)) {
        case FILE_TYPE_DISK:
            return (nAttributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EFileKind::CharDevice : EFileKind::Regular;
        case FILE_TYPE_PIPE:
            return EFileKind::Fifo;
        case FILE_TYPE_CHAR:
            return EFileKind::CharDevice;
        default:
            return EFileKind::Other;
    }
}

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

bool SetBasicInfo(HANDLE h, const LARGE_INTEGER* pAccess, const LARGE_INTEGER* pWrite, DWORD nAttributes) {
    FILE_BASIC_INFO info{};  // zero: left as it is
    if (pAccess != nullptr) {
        info.LastAccessTime = *pAccess;
    }
    if (pWrite != nullptr) {
        info.LastWriteTime = *pWrite;
    }
    info.FileAttributes = nAttributes;
    return ::SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

// Calls onEntry(name, attributes, reparse tag) for every entry of the open folder but "." and
// "..", in the file system's order. The same directory query FindFirstFileExW makes, asked of
// the folder held open rather than of whatever its path names now, and with no path at all,
// so no path-length limit either.
template <typename FOnEntry>
std::error_code EnumerateFolder(HANDLE hFolder, FOnEntry onEntry) {
    // A handle of its own for each listing (the folder itself, opened relative to itself): a
    // handle's listing may be a snapshot that even a restarted query returns again.
    CHandle hList;
    if (const DWORD nError = OpenIn(hFolder, L"", FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN,
                                    FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, 0, *hList.Put())) {
        return Win32Error(nError);
    }
    alignas(8) static thread_local unsigned char s_buffer[64 * 1024];
    FILE_INFO_BY_HANDLE_CLASS infoClass = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!::GetFileInformationByHandleEx(hList.Get(), infoClass, s_buffer, sizeof s_buffer)) {
            const DWORD nError = ::GetLastError();
            return nError == ERROR_NO_MORE_FILES || nError == ERROR_FILE_NOT_FOUND ? std::error_code()
                                                                                   : Win32Error(nError);
        }
        infoClass = FileIdBothDirectoryInfo;
        for (std::size_t nAt = 0;;) {
            const auto* pInfo = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(s_buffer + nAt);
            const std::wstring strName(pInfo->FileName, pInfo->FileNameLength / sizeof(wchar_t));
            if (strName != L"." && strName != L"..") {
                // For a reparse point the EA size field holds its tag.
                onEntry(strName, pInfo->FileAttributes, pInfo->EaSize);
            }
            if (pInfo->NextEntryOffset == 0) {
                break;
            }
            nAt += pInfo->NextEntryOffset;
        }
    }
}

}  // namespace

bool IsOutputFatal(const std::error_code& ec) {
    return ec == std::errc::no_space_on_device || ec == std::errc::read_only_file_system ||
           ec == std::error_code(kErrorDiskQuotaExceeded, Win32Category());
}

// --- CFolder ------------------------------------------------------------------------------

void CFolder::Close() noexcept {
    if (m_hNative >= 0) {
        ::CloseHandle(AsHandle(m_hNative));
        m_hNative = -1;
    }
}

// --- CSourceFile --------------------------------------------------------------------------

CSourceFile::~CSourceFile() {
    Reset();
}

void CSourceFile::Reset() noexcept {
    if (m_hFile >= 0) {
        ::CloseHandle(AsHandle(m_hFile));
        m_hFile = -1;
    }
}

// --- CTempFile ----------------------------------------------------------------------------

CTempFile::~CTempFile() {
    Discard();
}

void CTempFile::Discard() noexcept {
    if (m_hFile >= 0) {
        // Marked for deletion through our own handle: whatever name it has now goes with it.
        FILE_DISPOSITION_INFO disposition{TRUE};
        ::SetFileInformationByHandle(AsHandle(m_hFile), FileDispositionInfo, &disposition, sizeof disposition);
        ::CloseHandle(AsHandle(m_hFile));
        m_hFile = -1;
    }
}

// --- CFileSystem --------------------------------------------------------------------------

CFileSystem::CFileSystem() = default;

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
    folder.m_hNative = FromHandle(h.Release());
    return {};
}

std::error_code CFileSystem::OpenFolderIn(const CFolder& parent, const std::string& strName, bool bFollowLinks,
                                          CFolder& folder) {
    folder.Close();
    CHandle h;
    const ULONG nOptions = FILE_OPEN_FOR_BACKUP_INTENT | (bFollowLinks ? FILE_DIRECTORY_FILE : FILE_OPEN_REPARSE_POINT);
    if (const DWORD nError = OpenIn(AsHandle(parent.m_hNative), Widen(strName), kFolderAccess, kShareAll, FILE_OPEN,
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
    folder.m_hNative = FromHandle(h.Release());
    return {};
}

std::error_code CFileSystem::OpenParent(const CFolder& child, CFolder& parent) {
    parent.Close();
    CHandle h;
    bool bRoot = false;
    if (const DWORD nError = OpenParentOf(AsHandle(child.m_hNative), child.m_id, *h.Put(), bRoot)) {
        return Win32Error(nError);
    }
    if (bRoot) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    DWORD nAttributes = 0;
    if (!QueryHandle(h.Get(), parent.m_id, nAttributes)) {
        return LastWin32Error();
    }
    parent.m_hNative = FromHandle(h.Release());
    return {};
}

std::error_code CFileSystem::MakeFolderIn(const CFolder& parent, const std::string& strName) {
    CHandle h;
    if (const DWORD nError = OpenIn(AsHandle(parent.m_hNative), Widen(strName), FILE_LIST_DIRECTORY, kShareAll,
                                    FILE_CREATE, FILE_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL, *h.Put())) {
        return Win32Error(nError);
    }
    return {};
}

std::error_code CFileSystem::IsWithin(const CFolder& folder, const CFileId& idAncestor, bool& bWithin) {
    // Until it is proven otherwise, inside: the caller then takes every file there for a source.
    bWithin = true;
    if (folder.m_id == idAncestor) {
        return {};
    }
    if (folder.m_id.nDev != idAncestor.nDev) {
        bWithin = false;  // the way up never leaves the folder's volume
        return {};
    }
    // Up parent by parent, by handle where the file system allows; a bound keeps a strange file
    // system from holding us here.
    CHandle hOwned;
    HANDLE hAt = AsHandle(folder.m_hNative);
    CFileId idAt = folder.m_id;
    for (int nLevel = 0; nLevel < 65536; ++nLevel) {
        CHandle hUp;
        bool bRoot = false;
        if (const DWORD nError = OpenParentOf(hAt, idAt, *hUp.Put(), bRoot)) {
            return Win32Error(nError);
        }
        if (bRoot) {
            bWithin = false;
            return {};
        }
        DWORD nAttributes = 0;
        if (!QueryHandle(hUp.Get(), idAt, nAttributes)) {
            return LastWin32Error();
        }
        if (idAt == idAncestor) {
            return {};
        }
        *hOwned.Put() = hUp.Release();
        hAt = hOwned.Get();
    }
    return Win32Error(ERROR_CANT_RESOLVE_FILENAME);
}

std::error_code CFileSystem::CheckWritable(const CFolder& folder) {
    // Only creating a file tells: ACLs, a read-only share or medium, a full quota.
    for (int nTry = 0;; ++nTry) {
        wchar_t szName[64];
        std::swprintf(szName, 64, L"%lsprobe-%lx-%x%ls", kTempPrefix, ::GetCurrentProcessId(), m_nSeq++, kTempSuffix);
        CHandle h;
        const DWORD nError = OpenIn(AsHandle(folder.m_hNative), szName, DELETE | FILE_WRITE_DATA, 0, FILE_CREATE,
                                    FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, FILE_ATTRIBUTE_HIDDEN, *h.Put());
        if (nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS) {
            if (nTry < 100) {
                continue;
            }
        }
        return nError == 0 ? std::error_code() : Win32Error(nError);
    }
}

std::error_code CFileSystem::ListFolder(const CFolder& folder, EListing listing, std::vector<CFolderEntry>& entries) {
    entries.clear();
    const HANDLE hFolder = AsHandle(folder.m_hNative);
    const auto onEntry = [&](const std::wstring& strName, DWORD nFileAttributes, DWORD nReparseTag) {
        CFolderEntry entry;
        entry.strName = Narrow(strName);
        entry.bLink = IsLink(nFileAttributes, nReparseTag);
        if (listing == EListing::FoldersOnly && !entry.bLink) {
            entry.kind = (nFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EFileKind::Folder : EFileKind::Other;
            entries.push_back(std::move(entry));
            return;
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
        if (listing == EListing::FoldersOnly && entry.kind != EFileKind::Folder) {
            entry.kind = EFileKind::Other;
            entry.ecClassify.clear();
        }
        entries.push_back(std::move(entry));
    };
    if (auto ec = EnumerateFolder(hFolder, onEntry)) {
        entries.clear();
        return ec;
    }
    return {};
}

std::error_code CFileSystem::Identify(const CFolder& folder, const std::string& strName, bool& bExists, CFileId& id) {
    bExists = false;
    id = {};
    CHandle h;
    const DWORD nError = OpenIn(AsHandle(folder.m_hNative), Widen(strName), FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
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

std::error_code CFileSystem::OpenSource(const CFolder& folder, const CFolderEntry& entry, CSourceFile& source) {
    source.Reset();
    if (entry.kind != EFileKind::Regular) {
        return make_error_code(EFsError::Replaced);
    }
    // Others may go on reading, writing and renaming it: a change during the copy is caught by
    // CheckUnchanged. A file someone holds without sharing fails here, and only this file.
    CHandle h;
    if (const DWORD nError =
            OpenIn(AsHandle(folder.m_hNative), Widen(entry.strName), FILE_READ_DATA | FILE_READ_ATTRIBUTES, kShareAll,
                   FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, 0, *h.Put())) {
        return Win32Error(nError);
    }
    CFileId id;
    DWORD nAttributes = 0;
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!QueryHandle(h.Get(), id, nAttributes) ||
        !::GetFileInformationByHandleEx(h.Get(), FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(h.Get(), FileStandardInfo, &standard, sizeof standard)) {
        return LastWin32Error();
    }
    // Nothing but a file on a disk is ever read (a link swapped in meanwhile may lead elsewhere).
    if ((entry.id.IsKnown() && !(id == entry.id)) || KindOf(h.Get(), nAttributes) != EFileKind::Regular) {
        return EFsError::Replaced;
    }
    source.m_id = id;
    source.m_nAttributes = nAttributes;
    source.m_nMode = (nAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    source.m_nSize = standard.EndOfFile.QuadPart;
    source.m_nBlocks = standard.AllocationSize.QuadPart / 512;
    source.m_atime = TimeOf(basic.LastAccessTime);
    source.m_mtime = TimeOf(basic.LastWriteTime);
    source.m_ctime = TimeOf(basic.ChangeTime);
    source.m_hFile = FromHandle(h.Release());
    return {};
}

std::error_code CFileSystem::WriteCopy(CSourceFile& source, const CFolder& folder, CTempFile& temp, CCopyNotes& notes) {
    notes = {};
    temp.Discard();
    const HANDLE hFolder = AsHandle(folder.m_hNative);
    // No sharing: nobody else opens the copy before it is published, and a stale one is told
    // from a live one by whether it can be opened.
    CHandle h;
    for (int nTry = 0;; ++nTry) {
        wchar_t szName[64];
        std::swprintf(szName, 64, L"%ls%lx-%x%ls", kTempPrefix, ::GetCurrentProcessId(), m_nSeq++, kTempSuffix);
        const DWORD nError =
            OpenIn(hFolder, szName, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE, 0,
                   FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, FILE_ATTRIBUTE_HIDDEN, *h.Put());
        if ((nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS) && nTry < 100) {
            continue;
        }
        if (nError != 0) {
            return Win32Error(nError);
        }
        break;
    }
    temp.m_hFile = FromHandle(h.Release());
    temp.m_hFolder = folder.m_hNative;
    // The copy takes its source's attributes, as a copy made by the system does; read-only
    // only once it has its name, so a failed copy can still be removed.
    temp.m_nAttributes =
        source.m_nAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);

    std::error_code ec = CopyData(source.m_hFile, temp.m_hFile, source);
    if (!ec) {
        ec = CheckUnchanged(source);
    }
    if (!ec) {
        const LARGE_INTEGER access = FileTimeOf(source.m_atime);
        const LARGE_INTEGER write = FileTimeOf(source.m_mtime);
        DWORD nAttributes = temp.m_nAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        if (!SetBasicInfo(AsHandle(temp.m_hFile), &access, &write,
                          nAttributes != 0 ? nAttributes | FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_HIDDEN)) {
            ec = LastWin32Error();
        }
    }
    // On the disk before it gets its name: a copy under a final name is whole even after the
    // power goes, and "Done!" means every copy is on the disk. Without a volume handle (which
    // needs an administrator) there is no one flush for a whole run.
    if (!ec && !::FlushFileBuffers(AsHandle(temp.m_hFile))) {
        ec = LastWin32Error();
    }
    if (ec) {
        temp.Discard();
    }
    return ec;
}

std::error_code CFileSystem::CopyData(std::intptr_t hIn, std::intptr_t hOut, const CSourceFile& source) {
    if (m_buffer.size() < kIoBlock) {
        m_buffer.resize(kIoBlock);
    }
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(AsHandle(hIn), start, nullptr, FILE_BEGIN)) {
        return LastWin32Error();
    }
    std::int64_t nDone = 0;
    std::size_t nSinceProgress = 0;
    for (;;) {
        DWORD nRead = 0;
        if (!::ReadFile(AsHandle(hIn), m_buffer.data(), kIoBlock, &nRead, nullptr)) {
            return LastWin32Error();
        }
        if (nRead == 0) {
            break;
        }
        nDone += nRead;
        if (nDone > source.m_nSize) {
            return EFsError::ChangedWhileCopied;  // it grew: what we have is not the file we listed
        }
        for (DWORD nWritten = 0; nWritten < nRead;) {
            DWORD nStep = 0;
            if (!::WriteFile(AsHandle(hOut), m_buffer.data() + nWritten, nRead - nWritten, &nStep, nullptr)) {
                return LastWin32Error();
            }
            nWritten += nStep;
        }
        nSinceProgress += nRead;
        if (nSinceProgress >= kCopyChunk) {
            ReportProgress(static_cast<std::int64_t>(nSinceProgress));
            nSinceProgress = 0;
        }
    }
    if (nDone != source.m_nSize) {
        return EFsError::ChangedWhileCopied;
    }
    return {};
}

std::error_code CFileSystem::HasSameContents(CSourceFile& source, const CFolder& folder, const std::string& strName,
                                             bool& bSame) {
    bSame = false;
    CHandle h;
    // Not through a link: what stands at the name itself is compared, and only a file on a disk.
    // What cannot be opened or read (a vanished name, a file we may not read, one another
    // program holds without sharing) is not the same as far as we can know.
    if (OpenIn(AsHandle(folder.m_hNative), Widen(strName), FILE_READ_DATA | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
               FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SEQUENTIAL_ONLY, 0, *h.Put()) != 0) {
        return {};
    }
    CFileId id;
    DWORD nAttributes = 0;
    LARGE_INTEGER size{};
    if (!QueryHandle(h.Get(), id, nAttributes) || (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        KindOf(h.Get(), nAttributes) != EFileKind::Regular || !::GetFileSizeEx(h.Get(), &size) ||
        size.QuadPart != source.m_nSize) {
        return {};
    }
    if (m_buffer.size() < kIoBlock) {
        m_buffer.resize(kIoBlock);
    }
    m_compare.resize(kIoBlock);
    const auto readAt = [](HANDLE hFile, char* pData, DWORD nWant, std::int64_t nAt, DWORD& nGot) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(nAt & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(nAt >> 32);
        nGot = 0;
        return ::ReadFile(hFile, pData, nWant, &nGot, &at) || ::GetLastError() == ERROR_HANDLE_EOF;
    };
    for (std::int64_t nPos = 0; nPos < source.m_nSize;) {
        const auto nWant = static_cast<DWORD>(std::min<std::int64_t>(source.m_nSize - nPos, kIoBlock));
        DWORD nA = 0;
        DWORD nB = 0;
        if (!readAt(AsHandle(source.m_hFile), m_buffer.data(), nWant, nPos, nA)) {
            return LastWin32Error();
        }
        if (nA == 0) {
            return EFsError::ChangedWhileCopied;
        }
        if (!readAt(h.Get(), m_compare.data(), nA, nPos, nB) || nB != nA ||
            std::memcmp(m_buffer.data(), m_compare.data(), nA) != 0) {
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

std::error_code CFileSystem::CheckName(const std::string& strName) {
    // Win32 turns these into devices or cuts them, whatever folder they stand in: a file of
    // such a name, made below a handle, could not be opened, renamed or deleted by Explorer.
    const std::wstring strWide = Widen(strName);
    if (strWide.empty() || strWide.back() == L'.' || strWide.back() == L' ') {
        return EFsError::ReservedName;
    }
    // The device names, whatever the extension and the letter case; spaces before the
    // extension are stripped first ("NUL .txt" is NUL).
    std::wstring strStem = strWide.substr(0, strWide.find(L'.'));
    while (!strStem.empty() && strStem.back() == L' ') {
        strStem.pop_back();
    }
    for (wchar_t& c : strStem) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    if (strStem == L"CON" || strStem == L"PRN" || strStem == L"AUX" || strStem == L"NUL" || strStem == L"CONIN$" ||
        strStem == L"CONOUT$") {
        return EFsError::ReservedName;
    }
    // COM0-COM9, LPT0-LPT9, and the superscript digits 1, 2 and 3 after them.
    if (strStem.size() == 4 && (strStem.compare(0, 3, L"COM") == 0 || strStem.compare(0, 3, L"LPT") == 0) &&
        ((strStem[3] >= L'0' && strStem[3] <= L'9') || strStem[3] == L'\u00B9' || strStem[3] == L'\u00B2' ||
         strStem[3] == L'\u00B3')) {
        return EFsError::ReservedName;
    }
    return {};
}

std::string CFileSystem::NameKey(const std::string& strName) {
    // Names are compared without regard to letter case, as the file system compares them.
    std::wstring strWide = Widen(strName);
    const int nLength = static_cast<int>(strWide.size());
    std::wstring strUpper(strWide.size(), L'\0');
    if (nLength == 0 || ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, strWide.data(), nLength,
                                        strUpper.data(), nLength, nullptr, nullptr, 0) != nLength) {
        return strName;
    }
    return Narrow(strUpper);
}

std::error_code CFileSystem::FlushFileSystem(const CFolder& /*folder*/) {
    return {};  // every copy was flushed before it was published
}

std::size_t CFileSystem::FolderHandleBudget() {
    // Handles are not scarce here; a bound keeps a run over thousands of dates modest.
    return 1024;
}

std::error_code CFileSystem::CheckUnchanged(const CSourceFile& source) {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(AsHandle(source.m_hFile), FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(AsHandle(source.m_hFile), FileStandardInfo, &standard, sizeof standard)) {
        return LastWin32Error();
    }
    if (standard.EndOfFile.QuadPart != source.m_nSize || !(TimeOf(basic.LastWriteTime) == source.m_mtime) ||
        !(TimeOf(basic.ChangeTime) == source.m_ctime)) {
        return EFsError::ChangedWhileCopied;
    }
    return {};
}

std::error_code CFileSystem::Rename(CTempFile& temp, const std::string& strName, bool bReplace) {
    if (auto ec = CheckName(strName)) {
        return ec;
    }
    const std::wstring strWide = Widen(strName);
    if (strWide.size() > kMaxNameLength) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    // Renamed through its own handle, into the folder by handle: no path is looked up again.
    // Without replacing, a name taken in any letter case is refused by the file system itself.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) + strWide.size() * sizeof(wchar_t));
    auto* pInfo = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    pInfo->ReplaceIfExists = bReplace ? TRUE : FALSE;
    pInfo->RootDirectory = AsHandle(temp.m_hFolder);
    pInfo->FileNameLength = static_cast<ULONG>(strWide.size() * sizeof(wchar_t));
    std::memcpy(pInfo->FileName, strWide.data(), pInfo->FileNameLength);
    const auto rename = [&] {
        IO_STATUS_BLOCK status{};
        const NTSTATUS nStatus = ::NtSetInformationFile(AsHandle(temp.m_hFile), &status, pInfo,
                                                        static_cast<ULONG>(buffer.size()), FileRenameInformation);
        return nStatus < 0 ? ::RtlNtStatusToDosError(nStatus) : DWORD{0};
    };
    DWORD nError = rename();
    if (nError == ERROR_ACCESS_DENIED && bReplace) {
        // Windows refuses to replace a read-only file, such as the copy of a read-only source
        // an earlier run made. "Overwrite" means copying over it: the mark goes first, and
        // comes back if the file cannot be replaced after all.
        CHandle hTarget;
        DWORD nAttributes = 0;
        CFileId id;
        if (OpenIn(AsHandle(temp.m_hFolder), strWide, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                   FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, 0, *hTarget.Put()) == 0 &&
            QueryHandle(hTarget.Get(), id, nAttributes) && (nAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            const DWORD nWritable = nAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
            if (SetBasicInfo(hTarget.Get(), nullptr, nullptr, nWritable != 0 ? nWritable : FILE_ATTRIBUTE_NORMAL)) {
                hTarget.Close();
                nError = rename();
                if (nError != 0 &&
                    OpenIn(AsHandle(temp.m_hFolder), strWide, FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN,
                           FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, 0, *hTarget.Put()) == 0) {
                    SetBasicInfo(hTarget.Get(), nullptr, nullptr, nAttributes);
                }
            }
        }
    }
    if (nError != 0) {
        return Win32Error(nError);
    }
    // Published: the copy's own attributes replace the hidden mark. A copy left writable
    // where its source was read-only loses nothing, so this step cannot fail the copy.
    SetBasicInfo(AsHandle(temp.m_hFile), nullptr, nullptr,
                 temp.m_nAttributes != 0 ? temp.m_nAttributes : FILE_ATTRIBUTE_NORMAL);
    ::CloseHandle(AsHandle(temp.m_hFile));
    temp.m_hFile = -1;
    return {};
}

std::error_code CFileSystem::PublishNew(CTempFile& temp, const std::string& strName) {
    return Rename(temp, strName, false);
}

std::error_code CFileSystem::PublishOver(CTempFile& temp, const std::string& strName) {
    return Rename(temp, strName, true);
}

void CFileSystem::RemoveStaleTemps(const CFolder& folder) {
    const HANDLE hFolder = AsHandle(folder.m_hNative);
    EnumerateFolder(hFolder, [&](const std::wstring& strName, DWORD nAttributes, DWORD /*nReparseTag*/) {
        // Only names of our exact form: prefix, hexadecimal process and sequence, suffix.
        unsigned long nProcess = 0;
        unsigned nSeq = 0;
        wchar_t szRest[8] = {};
        if (std::swscanf(strName.c_str(), L".kelvaro-%lx-%x%7ls", &nProcess, &nSeq, szRest) != 3 ||
            std::wcscmp(szRest, kTempSuffix) != 0 ||
            (nAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            return;
        }
        // A writer holds its copy open with no sharing until it is published or removed: a
        // file we can open alone has none.
        CHandle h;
        if (OpenIn(hFolder, strName, DELETE, 0, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, 0,
                   *h.Put()) == 0) {
            FILE_DISPOSITION_INFO disposition{TRUE};
            ::SetFileInformationByHandle(h.Get(), FileDispositionInfo, &disposition, sizeof disposition);
        }
    });
}

}  // namespace kelvaro
