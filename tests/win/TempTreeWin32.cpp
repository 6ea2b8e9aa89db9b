// CTempTree (support/TempTree.h) over Win32, so the scenarios written once for both platforms
// run here too: paths in Windows form, "\\?\" at the system, so long paths work as on Linux.

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/FileSystem.h"
#include "platform/win32/Utf16.h"
#include "support/TempTree.h"
#include "win/WinTree.h"

namespace kelvaro::test {
namespace {

// Builds and inspects a throwaway folder on the real file system, and offers free helpers that
// read, cut and date single files. A tree keeps its root in plain Windows form; Path joins a
// '/'-separated relative name to it, and Long converts the result just before a system call.
// MakeFile makes the folders above a file through MakeFolder, and LeaveTemporaryCopy builds on
// MakeFile. Going the other way, Entries walks the disk back into '/' names, and Files reads
// contents for the plain files among them. The destructor removes whatever is left below the root.
std::string Native(std::string strRelative) {
    std::replace(strRelative.begin(), strRelative.end(), '/', '\\');
    return strRelative;
}

// Everything below strPath, by path relative to it ('/' between names), folders with a '/' at
// the end; a link is listed, not followed.
void Walk(const std::wstring& strPath, const std::string& strRelative, std::vector<std::string>& entries) {
    WIN32_FIND_DATAW data{};
    const HANDLE hFind = ::FindFirstFileW((strPath + L"\\*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring strName = data.cFileName;
        if (strName == L"." || strName == L"..") {
            continue;
        }
        const std::string strChild = strRelative + Narrow(strName);
        // A link to a folder carries both attribute bits, so the directory bit alone would send
        // the walk through the link, perhaps out of the tree or round in a circle.
        const bool bFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                             (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        // A file b.txt in folder a gives "a/" and then "a/b.txt", so an empty folder still shows
        // up in the list.
        entries.push_back(bFolder ? strChild + "/" : strChild);
        if (bFolder) {
            Walk(strPath + L"\\" + strName, strChild + "/", entries);
        }
    } while (::FindNextFileW(hFind, &data));
    ::FindClose(hFind);
}

}  // namespace

CTempTree::CTempTree(const std::string& strParent) {
    m_strRoot = MakeTempFolder(strParent);
}

CTempTree::~CTempTree() {
    RemoveTree(Long(m_strRoot));
}

std::string CTempTree::Path(const std::string& strRelative) const {
    std::string strPath = m_strRoot;
    strPath += '\\';
    strPath += Native(strRelative);
    return strPath;
}

std::string CTempTree::MakeFolder(const std::string& strRelative) {
    // Each folder of the way down, from the root on.
    const std::string strPath = Path(strRelative);
    // Starts just past the root's separator, as the root exists already. With root "C:\T\r" and
    // "a/b", the first turn makes "C:\T\r\a" and the second, finding no further separator, makes
    // the whole path and ends the loop. A folder that is already there makes the call fail, which
    // is ignored.
    for (std::size_t nAt = m_strRoot.size() + 1; nAt != std::string::npos;) {
        const std::size_t nEnd = strPath.find('\\', nAt);
        ::CreateDirectoryW(Long(strPath.substr(0, nEnd)).c_str(), nullptr);
        nAt = nEnd == std::string::npos ? nEnd : nEnd + 1;
    }
    return strPath;
}

// Returns an empty string when the link works, else the reason it does not, which a test can give
// for skipping.
std::string CTempTree::MakeFolderLink(const std::string& strRelative, const std::string& strTarget) {
    const std::string strLink = Path(strRelative);
    // The target gets backslashes but no "\\?\" prefix, so a relative target stays relative to the
    // link.
    if (!::CreateSymbolicLinkW(Long(strLink).c_str(), Widen(Native(strTarget)).c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* unprivileged */)) {
        return "this system makes no folder links for us";
    }
    // Asking for the link itself would succeed even where it cannot be followed; the added "\."
    // makes the system go through it.
    if (::GetFileAttributesW(Long(strLink + "\\.").c_str()) == INVALID_FILE_ATTRIBUTES) {
        return "this system's links to folders cannot be followed (Wine)";
    }
    return {};
}

std::string CTempTree::LeaveTemporaryCopy(const std::string& strRelative) {
    // Our temporary copies here are ".kelvaro-<process>-<sequence>.tmp", hidden, and held open
    // without sharing by their writer as long as it lives: a writer that is gone left one of
    // that name that nobody holds.
    const std::string strName = ".kelvaro-7fffe-2a.tmp";
    // MakeFile closes its handle before it returns, which is what leaves this copy without a
    // holder. It also makes the folder strRelative if need be.
    MakeFile(strRelative + "/" + strName, "a copy cut short", 1600000000);
    ::SetFileAttributesW(Long(Path(strRelative + "/" + strName)).c_str(), FILE_ATTRIBUTE_HIDDEN);
    return strName;
}

// Creates the file or replaces its contents, and returns its full path. nMtime is in seconds since
// 1970.
std::string CTempTree::MakeFile(const std::string& strRelative, const std::string& strContents, std::int64_t nMtime) {
    const std::size_t nSlash = strRelative.rfind('/');
    if (nSlash != std::string::npos) {
        MakeFolder(strRelative.substr(0, nSlash));
    }
    const std::string strPath = Path(strRelative);
    // Shared, so a test can rewrite a file the engine holds open (as another program would).
    const HANDLE h =
        ::CreateFileW(Long(strPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot write " + strPath);
    }
    DWORD nWritten = 0;
    // A write that succeeds but stores fewer bytes than asked counts as a failure too.
    const bool bWritten =
        ::WriteFile(h, strContents.data(), static_cast<DWORD>(strContents.size()), &nWritten, nullptr) &&
        nWritten == strContents.size();
    // FILETIME counts 100-nanosecond ticks since 1601; the added constant is 1970 on that scale.
    // For 1600000000 this gives 132444736000000000, which is then split into two 32-bit halves.
    const auto nTicks = static_cast<std::uint64_t>(nMtime * 10000000 + 116444736000000000);
    const FILETIME time{static_cast<DWORD>(nTicks), static_cast<DWORD>(nTicks >> 32)};
    // Set after the write, since writing would move the last-write time again. The creation time
    // is left as it is.
    const bool bTimed = ::SetFileTime(h, nullptr, &time, &time);
    ::CloseHandle(h);
    // Checked only once the handle is closed, so the exception leaves no file held open.
    if (!bWritten || !bTimed) {
        throw std::runtime_error("cannot write " + strPath);
    }
    return strPath;
}

std::map<std::string, std::string> CTempTree::Files() const {
    std::map<std::string, std::string> files;
    for (const std::string& strEntry : Entries()) {
        const std::string strPath = Path(strEntry);
        const DWORD nAttributes = ::GetFileAttributesW(Long(strPath).c_str());
        // Entries lists a link without a '/', so the name alone does not tell it from a file. If
        // the attributes cannot be had, the error value has every bit set and the entry is left
        // out as well.
        if (strEntry.back() != '/' && (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            files[strEntry] = ReadFile(strPath);
        }
    }
    return files;
}

std::vector<std::string> CTempTree::Entries() const {
    std::vector<std::string> entries;
    Walk(Long(m_strRoot), "", entries);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A file that cannot be opened gives an empty string, just as an empty file does; a caller that
// must tell them apart checks for existence first.
std::string ReadFile(const std::string& strPath) {
    const HANDLE h = ::CreateFileW(Long(strPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string strContents;
    char buffer[65536];
    DWORD nRead = 0;
    // The leading "::" picks the system's function over this one. The end of the file is a
    // successful read of zero bytes.
    while (::ReadFile(h, buffer, sizeof buffer, &nRead, nullptr) && nRead > 0) {
        strContents.append(buffer, nRead);
    }
    ::CloseHandle(h);
    return strContents;
}

std::int64_t LastWriteTime(const std::string& strPath) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Long(strPath).c_str(), GetFileExInfoStandard, &data)) {
        throw std::runtime_error("cannot look at " + strPath);
    }
    const std::uint64_t nTicks =
        (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    // MakeFile's conversion backwards: 132444736000000000 ticks are 13244473600 seconds since
    // 1601, less 11644473600 gives 1600000000. Fractions of a second are dropped.
    return static_cast<std::int64_t>(nTicks / 10000000) - 11644473600;
}

void CutFile(const std::string& strPath, std::int64_t nSize) {
    // Sharing all: the run holds it open for reading.
    const HANDLE h =
        ::CreateFileW(Long(strPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size{};
    size.QuadPart = nSize;
    // SetEndOfFile cuts at the handle's current position, so the move has to come first. A size
    // beyond the end lengthens the file instead.
    const bool bCut =
        h != INVALID_HANDLE_VALUE && ::SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
    }
    if (!bCut) {
        throw std::runtime_error("cannot cut " + strPath);
    }
}

// Moving by zero from the current position reports the position without changing it, so the source
// can go on reading. Gives -1 if the system refuses.
std::int64_t FilePosition(const CSourceFile& source) {
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(reinterpret_cast<HANDLE>(source.Handle()), LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        return -1;
    }
    return position.QuadPart;
}

std::int64_t UtcTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    return UtcSeconds(nYear, nMonth, nDay, nHour) + nMinute * 60 + nSecond;
}

CTimeZone::CTimeZone(const char* pszTz) {
    // Wine took the zone from TZ when the process started; it cannot be changed since.
    const char* pszStarted = std::getenv("TZ");
    // Only compares: m_bHolds is true if the process already runs with the zone the test wants.
    // The null check comes first because a std::string cannot be built from a null pointer.
    m_bHolds = pszStarted != nullptr && std::string(pszStarted) == pszTz;
}

// The constructor changes nothing in the environment, so there is nothing to put back.
CTimeZone::~CTimeZone() = default;

}  // namespace kelvaro::test
