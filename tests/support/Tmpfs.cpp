/*
 * Mounts on construction and unmounts on destruction where the mount succeeded. A refusal is kept
 * as text with errno's reason rather than thrown, so that a test can skip. Unmounting is lazy: the
 * folder is detached at once, even while files in it are open.
 */
#include "support/Tmpfs.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kelvaro::test {

CTmpfs::CTmpfs(const std::string& strFolder, const std::string& strOptions) : m_strFolder(strFolder) {
    std::filesystem::create_directories(strFolder);
    if (::mount("kelvaro-test", strFolder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, strOptions.c_str()) == 0) {
        m_bMounted = true;
    } else {
        m_strWhy = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
}

CTmpfs::~CTmpfs() {
    if (m_bMounted) {
        ::umount2(m_strFolder.c_str(), MNT_DETACH);
    }
}

bool CTmpfs::MakeReadOnly() {
    // A remount replaces the flags rather than adding to them, so nosuid and nodev are given
    // again.
    if (::mount("kelvaro-test", m_strFolder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) !=
        0) {
        m_strWhy = std::string("cannot remount read-only: ") + std::strerror(errno);
        return false;
    }
    return true;
}

CMount::CMount(const std::string& strSource, const std::string& strTarget, const char* pszType, unsigned long nFlags,
               const std::string& strData)
    : m_strTarget(strTarget) {
    // A bind mount may pass a null type, and empty options go as null.
    if (::mount(strSource.c_str(), strTarget.c_str(), pszType, nFlags, strData.empty() ? nullptr : strData.c_str()) ==
        0) {
        m_bMounted = true;
    } else {
        m_strWhy = std::string("cannot mount ") + (pszType != nullptr ? pszType : "a bind mount") +
                   " here: " + std::strerror(errno);
    }
}

CMount::~CMount() {
    if (m_bMounted) {
        ::umount2(m_strTarget.c_str(), MNT_DETACH);
    }
}

}  // namespace kelvaro::test
