#pragma once

// What both implementations of CFileSystem share beyond its header: the names of our temporary
// files, the sizes of the steps a copy and a comparison take, the rule of a folders-only
// listing. Private to the platform layer.

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"

namespace kelvaro {

// Our temporary files begin and end so: hidden on POSIX by the dot, on Windows by their
// attribute too. What stands between says whose they are (see each platform's TempFiles.cpp).
inline constexpr char kTempPrefix[] = ".kelvaro-";
inline constexpr char kTempSuffix[] = ".tmp";

// Small enough that a long copy reports progress several times a second even on a slow disk
// (4 MiB at 40 MB/s is 100 ms), large enough that a call costs nothing next to the bytes it moves.
inline constexpr std::size_t kCopyChunk = std::size_t{4} << 20;

// A comparison reads both files in blocks of this size, and reports progress after each.
inline constexpr std::size_t kCompareBlock = std::size_t{256} << 10;

// A folders-only listing tells folders from everything else and nothing more: what it looked at
// to tell them (a link's target, its error) is forgotten for other kinds.
inline void KeepOnlyFolders(EListing listing, CFolderEntry& entry) {
    if (listing == EListing::FoldersOnly && entry.kind != EFileKind::Folder) {
        entry.kind = EFileKind::Other;
        entry.ecClassify.clear();
    }
}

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
