#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvaro::test {

// A real temporary folder, removed with everything in it when the fixture ends.
class CTempTree {
public:
    explicit CTempTree(const std::string& strParent = "");
    ~CTempTree();
    CTempTree(const CTempTree&) = delete;
    CTempTree& operator=(const CTempTree&) = delete;

    const std::string& Root() const { return m_strRoot; }
    std::string Path(const std::string& strRelative) const { return m_strRoot + "/" + strRelative; }

    // Creates the file (and its folders) with the contents and last-write time (seconds
    // since the epoch, UTC).
    std::string MakeFile(const std::string& strRelative, const std::string& strContents, std::int64_t nMtime);
    std::string MakeFolder(const std::string& strRelative);

    // Every regular file below the root, by relative path, with its contents.
    std::map<std::string, std::string> Files() const;
    // Relative paths of everything below the root (folders end with '/').
    std::vector<std::string> Entries() const;

private:
    std::string m_strRoot;
};

std::string ReadFile(const std::string& strPath);
// Seconds since the epoch of a UTC calendar time.
std::int64_t UtcTime(int nYear, int nMonth, int nDay, int nHour = 12, int nMinute = 0, int nSecond = 0);

// Sets TZ for the lifetime of the object and restores the previous value.
class CTimeZone {
public:
    explicit CTimeZone(const char* pszTz);
    ~CTimeZone();

private:
    bool m_bHad = false;
    std::string m_strOld;
};

}  // namespace kelvaro::test
