#pragma once

// The POSIX private part of the file-system classes (platform/FileSystem.h): what a handle is
// here, and what each object keeps of the system. Only the platform layer reads these.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro {

class CSysCalls;

// An open file or folder: a descriptor.
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;

// Something learnt once about an open folder, read and set by every thread that writes in it.
class CFolderFact {
public:
    enum EValue : int { kUnknown, kNo, kYes };
    CFolderFact() = default;
    CFolderFact(const CFolderFact& other) noexcept : m_nValue(other.Get()) {}
    CFolderFact& operator=(const CFolderFact& other) noexcept {
        Set(other.Get());
        return *this;
    }
    EValue Get() const { return static_cast<EValue>(m_nValue.load(std::memory_order_relaxed)); }
    void Set(EValue nValue) { m_nValue.store(nValue, std::memory_order_relaxed); }

private:
    std::atomic<int> m_nValue{kUnknown};
};

struct CFolderNative {
    NativeHandle h = kNoHandle;
    CSysCalls* pSys = nullptr;  // closes it
    // Whether a file made in it may be given an ACL by it (a default ACL): kNo only for a
    // folder of this user's, which nobody else can give one.
    mutable CFolderFact passesOnAcl;
    // Whether a flush of its whole file system leaves the copies made in it short of the medium
    // (FUSE: syncfs never reaches the file system's process), so each copy is flushed itself.
    mutable CFolderFact flushesEachCopy;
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
    long nEuid = -1;               // the effective user id, once asked
    std::vector<char> xattrNames;  // the source's attribute names, then one value at a time
    std::vector<char> xattrValue;
};

}  // namespace kelvaro
