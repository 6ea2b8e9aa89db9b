#pragma once

#include <cstdint>
#include <string>

namespace kelvaro::bench {

// How the files of a generated tree are named.
enum class ENames {
    Unique,  // IMG_00000.JPG, IMG_00001.JPG, ...
    Same,    // every file IMG_1234.JPG (needs a folder per file)
    Groups,  // in threes, one group per name in one folder: IMG_00000.CR2, IMG_00000.JPG, IMG_00000.xmp, ...
    Mixed,   // the same extensions in turn, every name its own: IMG_00000.CR2, IMG_00001.JPG, IMG_00002.xmp, ...
    Card,    // every other file no photo: IMG_00000.JPG, notes_00001.txt, IMG_00002.JPG, ...
};

// What a generated input tree holds. The same shape always gives the same tree: names,
// folders, contents and last-write times depend only on the fields.
struct CTreeShape {
    int nFiles = 0;
    std::int64_t nSize = 0;  // bytes per file
    // Folders below the root, nested: folder k (1-based) lives in folder (k - 1) / 8, 0 being
    // the root, so 200 folders reach four levels. 0 puts every file in the root itself.
    int nFolders = 0;
    int nDays = 1;  // last-write dates spread over this many consecutive days
    ENames names = ENames::Unique;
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
