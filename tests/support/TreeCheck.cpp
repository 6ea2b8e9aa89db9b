#include "support/TreeCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

namespace kelvaro::test {
namespace fs = std::filesystem;

bool CFileState::operator==(const CFileState& other) const {
    return nIno == other.nIno && nSize == other.nSize && nHash == other.nHash && mtime.tv_sec == other.mtime.tv_sec &&
           mtime.tv_nsec == other.mtime.tv_nsec && ctime.tv_sec == other.ctime.tv_sec &&
           ctime.tv_nsec == other.ctime.tv_nsec;
}

std::uint64_t HashFile(const std::string& strPath) {
    // A sum over the non-zero 8-byte words, each mixed with its offset: zeros add nothing, so
    // a hole and written zeros hash alike, and holes are skipped without reading them.
    auto mix = [](std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    };
    // Looked at without moving its last-access time on, where we may: a test of that time
    // must not see its own reads.
    int nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (nFd < 0 && errno == EPERM) {
        nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (nFd < 0) {
        return 0;
    }
    struct stat st {};
    ::fstat(nFd, &st);
    std::uint64_t nHash = mix(static_cast<std::uint64_t>(st.st_size));
    // One buffer for every call: a megabyte allocated per file dominated a scan of a large tree.
    static thread_local std::vector<unsigned char> buffer(1 << 20);
    off_t nPos = 0;
    while (nPos < st.st_size) {
        off_t nData = ::lseek(nFd, nPos, SEEK_DATA);
        if (nData < 0) {
            break;  // only a hole is left (or the file system cannot tell: then read on)
        }
        nData &= ~off_t{7};
        const off_t nHole = std::max(::lseek(nFd, nData, SEEK_HOLE), nData + 1);
        for (off_t nAt = nData; nAt < nHole;) {
            const ssize_t n = ::pread(nFd, buffer.data(), buffer.size(), nAt);
            if (n <= 0) {
                break;
            }
            for (ssize_t i = 0; i < n; i += 8) {
                std::uint64_t nWord = 0;
                std::memcpy(&nWord, buffer.data() + i, static_cast<size_t>(std::min<ssize_t>(8, n - i)));
                if (nWord != 0) {
                    nHash += mix(nWord ^ mix(static_cast<std::uint64_t>(nAt + i)));
                }
            }
            nAt += n;
        }
        nPos = nHole;
    }
    ::close(nFd);
    return nHash;
}

std::map<std::string, CFileState> Snapshot(const std::string& strRoot) {
    std::map<std::string, CFileState> states;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(strRoot, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        CFileState state;
        state.nIno = st.st_ino;
        state.nSize = st.st_size;
        state.nHash = HashFile(it->path().string());
        state.mtime = st.st_mtim;
        state.ctime = st.st_ctim;
        // Relative by cutting the prefix: fs::relative resolves links along the whole path.
        states[it->path().string().substr(strRoot.size() + (strRoot.back() == '/' ? 0 : 1))] = state;
    }
    return states;
}

std::vector<std::string> CheckOutput(const std::string& strOutput, const std::map<std::string, CFileState>& sources) {
    std::set<std::pair<std::int64_t, std::uint64_t>> known;
    for (const auto& [strPath, state] : sources) {
        known.emplace(state.nSize, state.nHash);
    }
    std::vector<std::string> problems;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(strOutput, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        if (strName.rfind(".kelvaro-", 0) == 0) {
            problems.push_back("temporary file left: " + it->path().string());
            continue;
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        if (known.count({st.st_size, HashFile(it->path().string())}) == 0) {
            problems.push_back("not a whole copy of any source: " + it->path().string());
        }
    }
    return problems;
}

}  // namespace kelvaro::test
