#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

// A path quoted for a log line: in single quotes, with control characters, quotes,
// backslashes and bytes that are not valid UTF-8 written as escapes (\n, \', \\, \xNN), so a
// log line is always one line of valid UTF-8 and the original bytes can still be read off it.
// On Windows the backslash is the separator (no name holds one) and stays as it is.
std::string QuotePath(std::string_view path);

// A file name made fit for a one-line display (the status line): invalid UTF-8 and control
// characters become U+FFFD.
std::string DisplayName(std::string_view name);

// The folder a path lies in, whole, in this platform's path syntax: "/p/in/a.jpg" gives "/p/in",
// "/a.jpg" gives "/", on Windows C:\a.jpg gives C:\ (a drive's root keeps its separator). Empty
// for a bare name.
std::string FolderOf(const std::string& strPath);

// For those above the platform layer: the separator paths are written with here ('/', on
// Windows '\'), and whether a character ends a folder's name here ('\' and '/' on Windows).
char WrittenSeparator();
bool EndsFolderName(char c);

}  // namespace kelvaro
