// The metadata reader's sandbox on Windows. The program that starts a reader puts it in a job
// object (a memory limit, no child processes, no access to the desktop, killed with the job)
// and gives it a restricted token of low integrity where the system lets it; here the reader
// makes sure a crash ends it at once, without an error box or a debugger, and reports what
// holds.

#include <windows.h>

#include "datetaken/MetadataReader.h"
#include "datetaken/ReaderFrame.h"

namespace kelvaro {
namespace {

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* pException) {
    // The exception's code is the exit status: the parent reports it ("exception 0xC0000005").
    ::TerminateProcess(::GetCurrentProcess(), pException->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool HasLowIntegrity() {
    HANDLE hToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken)) {
        return false;
    }
    union {
        TOKEN_MANDATORY_LABEL label;
        unsigned char bytes[64];
    } info{};
    DWORD nSize = 0;
    bool bLow = false;
    if (::GetTokenInformation(hToken, TokenIntegrityLevel, &info, sizeof info, &nSize)) {
        const DWORD nCount = *::GetSidSubAuthorityCount(info.label.Label.Sid);
        bLow = nCount > 0 && *::GetSidSubAuthority(info.label.Label.Sid, nCount - 1) <= SECURITY_MANDATORY_LOW_RID;
    }
    ::CloseHandle(hToken);
    return bLow;
}

}  // namespace

std::uint32_t EnterReaderSandbox() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(EndOnCrash);
    std::uint32_t nFlags = 0;
    BOOL bInJob = FALSE;
    if (::IsProcessInJob(::GetCurrentProcess(), nullptr, &bInJob) && bInJob) {
        nFlags |= kSandboxJob;
    }
    if (HasLowIntegrity()) {
        nFlags |= kSandboxLowIntegrity;
    }
    return nFlags;
}

}  // namespace kelvaro
