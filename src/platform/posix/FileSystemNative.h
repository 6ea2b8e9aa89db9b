#pragma once

// The POSIX private part of the file-system classes (platform/FileSystem.h): what a handle is
// here, and what each object keeps of the system. Only the platform layer reads these.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro {

class CSysCalls;

// An open file or folder: a descriptor.
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;

struct CFolderNative {
    NativeHandle h = kNoHandle;
    CSysCalls* pSys = nullptr;  // closes it
};

struct CSourceNative {
    NativeHandle h = kNoHandle;
    CSysCalls* pSys = nullptr;
    std::uint32_t nGid = 0;  // the owning group
};

struct CTempNative {
    NativeHandle h = kNoHandle;
    CSysCalls* pSys = nullptr;
    int nFolderFd = -1;         // the folder the copy is written in (borrowed)
    bool bAnonymous = false;    // O_TMPFILE: no name until linked
    std::string strHiddenName;  // the hidden name in that folder while one exists
};

struct CFileSystemNative {
    explicit CFileSystemNative(CSysCalls& sysCalls);

    CSysCalls& sys;                // every call to the kernel goes through it
    bool bProcFd;                  // /proc/self/fd is there to open and link by descriptor
    bool bEmptyPathLink = true;    // linkat(AT_EMPTY_PATH) works for us: no /proc path to resolve
    std::vector<char> xattrNames;  // the source's attribute names, then one value at a time
    std::vector<char> xattrValue;
};

}  // namespace kelvaro
