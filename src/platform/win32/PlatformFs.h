#pragma once

// What the Win32 files of CFileSystem share: handles, the NT open below a folder's handle, what
// an open handle is, and the directory query. Private to the platform layer.

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/FileSystemShared.h"
#include "platform/win32/Utf16.h"

namespace kelvaro {

inline constexpr std::size_t kMaxNameLength = 255;  // UTF-16 units in one name on NTFS, FAT and ReFS
inline constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
inline constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline HANDLE AsHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

inline std::intptr_t FromHandle(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

// A FILETIME-like count (100 ns since 1601) as a time since 1970, and back.
CFileTime TimeOf(const LARGE_INTEGER& time);
LARGE_INTEGER FileTimeOf(const CFileTime& time);

// Opens strName relative to the folder hFolder. Returns a Win32 error code, 0 on success.
DWORD OpenIn(HANDLE hFolder, const std::wstring& strName, ACCESS_MASK nAccess, ULONG nShare, ULONG nDisposition,
             ULONG nOptions, ULONG nAttributes, HANDLE& hOut);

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
bool QueryHandle(HANDLE h, CFileId& id, DWORD& nAttributes);

// A reparse point that stands for another name (symbolic link, junction, mount point) is a
// link; others (deduplicated or cloud files) hold the file's own data.
bool IsLink(DWORD nAttributes, DWORD nReparseTag);

// What an open handle leads to: a folder, a file on a disk, or something that is no file at all
// (a pipe or a device, which only a link can lead to here: they are never opened for data).
EFileKind KindOf(HANDLE h, DWORD nAttributes);

// Sets times and attributes of an open file; a null time, or 0 attributes, leaves them as they are.
bool SetBasicInfo(HANDLE h, const LARGE_INTEGER* pAccess, const LARGE_INTEGER* pWrite, DWORD nAttributes);

// The name of a temporary file of ours: ".kelvaro-" + pszKind + "<process>-<nSeq>.tmp".
std::wstring TempName(const wchar_t* pszKind, unsigned nSeq);

// Calls onEntry(name, attributes, reparse tag[, the query's whole entry]) for every entry of the open folder but "."
// and
// "..", in the file system's order, until it returns false. The same directory query
// FindFirstFileExW makes, asked of the folder held open rather than of whatever its path names
// now, and with no path at all, so no path-length limit either.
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
            // For a reparse point the EA size field holds its tag.
            bool bGoOn = true;
            if (strName != L"." && strName != L"..") {
                if constexpr (std::is_invocable_v<FOnEntry, const std::wstring&, DWORD, DWORD,
                                                  const FILE_ID_BOTH_DIR_INFO&>) {
                    bGoOn = onEntry(strName, pInfo->FileAttributes, pInfo->EaSize, *pInfo);
                } else {
                    bGoOn = onEntry(strName, pInfo->FileAttributes, pInfo->EaSize);
                }
            }
            if (!bGoOn) {
                return std::make_error_code(std::errc::operation_canceled);
            }
            if (pInfo->NextEntryOffset == 0) {
                break;
            }
            nAt += pInfo->NextEntryOffset;
        }
    }
}

// The Win32 part of the file-system classes: a friend of each, so the files of one concern can
// reach what another keeps.
class CPlatformFs {
public:
    // Copy.cpp: the source's bytes from hIn into hOut, no more and no fewer than its size.
    static std::error_code CopyData(CFileSystem& fs, std::intptr_t hIn, std::intptr_t hOut, const CSourceFile& source);
    // Publish.cpp: gives the copy its name, replacing a file there or not.
    static std::error_code Rename(CFileSystem& fs, CTempFile& temp, const std::string& strName, bool bReplace);
    static unsigned NextSeq(CFileSystem& /*fs*/) { return NextTempSeq(); }
};

}  // namespace kelvaro
