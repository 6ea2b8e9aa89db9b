#pragma once

// The Win32 private part of the file-system classes (platform/FileSystem.h): what a handle is
// here, and what each object keeps of the system. Only the platform layer reads these.

#include <cstdint>

namespace kelvaro {

// An open file or folder: a HANDLE, kept as an integer so no Windows header is needed here.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

struct CFolderNative {
    NativeHandle h = kNoHandle;
};

struct CSourceNative {
    NativeHandle h = kNoHandle;
    std::uint32_t nAttributes = 0;  // FILE_ATTRIBUTE_* of the source
};

struct CTempNative {
    NativeHandle h = kNoHandle;        // opened with delete access so it can be renamed and removed
    NativeHandle hFolder = kNoHandle;  // the folder the copy is written in (borrowed)
    std::uint32_t nAttributes = 0;     // FILE_ATTRIBUTE_* the published copy takes
};

struct CFileSystemNative {};

}  // namespace kelvaro
