#include "datetaken/ReaderProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "datetaken/MetadataReader.h"
#include "datetaken/ReaderFrame.h"
#include "platform/FileSystem.h"

extern char** environ;

namespace kelvaro {
namespace {

// How often a wait looks at its hook: well within the 50 ms a window may go without a paint.
constexpr std::chrono::milliseconds kWaitSlice{20};

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// This program, as the kernel knows it: the same file even if it was replaced or removed
// since it started. Where /proc is not mounted, the path it was started by.
std::string OwnProgram() {
    if (::access("/proc/self/exe", X_OK) == 0) {
        return "/proc/self/exe";
    }
    const auto* pszStarted = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    return pszStarted != nullptr ? pszStarted : "";
}

}  // namespace

CReaderProcess::~CReaderProcess() {
    End();
}

std::error_code CReaderProcess::Start(const std::string& strProgram) {
    End();
    const std::string strPath = strProgram.empty() ? OwnProgram() : strProgram;
    int sv[2];
    // A socket rather than a pipe: writing to a reader that died fails with EPIPE instead of
    // raising SIGPIPE in this process (MSG_NOSIGNAL).
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        return LastError();
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, sv[1], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, sv[1], STDOUT_FILENO);
    // Nothing else of ours: no source, no folder, no window-system connection.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    char szName[] = "kelvaro-metadata-reader";
    std::string strArgument = kMetadataReaderArgument;
    char* argv[] = {szName, strArgument.data(), nullptr};
    pid_t nPid = 0;
    const int nError = ::posix_spawn(&nPid, strPath.c_str(), &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(sv[1]);
    if (nError != 0) {
        ::close(sv[0]);
        return {nError, std::generic_category()};
    }
    // Blocking calls that give up after a slice: a turn of the reader costs one call each way,
    // and between slices the deadline and the wait hook are looked at.
    const timeval slice = {0, static_cast<suseconds_t>(std::chrono::microseconds(kWaitSlice).count())};
    ::setsockopt(sv[0], SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    ::setsockopt(sv[0], SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
    m_native.nPid = nPid;
    m_native.nSocket = sv[0];
    m_native.bKilled = false;
    m_native.nCpu = -1;
    m_strIn.clear();
    return {};
}

void CReaderProcess::HoldCaller() {
    const int nCpu = ::sched_getcpu();
    m_native.bHolding =
        m_native.nPid > 0 && nCpu >= 0 && ::sched_getaffinity(0, sizeof m_native.callerCpus, &m_native.callerCpus) == 0;
    if (!m_native.bHolding) {
        return;
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(nCpu, &cpus);
    // Where this is not allowed, both run wherever the system puts them: only slower.
    if (nCpu != m_native.nCpu && ::sched_setaffinity(m_native.nPid, sizeof cpus, &cpus) == 0) {
        m_native.nCpu = nCpu;
    }
    m_native.bHolding = ::sched_setaffinity(0, sizeof cpus, &cpus) == 0;
}

void CReaderProcess::FreeReader() {
    if (m_native.nPid > 0 && m_native.nCpu >= 0 &&
        ::sched_setaffinity(m_native.nPid, sizeof m_native.callerCpus, &m_native.callerCpus) == 0) {
        m_native.nCpu = -1;
    }
}

void CReaderProcess::ReleaseCaller() {
    if (m_native.bHolding) {
        ::sched_setaffinity(0, sizeof m_native.callerCpus, &m_native.callerCpus);
        m_native.bHolding = false;
    }
}

bool CReaderProcess::IsRunning() const {
    return m_native.nPid > 0;
}

std::int64_t CReaderProcess::ProcessId() const {
    return m_native.nPid;
}

CReaderProcess::EWait CReaderProcess::WaitReady(bool /*bWrite*/, Clock::time_point deadline,
                                                const std::function<bool()>& onWait) {
    // A call ran out of its slice (or a signal came): go on waiting unless the time is up or
    // the hook says to stop.
    if (Clock::now() >= deadline) {
        return EWait::TimedOut;
    }
    return onWait && onWait() ? EWait::GaveUp : EWait::Done;
}

CReaderProcess::EWait CReaderProcess::Send(const CReaderFrame& frame, Clock::time_point deadline,
                                           const std::function<bool()>& onWait) {
    if (m_native.nSocket < 0) {
        return EWait::Gone;
    }
    // The length, then the body as it stands: a Read of many files is not copied once more.
    const std::string& strBody = frame.Body();
    const auto nLength = static_cast<std::uint32_t>(strBody.size());
    const unsigned char length[4] = {static_cast<unsigned char>(nLength), static_cast<unsigned char>(nLength >> 8),
                                     static_cast<unsigned char>(nLength >> 16),
                                     static_cast<unsigned char>(nLength >> 24)};
    const std::size_t nTotal = sizeof length + strBody.size();
    std::size_t nSent = 0;
    while (nSent < nTotal) {
        if (Clock::now() >= deadline) {
            return EWait::TimedOut;
        }
        iovec parts[2];
        int nParts = 0;
        if (nSent < sizeof length) {
            parts[nParts++] = {const_cast<unsigned char*>(length + nSent), sizeof length - nSent};
        }
        const std::size_t nBodySent = nSent < sizeof length ? 0 : nSent - sizeof length;
        parts[nParts++] = {const_cast<char*>(strBody.data() + nBodySent), strBody.size() - nBodySent};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(nParts);
        const ssize_t n = ::sendmsg(m_native.nSocket, &message, MSG_NOSIGNAL);
        if (n > 0) {
            nSent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (const EWait wait = WaitReady(true, deadline, onWait); wait != EWait::Done) {
                return wait;
            }
            continue;
        }
        return EWait::Gone;
    }
    return EWait::Done;
}

CReaderProcess::EWait CReaderProcess::Receive(CReaderFrame& frame, Clock::time_point deadline,
                                              const std::function<bool()>& onWait) {
    if (m_native.nSocket < 0) {
        return EWait::Gone;
    }
    for (;;) {
        const CReaderFrame::ETake take = CReaderFrame::TakeFrom(m_strIn, frame);
        if (take != CReaderFrame::ETake::NeedMore) {
            return take == CReaderFrame::ETake::Taken ? EWait::Done : EWait::Garbage;
        }
        // Also for a reader that sends without end, a byte at a time or as fast as it can.
        if (Clock::now() >= deadline) {
            return EWait::TimedOut;
        }
        char buffer[64 * 1024];
        const ssize_t n = ::recv(m_native.nSocket, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_strIn.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (const EWait wait = WaitReady(false, deadline, onWait); wait != EWait::Done) {
                return wait;
            }
            continue;
        }
        return EWait::Gone;
    }
}

std::string CReaderProcess::End() {
    if (m_native.nSocket >= 0) {
        ::close(m_native.nSocket);
        m_native.nSocket = -1;
    }
    m_strIn.clear();
    if (m_native.nPid <= 0) {
        return {};
    }
    int nStatus = 0;
    pid_t nDone = 0;
    while ((nDone = ::waitpid(m_native.nPid, &nStatus, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (nDone == 0) {
        // Still there (or in the middle of dying: then its own end is what waitpid reports).
        m_native.bKilled = ::kill(m_native.nPid, SIGKILL) == 0;
        while (::waitpid(m_native.nPid, &nStatus, 0) < 0 && errno == EINTR) {
        }
    }
    m_native.nPid = 0;
    if (WIFSIGNALED(nStatus) && WTERMSIG(nStatus) != SIGKILL) {
        const char* pszName = ::strsignal(WTERMSIG(nStatus));
        return "signal " + std::to_string(WTERMSIG(nStatus)) + (pszName != nullptr ? std::string(", ") + pszName : "");
    }
    if (WIFSIGNALED(nStatus)) {
        // Killed here, or by the system (out of memory, a CPU limit): only the latter is news.
        return m_native.bKilled ? std::string() : "signal 9, Killed";
    }
    if (WIFEXITED(nStatus) && WEXITSTATUS(nStatus) != 0) {
        return "exit status " + std::to_string(WEXITSTATUS(nStatus));
    }
    return {};
}

}  // namespace kelvaro
