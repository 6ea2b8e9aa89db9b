/*
 * Runs layerfs as a child process that shows one folder at another through FUSE, and ends it
 * again. The constructor starts it and waits until the mount appears, the child ends or the time
 * is up. Unmount takes the mount away first and then reaps the child, by force if needed. A child
 * id of 0 means that there is no process left to wait for.
 */
#include "support/FuseLayer.h"

#include <linux/magic.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace kelvaro::test {
namespace {

bool IsFuse(const std::string& strPath) {
    struct statfs st {};
    return ::statfs(strPath.c_str(), &st) == 0 && static_cast<unsigned long>(st.f_type) == FUSE_SUPER_MAGIC;
}

}  // namespace

// Where the layer cannot be used, the constructor returns with m_bMounted false and the reason in
// m_strWhy. The count file lies beside the backing folder, so it does not show up in the mounted
// one.
CFuseLayer::CFuseLayer(const std::string& strBacking, const std::string& strMount,
                       const std::vector<std::string>& options)
    : m_strMount(strMount), m_strCountFile(strBacking + ".layerfs-count") {
#ifndef KELVARO_LAYERFS
    (void)options;
    m_strWhy = "no layerfs in this build (libfuse3-dev missing)";
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_strWhy = "no /dev/fuse here";
        return;
    }
    std::filesystem::create_directories(strBacking);
    std::filesystem::create_directories(strMount);
    // -f keeps layerfs in the foreground, so the spawned process is the one that serves the mount,
    // and its end means that mounting failed.
    std::vector<std::string> args = {KELVARO_LAYERFS, strBacking, strMount, "-f", "--count", m_strCountFile};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t nPid = 0;
    if (::posix_spawn(&nPid, KELVARO_LAYERFS, nullptr, nullptr, argv.data(), environ) != 0) {
        m_strWhy = "cannot start layerfs";
        return;
    }
    m_nPid = nPid;
    // Mounted once the folder is a FUSE one; a layer that cannot mount ends.
    for (int i = 0; i < 500; ++i) {
        if (IsFuse(strMount)) {
            m_bMounted = true;
            return;
        }
        int nStatus = 0;
        if (::waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
            // The child is reaped, so its id is forgotten: Unmount must not wait for it or signal
            // it.
            m_nPid = 0;
            m_strWhy = "layerfs could not mount (no FUSE in this container?)";
            return;
        }
        // 500 rounds of 20 ms make the 10 s named below.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_strWhy = "layerfs did not mount within 10 s";
    // Nothing is mounted as far as is known, so this only waits for the child and kills it if it
    // stays.
    Unmount();
#endif
}

CFuseLayer::~CFuseLayer() {
    Unmount();
}

// A second call does nothing, so the destructor can follow an explicit call.
void CFuseLayer::Unmount() {
    if (m_bMounted) {
        // Root unmounts itself; anyone else through the FUSE helper.
        if (::umount2(m_strMount.c_str(), 0) != 0 && ::umount2(m_strMount.c_str(), MNT_DETACH) != 0) {
            const std::string strCommand = "fusermount3 -u -z '" + m_strMount + "' 2>/dev/null";
            (void)std::system(strCommand.c_str());
        }
        m_bMounted = false;
    }
    if (m_nPid > 0) {
        // The layer ends by itself once unmounted; one that hangs is ended here.
        int nStatus = 0;
        // Waits up to 250 times 20 ms, which is 5 s.
        for (int i = 0; i < 250 && ::waitpid(m_nPid, &nStatus, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // 0 means still running. If the loop already reaped the child, waitpid returns -1 here and
        // nothing is killed.
        if (::waitpid(m_nPid, &nStatus, WNOHANG) == 0) {
            ::kill(m_nPid, SIGKILL);
            ::waitpid(m_nPid, &nStatus, 0);
        }
        m_nPid = 0;
    }
}

// The file holds pairs of a name and a number: with "fsync 3" in it, Count("fsync") gives 3. A
// file that cannot be opened gives -1, like a name that is not in it.
long CFuseLayer::Count(const std::string& strOperation) const {
    std::ifstream in(m_strCountFile);
    std::string strName;
    long nCount = 0;
    while (in >> strName >> nCount) {
        if (strName == strOperation) {
            return nCount;
        }
    }
    return -1;
}

}  // namespace kelvaro::test
