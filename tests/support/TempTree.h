#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvaro {
class CSourceFile;
}

namespace kelvaro::test {

// A real temporary folder, removed with everything in it when the fixture ends. Relative paths
// are written with '/' on every platform; Path gives the system's form (on Windows with '\\').
// Built for Linux (TempTree.cpp) and for Windows (tests/win/TempTreeWin32.cpp), so the
// scenarios that use it run on both.
class CTempTree {
public:
    explicit CTempTree(const std::string& strParent = "");
    ~CTempTree();
    CTempTree(const CTempTree&) = delete;
    CTempTree& operator=(const CTempTree&) = delete;

    const std::string& Root() const { return m_strRoot; }
    std::string Path(const std::string& strRelative) const;

    // Creates the file (and its folders) with the contents and last-write time (seconds
    // since the epoch, UTC).
    std::string MakeFile(const std::string& strRelative, const std::string& strContents, std::int64_t nMtime);
    std::string MakeFolder(const std::string& strRelative);
    // A link to a folder at strRelative, leading to strTarget (relative to the link's folder, or
    // absolute). Empty when it was made and can be followed; else why not, for a test to skip
    // with (Wine makes folder links it cannot follow).
    std::string MakeFolderLink(const std::string& strRelative, const std::string& strTarget);

    // Leaves in the folder strRelative what a writer that was killed while copying leaves
    // behind: one of our temporary copies, under the name our file system gives it, that no
    // live writer holds. Its name, or "" when none could be made.
    std::string LeaveTemporaryCopy(const std::string& strRelative);

    // Every regular file below the root, by relative path, with its contents.
    std::map<std::string, std::string> Files() const;
    // Relative paths of everything below the root (folders end with '/').
    std::vector<std::string> Entries() const;

private:
    std::string m_strRoot;
};

std::string ReadFile(const std::string& strPath);
// A file's last-write time, in seconds since the epoch (UTC).
std::int64_t LastWriteTime(const std::string& strPath);
// Cuts a file to nSize bytes, also while a run holds it open, as another program would.
void CutFile(const std::string& strPath, std::int64_t nSize);
// Where the file position of an open source stands.
std::int64_t FilePosition(const CSourceFile& source);
// Seconds since the epoch of a UTC calendar time.
std::int64_t UtcTime(int nYear, int nMonth, int nDay, int nHour = 12, int nMinute = 0, int nSecond = 0);

// Sets TZ for the lifetime of the object and restores the previous value. On Windows the
// process keeps the zone it started in (Wine takes it from TZ at start), and this does nothing:
// the shared scenarios use mid-day UTC times, which give the same date in any zone within 11
// hours of UTC.
class CTimeZone {
public:
    explicit CTimeZone(const char* pszTz);
    ~CTimeZone();

    // Whether the process is in that zone now: always on Linux; on Windows when it was started
    // with that TZ. A test that needs the zone skips otherwise.
    bool Holds() const { return m_bHolds; }

private:
    bool m_bHad = false;
    bool m_bHolds = true;
    std::string m_strOld;
};

}  // namespace kelvaro::test
