#include "support/FaultySysCalls.h"

#include <cerrno>
#include <string_view>

namespace kelvaro::test {

bool CFaultySysCalls::Inject(ESys op, const char* pszPath, int nFlags) {
    const int nCall = ++m_calls[static_cast<size_t>(op)];
    if (m_onCall) {
        m_onCall(op, pszPath);
    }
    for (CRule& rule : m_rules) {
        if (rule.op != op || nCall < rule.nFrom || (rule.nFlags & nFlags) != rule.nFlags) {
            continue;
        }
        if (!rule.strPath.empty() &&
            (pszPath == nullptr || std::string_view(pszPath).find(rule.strPath) == std::string_view::npos)) {
            continue;
        }
        if (rule.nTimes >= 0 && rule.nSeen >= rule.nTimes) {
            continue;
        }
        ++rule.nSeen;
        errno = rule.nErrno;
        return true;
    }
    return false;
}

int CFaultySysCalls::OpenAt(int nDirFd, const char* pszPath, int nFlags, mode_t nMode) {
    return Inject(ESys::OpenAt, pszPath, nFlags) ? -1 : CSysCalls::OpenAt(nDirFd, pszPath, nFlags, nMode);
}

int CFaultySysCalls::Close(int nFd) {
    if (Inject(ESys::Close, nullptr)) {
        CSysCalls::Close(nFd);  // Linux releases the descriptor even when close reports an error
        return -1;
    }
    return CSysCalls::Close(nFd);
}

int CFaultySysCalls::FStat(int nFd, struct stat* pStat) {
    return Inject(ESys::FStat, nullptr) ? -1 : CSysCalls::FStat(nFd, pStat);
}

int CFaultySysCalls::FStatAt(int nDirFd, const char* pszPath, struct stat* pStat, int nFlags) {
    return Inject(ESys::FStatAt, pszPath) ? -1 : CSysCalls::FStatAt(nDirFd, pszPath, pStat, nFlags);
}

ssize_t CFaultySysCalls::Read(int nFd, void* pBuffer, size_t nCount) {
    return Inject(ESys::Read, nullptr) ? -1 : CSysCalls::Read(nFd, pBuffer, Clip(nCount));
}

ssize_t CFaultySysCalls::Write(int nFd, const void* pBuffer, size_t nCount) {
    return Inject(ESys::Write, nullptr) ? -1 : CSysCalls::Write(nFd, pBuffer, Clip(nCount));
}

ssize_t CFaultySysCalls::CopyFileRange(int nFdIn, off_t* pOffIn, int nFdOut, off_t* pOffOut, size_t nCount) {
    return Inject(ESys::CopyFileRange, nullptr)
               ? -1
               : CSysCalls::CopyFileRange(nFdIn, pOffIn, nFdOut, pOffOut, Clip(nCount));
}

int CFaultySysCalls::LinkAt(int nOldDirFd, const char* pszOld, int nNewDirFd, const char* pszNew, int nFlags) {
    return Inject(ESys::LinkAt, pszNew) ? -1 : CSysCalls::LinkAt(nOldDirFd, pszOld, nNewDirFd, pszNew, nFlags);
}

int CFaultySysCalls::RenameAt2(int nOldDirFd, const char* pszOld, int nNewDirFd, const char* pszNew, unsigned nFlags) {
    return Inject(ESys::RenameAt2, pszNew) ? -1 : CSysCalls::RenameAt2(nOldDirFd, pszOld, nNewDirFd, pszNew, nFlags);
}

int CFaultySysCalls::UnlinkAt(int nDirFd, const char* pszPath, int nFlags) {
    return Inject(ESys::UnlinkAt, pszPath) ? -1 : CSysCalls::UnlinkAt(nDirFd, pszPath, nFlags);
}

}  // namespace kelvaro::test
