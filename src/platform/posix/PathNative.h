#pragma once

// The POSIX path syntax (see platform/PathSyntax.h): one separator, '/'. A backslash is a
// character of a name like any other.

namespace kelvaro {

inline constexpr char kPathSeparator = '/';

inline constexpr bool IsPathSeparator(char c) {
    return c == '/';
}

}  // namespace kelvaro
