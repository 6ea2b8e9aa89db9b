#include "support/TempTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelvaro::test {
namespace fs = std::filesystem;

CTempTree::CTempTree(const std::string& strParent) {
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

std::string CTempTree::MakeFolder(const std::string& strRelative) {
    const std::string strPath = Path(strRelative);
    fs::create_directories(strPath);
    return strPath;
}

std::string CTempTree::MakeFile(const std::string& strRelative, const std::string& strContents, std::int64_t nMtime) {
    const std::string strPath = Path(strRelative);
    fs::create_directories(fs::path(strPath).parent_path());
    {
        std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
        out << strContents;
        if (!out) {
            throw std::runtime_error("cannot write " + strPath);
        }
    }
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
        if (entry.is_directory() && !entry.is_symlink()) {
            strRelative += '/';
        }
        entries.push_back(strRelative);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string ReadFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::int64_t UtcTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    struct tm fields {};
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
        m_strOld = pszOld;
    }
    ::setenv("TZ", pszTz, 1);
    ::tzset();
}

CTimeZone::~CTimeZone() {
    if (m_bHad) {
        ::setenv("TZ", m_strOld.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace kelvaro::test
