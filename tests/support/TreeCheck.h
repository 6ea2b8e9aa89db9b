#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvaro::test {

// What must not change about a source file: its identity, size, contents and times. The
// change time moves with any write, chmod or rename, so an equal ctime proves the file
// was not touched.
struct CFileState {
    std::uint64_t nIno = 0;
    std::int64_t nSize = 0;
    std::uint64_t nHash = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    bool operator==(const CFileState& other) const;
};

// Every regular file below strRoot, by path relative to it.
std::map<std::string, CFileState> Snapshot(const std::string& strRoot);

// A 64-bit FNV-1a hash of a file's contents (0 for a file that cannot be read).
std::uint64_t HashFile(const std::string& strPath);

// Problems in an output tree: a file whose contents are not exactly those of one of the
// sources (a partial or foreign file), or a temporary file left behind. Empty when sound.
std::vector<std::string> CheckOutput(const std::string& strOutput, const std::map<std::string, CFileState>& sources);

}  // namespace kelvaro::test
