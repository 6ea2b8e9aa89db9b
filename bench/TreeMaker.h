#pragma once

#include <cstdint>
#include <string>

namespace kelvaro::bench {

// What a generated input tree holds. The same shape always gives the same tree: names,
// folders, contents and last-write times depend only on the fields.
struct CTreeShape {
    int nFiles = 0;
    std::int64_t nSize = 0;  // bytes per file
    // Folders below the root, nested: folder k (1-based) lives in folder (k - 1) / 8, 0 being
    // the root, so 200 folders reach four levels. 0 puts every file in the root itself.
    int nFolders = 0;
    int nDays = 1;            // last-write dates spread over this many consecutive days
    bool bSameName = false;   // every file named IMG_1234.JPG (needs nFolders >= nFiles)
    std::uint64_t nSeed = 1;  // picks each file's date and contents
};

// The last-write time of the first date: 2023-01-06 12:00 UTC. Noon keeps the local date
// equal to the UTC date in every zone from UTC-11 to UTC+11.
inline constexpr std::int64_t kFirstDay = 1672995600;

// Creates the tree below strRoot (which must not exist yet, its parent must). Returns an
// empty string, or what went wrong with the path it concerns.
std::string MakeTree(const std::string& strRoot, const CTreeShape& shape);

// The relative folder of folder k (0: the root, ""), as MakeTree lays them out.
std::string FolderPath(int nFolder);

}  // namespace kelvaro::bench
