/*
 * Builds and inspects real files below a folder of unique name, which the destructor removes.
 * Failures while writing a file or setting its time throw, so that a test stops rather than runs
 * on a wrong tree; making a link and leaving a temporary copy report through their return values
 * instead. The free functions read back contents, times and positions for comparison, and the zone
 * object switches TZ, with tzset called after each change to make it count.
 */
#include "support/TempTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/FileSystem.h"
#include "support/FaultySysCalls.h"

namespace kelvaro::test {
namespace fs = std::filesystem;

CTempTree::CTempTree(const std::string& strParent) {
    // mkdtemp replaces the six X in place, so strTemplate holds the real name afterwards.
    std::string strTemplate = (strParent.empty() ? fs::temp_directory_path().string() : strParent) + "/kelvaro-XXXXXX";
    if (::mkdtemp(strTemplate.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_strRoot = strTemplate;
}

CTempTree::~CTempTree() {
    std::error_code ec;
    // Make everything removable again, whatever a test did to the permissions.
    for (auto it = fs::recursive_directory_iterator(m_strRoot, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so without the second test chmod would change a link's
        // target, perhaps outside the tree. The mode is set before the iterator moves on, which is
        // when it enters the folder.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            ::chmod(it->path().c_str(), 0700);
        }
    }
    fs::remove_all(m_strRoot, ec);
    if (ec) {
        // Deeper than a path can name: rm walks by folder handles.
        const std::string strCommand = "rm -rf -- '" + m_strRoot + "'";
        if (std::system(strCommand.c_str()) != 0) {
            std::fprintf(stderr, "cannot remove %s\n", m_strRoot.c_str());
        }
    }
}

std::string CTempTree::Path(const std::string& strRelative) const {
    return m_strRoot + "/" + strRelative;
}

std::string CTempTree::MakeFolderLink(const std::string& strRelative, const std::string& strTarget) {
    if (::symlink(strTarget.c_str(), Path(strRelative).c_str()) != 0) {
        return "symlink: " + std::string(std::strerror(errno));
    }
    return {};
}

std::string CTempTree::LeaveTemporaryCopy(const std::string& strRelative) {
    const std::string strFolder = Path(strRelative);
    MakeFile(".seed-of-a-temporary-copy", "a copy cut short", 1600000000);
    // Listed with the seed already there, so that what the child adds is the difference.
    const auto before = Entries();
    // A child writes the copy under a name (no O_TMPFILE, which has none) and ends without
    // publishing or removing it; its lock goes with it.
    const pid_t pid = ::fork();
    // The child leaves by _exit on success and on failure, so it runs neither the tree's
    // destructor, which would remove the parent's files, nor the test program's exit handlers.
    if (pid == 0) {
        CFaultySysCalls sys;
        sys.Fail(ESys::OpenAt, EOPNOTSUPP, 1, -1, O_TMPFILE);
        CFileSystem fs(sys);
        CFolder root;
        CFolder folder;
        std::vector<CFolderEntry> entries;
        CSourceFile source;
        CTempFile temp;
        CCopyNotes notes;
        if (fs.OpenFolder(m_strRoot, root) || fs.OpenFolder(strFolder, folder) ||
            fs.ListFolder(root, EListing::Classify, entries)) {
            ::_exit(1);
        }
        for (const CFolderEntry& entry : entries) {
            if (entry.strName == ".seed-of-a-temporary-copy" && !fs.OpenSource(root, entry, source) &&
                !fs.WriteCopy(source, folder, temp, notes)) {
                ::_exit(0);  // no destructor runs: the copy stays as it was
            }
        }
        ::_exit(1);
    }
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    fs::remove(Path(".seed-of-a-temporary-copy"));
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        return {};
    }
    for (const std::string& strEntry : Entries()) {
        if (std::find(before.begin(), before.end(), strEntry) == before.end() &&
            strEntry != ".seed-of-a-temporary-copy") {
            return fs::path(strEntry).filename().string();
        }
    }
    return {};
}

std::string CTempTree::MakeFolder(const std::string& strRelative) {
    const std::string strPath = Path(strRelative);
    fs::create_directories(strPath);
    return strPath;
}

std::string CTempTree::MakeFile(const std::string& strRelative, const std::string& strContents, std::int64_t nMtime) {
    const std::string strPath = Path(strRelative);
    fs::create_directories(fs::path(strPath).parent_path());
    {
        // The inner block closes the stream, which writes out what is still buffered, before the
        // time is set below; a later write would move the time to now.
        std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
        out << strContents;
        if (!out) {
            throw std::runtime_error("cannot write " + strPath);
        }
    }
    // The first is the access time, the second the write time; both get whole seconds.
    const struct timespec aTimes[2] = {{static_cast<time_t>(nMtime), 0}, {static_cast<time_t>(nMtime), 0}};
    if (::utimensat(AT_FDCWD, strPath.c_str(), aTimes, 0) != 0) {
        throw std::runtime_error("cannot set the time of " + strPath);
    }
    return strPath;
}

std::map<std::string, std::string> CTempTree::Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(m_strRoot)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files[fs::relative(entry.path(), m_strRoot).string()] = ReadFile(entry.path().string());
        }
    }
    return files;
}

std::vector<std::string> CTempTree::Entries() const {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(m_strRoot)) {
        std::string strRelative = fs::relative(entry.path(), m_strRoot).string();
        // A link to a folder is listed without '/' and is not entered.
        if (entry.is_directory() && !entry.is_symlink()) {
            strRelative += '/';
        }
        entries.push_back(strRelative);
    }
    // The iteration order is unspecified; sorting makes two lists comparable.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string ReadFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream contents;
    // A file that cannot be opened reads as "", just like an empty one.
    contents << in.rdbuf();
    return contents.str();
}

std::int64_t LastWriteTime(const std::string& strPath) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0) {
        throw std::runtime_error("cannot stat " + strPath);
    }
    return st.st_mtim.tv_sec;
}

void CutFile(const std::string& strPath, std::int64_t nSize) {
    // Cut by path and in place, so a handle already open sees the new size.
    if (::truncate(strPath.c_str(), static_cast<off_t>(nSize)) != 0) {
        throw std::runtime_error("cannot cut " + strPath);
    }
}

std::int64_t FilePosition(const CSourceFile& source) {
    return ::lseek(source.Handle(), 0, SEEK_CUR);
}

std::int64_t UtcTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    struct tm fields {};
    // tm counts years from 1900 and months from 0: 2023-05-01 at 12:00 is stored as 123, 4, 1 and
    // 12, and gives 1682942400. timegm takes the fields as UTC, whatever TZ holds.
    fields.tm_year = nYear - 1900;
    fields.tm_mon = nMonth - 1;
    fields.tm_mday = nDay;
    fields.tm_hour = nHour;
    fields.tm_min = nMinute;
    fields.tm_sec = nSecond;
    return static_cast<std::int64_t>(::timegm(&fields));
}

CTimeZone::CTimeZone(const char* pszTz) {
    if (const char* pszOld = std::getenv("TZ")) {
        m_bHad = true;
        // Kept as a copy, since setenv below may overwrite what getenv pointed to.
        m_strOld = pszOld;
    }
    ::setenv("TZ", pszTz, 1);
    ::tzset();
}

CTimeZone::~CTimeZone() {
    // An unset TZ means the system's zone and an empty one UTC, so the two are restored
    // differently. Objects whose lifetimes overlap must end in reverse order.
    if (m_bHad) {
        ::setenv("TZ", m_strOld.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace kelvaro::test
