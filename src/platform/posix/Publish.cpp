// CFileSystem over POSIX: a finished copy gets its name: linked or renamed without replacing,
// or renamed over a target, and a late write error is brought out before.

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/posix/PlatformFs.h"
#include "platform/posix/SysCalls.h"

namespace kelvaro {

std::error_code CPlatformFs::Flush(CFileSystem& fs, CTempFile& temp) {
    CSysCalls& sys = fs.m_native.sys;
    // Network file systems report a late write error at close. Closing a second descriptor of
    // the copy brings it out before the copy gets a name, while ours keeps the file and its lock.
    const int nDup = sys.Dup(temp.m_native.h);
    if (nDup < 0) {
        return LastError();
    }
    if (sys.Close(nDup) != 0 && errno != EINTR) {
        return LastError();
    }
    return {};
}

std::error_code CPlatformFs::LinkTemp(CFileSystem& fs, CTempFile& temp, const std::string& strName) {
    CSysCalls& sys = fs.m_native.sys;
    if (fs.m_native.bEmptyPathLink) {
        // Links the open file itself; kernels that allow this only with a privilege say ENOENT.
        if (sys.LinkAt(temp.m_native.h, "", temp.m_native.nFolderFd, strName.c_str(), AT_EMPTY_PATH) == 0) {
            return {};
        }
        if (errno != ENOENT) {
            return LastError();
        }
    }
    char szProc[64];
    std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", temp.m_native.h);
    if (sys.LinkAt(AT_FDCWD, szProc, temp.m_native.nFolderFd, strName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return LastError();
    }
    fs.m_native.bEmptyPathLink = false;  // the way through /proc worked where the direct one did not
    return {};
}

std::error_code CFileSystem::PublishNew(CTempFile& temp, const std::string& strName) {
    CSysCalls& sys = m_native.sys;
    CTempNative& native = temp.m_native;
    if (native.bAnonymous) {
        // linkat never replaces: a taken name fails with EEXIST.
        if (auto ec = CPlatformFs::LinkTemp(*this, temp, strName)) {
            return ec;
        }
        const int nFd = std::exchange(native.h, kNoHandle);
        if (sys.Close(nFd) != 0 && errno != EINTR) {
            // A late write error (a FUSE file system's flush): the name is our own, made a
            // moment ago, and its contents are in doubt.
            const auto ec = LastError();
            sys.UnlinkAt(native.nFolderFd, strName.c_str(), 0);
            temp.Discard();
            return ec;
        }
        temp.Discard();
        return {};
    }
    const int nFolder = native.nFolderFd;
    if (sys.RenameAt2(nFolder, native.strHiddenName.c_str(), nFolder, strName.c_str(), RENAME_NOREPLACE) == 0) {
        native.strHiddenName.clear();
        temp.Discard();
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return LastError();
    }
    // No RENAME_NOREPLACE on this file system: a hard link never replaces either.
    if (sys.LinkAt(nFolder, native.strHiddenName.c_str(), nFolder, strName.c_str(), 0) != 0) {
        return LastError();
    }
    temp.Discard();
    return {};
}

std::error_code CFileSystem::PublishOver(CTempFile& temp, const std::string& strName) {
    CTempNative& native = temp.m_native;
    if (native.bAnonymous && native.strHiddenName.empty()) {
        // rename() needs a name: give the finished copy a hidden one only for this moment.
        if (auto ec = CPlatformFs::GiveHiddenName(*this, temp); ec || (ec = CPlatformFs::Flush(*this, temp))) {
            temp.Discard();
            return ec;
        }
    }
    const int nFolder = native.nFolderFd;
    if (m_native.sys.RenameAt2(nFolder, native.strHiddenName.c_str(), nFolder, strName.c_str(), 0) != 0) {
        const auto ec = LastError();
        temp.Discard();
        return ec;
    }
    native.strHiddenName.clear();
    temp.Discard();
    return {};
}

}  // namespace kelvaro
