#pragma once

// What both implementations of CFileSystem share beyond its header: the names of our temporary
// files, the sizes of the steps a copy and a comparison take, the rule of a folders-only
// listing. Private to the platform layer.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"

namespace kelvaro {

// Our temporary files begin and end so: hidden on POSIX by the dot, on Windows by their
// attribute too. What stands between says whose they are (see each platform's TempFiles.cpp).
inline constexpr char kTempPrefix[] = ".kelvaro-";
inline constexpr char kTempSuffix[] = ".tmp";

// The largest step of a copy: a call costs nothing next to the bytes it moves.
inline constexpr std::size_t kCopyChunk = std::size_t{4} << 20;

// How many bytes the next step of a copy moves: as many as about 10 to 40 ms of work on the
// disk at hand, between 64 KiB and a largest step. The window is pumped between two steps, so
// a Stop is seen within 100 ms even where 4 MiB take half a second (a slow memory card), while
// a fast disk still moves megabytes a call.
class CCopyPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kLeastStep = std::size_t{64} << 10;
    static constexpr std::size_t kFirstStep = std::size_t{1} << 20;

    explicit CCopyPace(std::size_t nMost) : m_nMost(nMost), m_nStep(std::min(kFirstStep, nMost)) {}

    std::size_t Step() const { return m_nStep; }
    // A step moved nBytes in this time: a quick whole step doubles the next one, a slow one halves it.
    void Took(std::size_t nBytes, Clock::duration took) {
        if (took > std::chrono::milliseconds(40)) {
            m_nStep = std::max(std::min(kLeastStep, m_nMost), m_nStep / 2);
        } else if (took < std::chrono::milliseconds(10) && nBytes >= m_nStep) {
            m_nStep = std::min(m_nMost, m_nStep * 2);
        }
    }

private:
    std::size_t m_nMost;
    std::size_t m_nStep;
};

// A comparison reads both files in blocks of this size, and reports progress after each.
inline constexpr std::size_t kCompareBlock = std::size_t{256} << 10;
// How much of each file a comparison ahead asks to be read: the first blocks, not a large
// file whole (the cache would drop them again before they are compared).
inline constexpr std::int64_t kReadAheadBytes = std::int64_t{1} << 20;

// A folders-only listing tells folders from everything else and nothing more: what it looked at
// to tell them (a link's target, its error) is forgotten for other kinds.
inline void KeepOnlyFolders(EListing listing, CFolderEntry& entry) {
    if (listing == EListing::FoldersOnly && entry.kind != EFileKind::Folder) {
        entry.kind = EFileKind::Other;
        entry.ecClassify.clear();
    }
}

// The next number for a temporary file's name, unique in the process: objects on several
// threads write into one folder at once.
unsigned NextTempSeq();

// A listing in the order of its names' bytes (UTF-8 on Windows, as the file system's UTF-16 is
// turned into), whatever order the file system keeps: so a run meets a folder's files, and
// writes its log, in the same order on every platform and file system.
inline void SortByName(std::vector<CFolderEntry>& entries) {
    // std::string compares its chars as unsigned: byte order.
    std::sort(entries.begin(), entries.end(),
              [](const CFolderEntry& a, const CFolderEntry& b) { return a.strName < b.strName; });
}

// The system's "disk quota exceeded", which like a full disk ends a run.
std::error_code QuotaExceeded();

}  // namespace kelvaro
