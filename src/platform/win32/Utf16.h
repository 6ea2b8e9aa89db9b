#pragma once

#include <string>
#include <system_error>

namespace kelvaro {

// UTF-8 inside, UTF-16 at the Win32 boundary. Text that is not valid in its encoding becomes
// U+FFFD on the way (Windows names are UTF-16 units; an unpaired surrogate cannot be kept).
std::wstring Widen(const std::string& strText);
std::string Narrow(const std::wstring& strText);
std::string Narrow(const wchar_t* pszText, std::size_t nLength);

// The absolute "\\?\" form of a path as typed (relative to the current folder, with / or \),
// so no 260-character limit applies: "\\server\share" becomes "\\?\UNC\server\share", and a
// bare drive "C:" means its root. Empty when the path is empty or cannot be made absolute.
std::wstring LongPath(const std::string& strPath);

// A Win32 error code as an error_code: the codes the engine tells apart by errno value come
// back in the generic category (ENOENT, EEXIST, ENOTDIR, ENAMETOOLONG, ENOSPC, EROFS), every
// other one in Win32Category(), whose message is the system's text.
std::error_code Win32Error(unsigned long nError);
std::error_code LastWin32Error();
const std::error_category& Win32Category();

}  // namespace kelvaro
