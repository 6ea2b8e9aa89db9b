// CFileSystem over Win32: files opened for reading (sources, and the files a comparison reads),
// never anything but a file on a disk, and the names a copy may take.

#include <algorithm>

#include "platform/FileSystemShared.h"
#include "platform/win32/PlatformFs.h"

namespace kelvaro {

CSourceFile::~CSourceFile() {
    Reset();
}

void CSourceFile::Reset() noexcept {
    if (m_native.h >= 0) {
        ::CloseHandle(AsHandle(m_native.h));
        m_native.h = kNoHandle;
    }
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
            OpenIn(AsHandle(folder.m_native.h), Widen(entry.strName), FILE_READ_DATA | FILE_READ_ATTRIBUTES, kShareAll,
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
    source.m_native.nAttributes = nAttributes;
    source.m_nMode = (nAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    source.m_nSize = standard.EndOfFile.QuadPart;
    source.m_nBlocks = standard.AllocationSize.QuadPart / 512;
    source.m_atime = TimeOf(basic.LastAccessTime);
    source.m_mtime = TimeOf(basic.LastWriteTime);
    source.m_ctime = TimeOf(basic.ChangeTime);
    source.m_native.h = FromHandle(h.Release());
    return {};
}

std::error_code CFileSystem::OpenToCompare(const CFolder& folder, const std::string& strName, CSourceFile& file) {
    file.Reset();
    CHandle h;
    // Not through a link: what stands at the name itself, and only a file on a disk.
    if (const DWORD nError =
            OpenIn(AsHandle(folder.m_native.h), Widen(strName), FILE_READ_DATA | FILE_READ_ATTRIBUTES, kShareAll,
                   FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SEQUENTIAL_ONLY, 0, *h.Put())) {
        return Win32Error(nError);
    }
    DWORD nAttributes = 0;
    LARGE_INTEGER size{};
    if (!QueryHandle(h.Get(), file.m_id, nAttributes) || !::GetFileSizeEx(h.Get(), &size)) {
        return LastWin32Error();
    }
    if ((nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || KindOf(h.Get(), nAttributes) != EFileKind::Regular) {
        return EFsError::Replaced;
    }
    file.m_nSize = size.QuadPart;
    file.m_native.h = FromHandle(h.Release());
    return {};
}

std::error_code CFileSystem::ReadAt(const CSourceFile& file, char* pData, std::size_t nWant, std::int64_t nAt,
                                    std::size_t& nGot) {
    // A read at an offset on a handle opened for synchronous use moves its file position: it is
    // put back where it was, for whatever reads the file next from there (a copy).
    const HANDLE h = AsHandle(file.m_native.h);
    LARGE_INTEGER position{};
    const LARGE_INTEGER zero{};
    const bool bKnown = ::SetFilePointerEx(h, zero, &position, FILE_CURRENT) != FALSE;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(nAt & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(nAt >> 32);
    DWORD nRead = 0;
    nGot = 0;
    std::error_code ec;
    if (!::ReadFile(h, pData, static_cast<DWORD>(std::min<std::size_t>(nWant, 1u << 30)), &nRead, &at) &&
        ::GetLastError() != ERROR_HANDLE_EOF) {
        ec = LastWin32Error();
    }
    if (bKnown) {
        ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    }
    nGot = ec ? 0 : nRead;
    return ec;
}

void CFileSystem::ReadAhead(const CSourceFile& file, std::int64_t nBytes) {
    // Windows has no way to ask for a read without waiting for it on a plain handle: the first
    // block is read here, on a worker thread, while the run is at another file.
    m_buffer.resize(std::max(m_buffer.size(), kCompareBlock));
    std::size_t nGot = 0;
    (void)ReadAt(file, m_buffer.data(), static_cast<std::size_t>(std::min<std::int64_t>(nBytes, kCompareBlock)), 0,
                 nGot);
}

std::error_code CFileSystem::StatOpen(const CSourceFile& file, std::int64_t& nSize, CFileTime& mtime,
                                      CFileTime& ctime) {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(AsHandle(file.m_native.h), FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(AsHandle(file.m_native.h), FileStandardInfo, &standard, sizeof standard)) {
        return LastWin32Error();
    }
    nSize = standard.EndOfFile.QuadPart;
    mtime = TimeOf(basic.LastWriteTime);
    ctime = TimeOf(basic.ChangeTime);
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

}  // namespace kelvaro
