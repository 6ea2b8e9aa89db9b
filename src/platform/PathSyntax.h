#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// This platform's separators: kPathSeparator (the one paths are written with) and
// IsPathSeparator (every character that ends a folder's name).
#include "PathNative.h"

namespace kelvaro {

// The path without its trailing separators ("/out//" gives "/out", "/" gives ""). On Windows
// both separators go: D:\out\\ and D:/out/ give D:\out and D:/out, and C:\ gives C:.
std::string TrimTrailingSeparators(std::string strPath);

// folder + separator + name, the one way paths are built: a date folder is the trimmed output
// root joined with the date key, a target its date folder joined with the file's name,
// unchanged. No separator is doubled ("/" or a folder of "" gives "/name").
std::string JoinPath(const std::string& strFolder, const std::string& strName);

// Where the file-name part of a path begins: after its last separator, else at 0.
std::size_t FileNameStart(std::string_view path);

// The folder to open for a path that was all separators before it was trimmed: the root of the
// file system (of the current drive on Windows). strTrimmed as it is otherwise, "" for "".
std::string FolderToOpen(const std::string& strTyped, const std::string& strTrimmed);

}  // namespace kelvaro
