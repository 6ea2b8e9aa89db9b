#pragma once

// The Win32 path syntax (see platform/PathSyntax.h): paths are written with '\', and the system
// takes '/' as a separator too (no name holds either), so both end a folder's name.

namespace kelvaro {

inline constexpr char kPathSeparator = '\\';

inline constexpr bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace kelvaro
