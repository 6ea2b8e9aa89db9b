#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro::test {

// Seconds since 1970 of a UTC calendar time.
std::int64_t UtcSeconds(int nYear, int nMonth, int nDay, int nHour = 12);

// A real temporary folder for one test, removed with everything in it at the end. Paths are
// UTF-8 in Windows form (backslashes), as the engine sees them.
class CWinTree {
public:
    CWinTree();
    ~CWinTree();
    CWinTree(const CWinTree&) = delete;
    CWinTree& operator=(const CWinTree&) = delete;

    const std::string& Root() const { return m_strRoot; }
    // Root + "\" + relative (relative uses '\').
    std::string Path(const std::string& strRelative) const;

    // Makes the folders of a relative path (long paths too).
    void MakeFolders(const std::string& strRelative) const;
    // Writes a file (its folders are made), with its last-write time in seconds since 1970.
    void WriteFile(const std::string& strRelative, const std::string& strContents, std::int64_t nWriteTime,
                   DWORD nAttributes = FILE_ATTRIBUTE_NORMAL) const;
    // The contents of a file, or "<missing>".
    std::string Read(const std::string& strRelative) const;
    bool Exists(const std::string& strRelative) const;
    DWORD Attributes(const std::string& strRelative) const;
    // Names in a folder, sorted, without "." and "..".
    std::vector<std::string> List(const std::string& strRelative) const;

private:
    std::string m_strRoot;
};

// The "\\?\" form of a UTF-8 path, for the tests' own file calls.
std::wstring Long(const std::string& strPath);

// A new folder in strParent (else in the temporary folder), its path in Windows form.
std::string MakeTempFolder(const std::string& strParent);
// Removes a folder with everything in it, read-only files too; a link is removed, never followed.
void RemoveTree(const std::wstring& strPath);

}  // namespace kelvaro::test
