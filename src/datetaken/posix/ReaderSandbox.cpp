// The metadata reader's sandbox on Linux: what a reader process gives up before it reads a
// single byte of an untrusted file. Every step is taken where the kernel has it and skipped
// where it does not (an old kernel, a container that forbids it); the Ready frame says which
// steps hold.

#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "datetaken/MetadataReader.h"
#include "datetaken/ReaderFrame.h"

namespace kelvaro {
namespace {

// The reader's memory: room for the largest file part it may be sent and what the metadata
// library makes of it, far below what would make the machine swap.
constexpr rlim_t kReaderDataBytes = 512ull * 1024 * 1024;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A build with AddressSanitizer and UndefinedBehaviorSanitizer, or with ThreadSanitizer: the
// sanitizers reserve terabytes of shadow memory up front, so no memory limit fits beside them,
// and they test whether memory may be read by writing it into a pipe of their own, so a pipe
// may be made.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool SetLimit(int nResource, rlim_t nLimit) {
    const struct rlimit limit = {nLimit, nLimit};
    return ::setrlimit(nResource, &limit) == 0;
}

// The capabilities a kernel can know fit in 64 bits.
constexpr int kMaxCapabilities = 64;

// The number of capabilities this kernel knows: reading one past the last fails.
int KnownCapabilities() {
    int nCount = 0;
    while (nCount < kMaxCapabilities && ::prctl(PR_CAPBSET_READ, nCount, 0, 0, 0) >= 0) {
        ++nCount;
    }
    return nCount;
}

bool HasNoCapabilities(int nKnown) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (const __user_cap_data_struct& set : data) {
        if ((set.effective | set.permitted | set.inheritable) != 0) {
            return false;
        }
    }
    for (int nCap = 0; nCap < nKnown; ++nCap) {
        // A kernel without ambient capabilities fails the second question: it has none.
        if (::prctl(PR_CAPBSET_READ, nCap, 0, 0, 0) != 0 ||
            ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, nCap, 0, 0) > 0) {
            return false;
        }
    }
    return true;
}

// Gives up every capability a reader started by root (a NAS box, a container) would have, and
// the means to get one back (with CAP_SYS_RESOURCE it could raise the limits below again: the
// filter lets it set its own); true where every set is empty afterwards. The bounding set goes
// first: taking from it needs CAP_SETPCAP, which the capset at the end takes away. Without
// CAP_SETPCAP (not root) the bounding set stays as it is, and no new privileges keeps a
// program it might start from using it.
bool DropCapabilities() {
    const int nKnown = KnownCapabilities();
    for (int nCap = 0; nCap < nKnown; ++nCap) {
        ::prctl(PR_CAPBSET_DROP, nCap, 0, 0, 0);
    }
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // Effective, permitted and inheritable at once: all zero.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    ::syscall(SYS_capset, &header, data);
    return nKnown > 0 && HasNoCapabilities(nKnown);
}

// No access to any file or folder, whatever the system calls below allow.
bool RestrictFiles() {
#ifdef SYS_landlock_create_ruleset
    const long nAbi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (nAbi < 1) {
        return false;  // no Landlock in this kernel, or it is switched off
    }
    struct landlock_ruleset_attr attr = {};
    attr.handled_access_fs = (1ULL << 13) - 1;  // everything of the first version, execute to make-symlink
    if (nAbi >= 2) {
        attr.handled_access_fs |= 1ULL << 13;  // refer
    }
    if (nAbi >= 3) {
        attr.handled_access_fs |= 1ULL << 14;  // truncate
    }
    const long nRuleset = ::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
    if (nRuleset < 0) {
        return false;
    }
    // No rule at all: nothing below the root may be reached.
    const bool bRestricted = ::syscall(SYS_landlock_restrict_self, nRuleset, 0) == 0;
    ::close(static_cast<int>(nRuleset));
    return bRestricted;
#else
    return false;
#endif
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;  // no filter for other machines
#endif

// The system calls a reader makes: reading and writing its pipe, memory, futexes, time,
// signals to itself (abort) and ending. Anything else fails with EPERM: no open, no exec,
// no socket, no signal to another process.
std::vector<long> AllowedCalls() {
    return {
        SYS_read,          SYS_write,        SYS_readv,           SYS_writev,
        SYS_close,         SYS_mmap,         SYS_munmap,          SYS_mremap,
        SYS_mprotect,      SYS_brk,          SYS_madvise,         SYS_futex,
        SYS_exit,          SYS_exit_group,   SYS_rt_sigreturn,    SYS_rt_sigprocmask,
        SYS_rt_sigaction,  SYS_sigaltstack,  SYS_getpid,          SYS_gettid,
        SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday,    SYS_clock_nanosleep,
        SYS_sched_yield,   SYS_getrandom,    SYS_restart_syscall, SYS_set_robust_list,
#ifdef SYS_rseq
        SYS_rseq,
#endif
#ifdef SYS_nanosleep
        SYS_nanosleep,
#endif
    };
}

std::vector<long> SanitizerCalls() {
    return {
        SYS_pipe2,
#ifdef SYS_pipe
        SYS_pipe,
#endif
    };
}

bool FilterSystemCalls() {
    if (kAuditArch == 0) {
        return false;
    }
    const auto nOwnPid = static_cast<std::uint32_t>(::getpid());
    std::vector<sock_filter> program;
    auto add = [&program](std::uint16_t nCode, std::uint32_t nK, std::uint8_t nTrue = 0, std::uint8_t nFalse = 0) {
        program.push_back(sock_filter{nCode, nTrue, nFalse, nK});
    };
    constexpr std::uint32_t kDeny = SECCOMP_RET_ERRNO | 1;  // EPERM
    // Another machine's calls (32-bit, x32) are numbered differently: refused outright.
    add(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    add(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0);
    add(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    add(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
#ifdef __x86_64__
    add(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1);  // the x32 numbers
    add(BPF_RET | BPF_K, kDeny);
#endif
    std::vector<long> calls = AllowedCalls();
    if (kSanitized) {
        const std::vector<long> more = SanitizerCalls();
        calls.insert(calls.end(), more.begin(), more.end());
    }
    for (const long nCall : calls) {
        add(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nCall), 0, 1);
        add(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    }
    // abort() signals its own process; no other process may be signalled.
    add(BPF_JMP | BPF_JEQ | BPF_K, SYS_tgkill, 0, 3);
    add(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]));
    add(BPF_JMP | BPF_JEQ | BPF_K, nOwnPid, 0, 1);
    add(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    // Limits may be read and set for this process only (pid 0).
    add(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    add(BPF_JMP | BPF_JEQ | BPF_K, SYS_prlimit64, 0, 5);
    add(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]));
    add(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3);
    add(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]) + 4);
    add(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1);
    add(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    add(BPF_RET | BPF_K, kDeny);
    const sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

}  // namespace

// The order matters: capabilities go first, while CAP_SETPCAP is still there to empty the
// bounding set; no new privileges before Landlock and seccomp, which a process without
// CAP_SYS_ADMIN may not enter otherwise; the limits only lower what is there, which needs no
// capability; the system call filter last, as it forbids the calls (prctl, capset, Landlock's)
// that come before it.
std::uint32_t EnterReaderSandbox() {
    std::uint32_t nFlags = 0;
    if (DropCapabilities()) {
        nFlags |= kSandboxNoCapabilities;
    }
    // Named so in ps and top (it was started as /proc/self/exe).
    ::prctl(PR_SET_NAME, "kelvaro-reader", 0, 0, 0);
    // Dies with the program that started it, leaves no core file, cannot be traced by others.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    SetLimit(RLIMIT_CORE, 0);
    SetLimit(RLIMIT_FSIZE, 0);
    if (!kSanitized && SetLimit(RLIMIT_DATA, kReaderDataBytes)) {
        nFlags |= kSandboxMemoryLimit;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
        nFlags |= kSandboxNoNewPrivs;
        if (RestrictFiles()) {
            nFlags |= kSandboxLandlock;
        }
    }
    // Standard input, output and error stay; no further descriptor can be had.
    if (!kSanitized && SetLimit(RLIMIT_NOFILE, 3)) {
        nFlags |= kSandboxNoNewFiles;
    }
    if ((nFlags & kSandboxNoNewPrivs) != 0 && FilterSystemCalls()) {
        nFlags |= kSandboxSeccomp;
    }
    return nFlags;
}

}  // namespace kelvaro
