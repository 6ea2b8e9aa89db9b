/*
 * Gives Windows tests a temporary folder of their own, along with the helpers for making and
 * removing folders that CTempTree uses too. MakeTempFolder picks a fresh root, the CWinTree
 * methods reach files below it through Path and Long, and the destructor hands the root to
 * RemoveTree. The root is kept without the "\\?\" prefix, which Long puts on for each system call.
 * Times go in as seconds since 1970 and are turned into Windows ticks here.
 */
#include "win/WinTree.h"

#include <algorithm>
#include <stdexcept>

#include "platform/win32/Utf16.h"
#include "support/TempTree.h"

namespace kelvaro::test {

// Empties the folder depth first, as Windows removes only empty folders. Failures are not
// reported: an entry that cannot be deleted stays, and so do the folders above it.
void RemoveTree(const std::wstring& strPath) {
    WIN32_FIND_DATAW data{};
    const HANDLE hFind = ::FindFirstFileW((strPath + L"\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring strName = data.cFileName;
            if (strName == L"." || strName == L"..") {
                continue;
            }
            // The attributes are reset before deleting because a read-only file refuses deletion.
            // The tests below use the values the search returned, so the reset does not affect
            // them.
            const std::wstring strChild = strPath + L"\\" + strName;
            ::SetFileAttributesW(strChild.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Has to come before the plain folder case: a folder link has the directory bit too,
            // and recursing into it would empty the folder it leads to.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                ::RemoveDirectoryW(strChild.c_str());  // the link, not what it leads to
            } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                RemoveTree(strChild);
            } else {
                ::DeleteFileW(strChild.c_str());
            }
        } while (::FindNextFileW(hFind, &data));
        ::FindClose(hFind);
    }
    ::RemoveDirectoryW(strPath.c_str());
}

// Minutes and seconds stay zero; UtcTime adds them itself. With the default hour, 1 January 1970
// gives 43200.
std::int64_t UtcSeconds(int nYear, int nMonth, int nDay, int nHour) {
    SYSTEMTIME fields{};
    fields.wYear = static_cast<WORD>(nYear);
    fields.wMonth = static_cast<WORD>(nMonth);
    fields.wDay = static_cast<WORD>(nDay);
    fields.wHour = static_cast<WORD>(nHour);
    FILETIME time{};
    ::SystemTimeToFileTime(&fields, &time);
    // Widened before the shift, since a 32-bit value cannot be shifted by 32.
    const std::int64_t nTicks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (nTicks - 116444736000000000) / 10000000;
}

std::wstring Long(const std::string& strPath) {
    return LongPath(strPath);
}

std::string MakeTempFolder(const std::string& strParent) {
    wchar_t szTemp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, szTemp);
    // The system's temporary path already ends in a backslash, while a given parent needs one
    // added.
    const std::wstring strIn = strParent.empty() ? std::wstring(szTemp) : Long(strParent) + L"\\";
    // Shared by all calls in the process, so each try gets a new number; the process id keeps test
    // programs running side by side apart.
    static unsigned s_nSeq = 0;
    for (;;) {
        const std::wstring strTry =
            strIn + L"kelvaro-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++s_nSeq);
        if (::CreateDirectoryW(strTry.c_str(), nullptr)) {
            const std::string strMade = Narrow(strTry);
            // A given parent went through Long, so its prefix of four characters comes off again:
            // "\\?\C:\T\x" is returned as "C:\T\x".
            return strMade.rfind("\\\\?\\", 0) == 0 ? strMade.substr(4) : strMade;
        }
        // A name already taken, perhaps left by an earlier process with the same id, just leads to
        // the next number. Other errors would repeat for each name, so they end the loop.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            throw std::runtime_error("cannot make a temporary folder");
        }
    }
}

CWinTree::CWinTree() : m_strRoot(MakeTempFolder("")) {}

CWinTree::~CWinTree() {
    RemoveTree(Long(m_strRoot));
}

std::string CWinTree::Path(const std::string& strRelative) const {
    return strRelative.empty() ? m_strRoot : m_strRoot + "\\" + strRelative;
}

void CWinTree::MakeFolders(const std::string& strRelative) const {
    std::size_t nAt = 0;
    while (nAt != std::string::npos) {
        // Searching from nAt + 1 steps over the separator found last. "a\b" makes "a" and then,
        // with no separator left, "a\b". Folders that exist already are passed over.
        nAt = strRelative.find('\\', nAt + 1);
        ::CreateDirectoryW(Long(Path(strRelative.substr(0, nAt))).c_str(), nullptr);
    }
}

void CWinTree::WriteFile(const std::string& strRelative, const std::string& strContents, std::int64_t nWriteTime,
                         DWORD nAttributes) const {
    const std::size_t nSlash = strRelative.rfind('\\');
    if (nSlash != std::string::npos) {
        MakeFolders(strRelative.substr(0, nSlash));
    }
    // Shares nothing, unlike CTempTree::MakeFile, so this throws while another handle has the file
    // open for reading or writing.
    const HANDLE h = ::CreateFileW(Long(Path(strRelative)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot write " + strRelative);
    }
    DWORD nWritten = 0;
    ::WriteFile(h, strContents.data(), static_cast<DWORD>(strContents.size()), &nWritten, nullptr);
    const auto nTicks = static_cast<std::uint64_t>(nWriteTime * 10000000 + 116444736000000000);
    const FILETIME time{static_cast<DWORD>(nTicks), static_cast<DWORD>(nTicks >> 32)};
    ::SetFileTime(h, nullptr, nullptr, &time);
    ::CloseHandle(h);
    // Attributes such as read-only go on last, once contents and time are in place.
    if (nAttributes != FILE_ATTRIBUTE_NORMAL) {
        ::SetFileAttributesW(Long(Path(strRelative)).c_str(), nAttributes);
    }
}

// ReadFile gives an empty string for a missing file as well, hence the separate check.
std::string CWinTree::Read(const std::string& strRelative) const {
    return Exists(strRelative) ? ReadFile(Path(strRelative)) : "<missing>";
}

// True for folders too, and for a link whose target is gone, as the attributes are the link's own.
bool CWinTree::Exists(const std::string& strRelative) const {
    return ::GetFileAttributesW(Long(Path(strRelative)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A missing path gives INVALID_FILE_ATTRIBUTES, which has every bit set, so a test of a single bit
// would pass for it.
DWORD CWinTree::Attributes(const std::string& strRelative) const {
    return ::GetFileAttributesW(Long(Path(strRelative)).c_str());
}

// Looks at one level only and does not mark folders. A folder that is missing gives an empty list,
// as an empty one does.
std::vector<std::string> CWinTree::List(const std::string& strRelative) const {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data{};
    const HANDLE hFind = ::FindFirstFileW((Long(Path(strRelative)) + L"\\*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring strName = data.cFileName;
        if (strName != L"." && strName != L"..") {
            names.push_back(Narrow(strName));
        }
    } while (::FindNextFileW(hFind, &data));
    ::FindClose(hFind);
    // The order in which a search returns names depends on the file system; sorting lets tests
    // compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kelvaro::test
