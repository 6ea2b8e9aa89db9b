/*
 * Runs the metadata reader as a child process and exchanges frames with it over one duplex named
 * pipe, which the child has as both its standard input and output. Start makes the pipe, starts
 * the child suspended, tries to put it in a job and then lets it run. Send and Receive make one
 * overlapped call at a time, on a shared event, and WaitReady waits for its end. Receive gathers
 * bytes in m_strIn until a frame can be taken. End closes the handles, kills a reader that still
 * runs and tells how it ended; Start and the destructor go through it too.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "datetaken/MetadataReader.h"
#include "datetaken/ReaderFrame.h"
#include "datetaken/ReaderProcess.h"
#include "platform/FileSystem.h"
#include "platform/win32/Utf16.h"

namespace kelvaro {
namespace {

constexpr DWORD kWaitSliceMs = 20;
// The reader's memory, as on Linux.
constexpr SIZE_T kReaderMemoryBytes = SIZE_T{512} * 1024 * 1024;
// The exit status a reader killed here gets.
constexpr UINT kKilledStatus = 0x4b454c56;

HANDLE AsHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

std::intptr_t FromHandle(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

// Zeroing the handle makes a second call do nothing, so End can be repeated.
void CloseIf(std::intptr_t& h) {
    if (h != 0) {
        ::CloseHandle(AsHandle(h));
        h = 0;
    }
}

std::wstring OwnProgram() {
    std::wstring strPath(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, strPath.data(), static_cast<DWORD>(strPath.size()));
        // A path that does not fit returns the full buffer size, so only a smaller count means a
        // whole path: 260 characters are tried first, then 520, then 1040. A failed call returns 0
        // and gives an empty string.
        if (n < strPath.size()) {
            strPath.resize(n);
            return strPath;
        }
        strPath.resize(strPath.size() * 2);
    }
}

// A job that holds the reader to its limits: memory, one process, no desktop, and killed with
// the job's last handle (ours) if this process ends first.
HANDLE MakeJob() {
    HANDLE hJob = ::CreateJobObjectW(nullptr, nullptr);
    if (hJob == nullptr) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                              JOB_OBJECT_LIMIT_ACTIVE_PROCESS | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    // The one process is the reader itself, which leaves no room in the job for a child.
    limits.BasicLimitInformation.ActiveProcessLimit = 1;
    limits.ProcessMemoryLimit = kReaderMemoryBytes;
    ::SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui{};
    ui.UIRestrictionsClass = JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS |
                             JOB_OBJECT_UILIMIT_EXITWINDOWS | JOB_OBJECT_UILIMIT_GLOBALATOMS |
                             JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD |
                             JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS | JOB_OBJECT_UILIMIT_WRITECLIPBOARD;
    ::SetInformationJobObject(hJob, JobObjectBasicUIRestrictions, &ui, sizeof ui);
    return hJob;
}

// This process's token without its privileges, at low integrity: the reader cannot write where
// this user can, nor act with any privilege. Null where the system does not allow it.
HANDLE MakeRestrictedToken() {
    HANDLE hToken = nullptr;
    // Duplicating is for CreateRestrictedToken, assigning as primary for CreateProcessAsUserW, and
    // adjusting the default for setting the integrity level.
    if (!::OpenProcessToken(::GetCurrentProcess(),
                            TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, &hToken)) {
        return nullptr;
    }
    HANDLE hRestricted = nullptr;
    const BOOL bMade =
        ::CreateRestrictedToken(hToken, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0, nullptr, &hRestricted);
    ::CloseHandle(hToken);
    if (!bMade) {
        return nullptr;
    }
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
    PSID pLow = nullptr;
    if (::AllocateAndInitializeSid(&authority, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0, &pLow)) {
        TOKEN_MANDATORY_LABEL label{};
        label.Label.Attributes = SE_GROUP_INTEGRITY;
        label.Label.Sid = pLow;
        ::SetTokenInformation(hRestricted, TokenIntegrityLevel, &label, sizeof label + ::GetLengthSid(pLow));
        ::FreeSid(pLow);
    }
    return hRestricted;
}

}  // namespace

CReaderProcess::~CReaderProcess() {
    End();
}

std::error_code CReaderProcess::Start(const std::string& strProgram) {
    // A reader from an earlier Start is ended first; how it ended is not passed on.
    End();
    const std::wstring strPath = strProgram.empty() ? OwnProgram() : Widen(strProgram);
    // A pipe of our own, one instance, local only: opened at both ends here before anyone else
    // could, the reader's end inherited by the reader alone.
    static std::atomic<unsigned> s_nPipes{0};
    wchar_t szName[96];
    std::swprintf(szName, 96, L"\\\\.\\pipe\\kelvaro-reader-%lu-%u-%llu", ::GetCurrentProcessId(), s_nPipes++,
                  static_cast<unsigned long long>(::GetTickCount64()));
    // Overlapped at this end, so Send and Receive can give up on a call. With
    // FILE_FLAG_FIRST_PIPE_INSTANCE the creation fails if a pipe of that name exists already.
    HANDLE hServer =
        ::CreateNamedPipeW(szName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64 * 1024,
                           64 * 1024, 0, nullptr);
    if (hServer == INVALID_HANDLE_VALUE) {
        return LastWin32Error();
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Opened without FILE_FLAG_OVERLAPPED, as the reader's plain ReadFile and WriteFile calls pass
    // no OVERLAPPED. Opening it here also connects the pipe, so no ConnectNamedPipe call is
    // needed.
    HANDLE hClient = ::CreateFileW(szName, GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (hClient == INVALID_HANDLE_VALUE) {
        const std::error_code ec = LastWin32Error();
        ::CloseHandle(hServer);
        return ec;
    }
    // Only the pipe is inherited, not every inheritable handle this process has.
    SIZE_T nListBytes = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &nListBytes);
    // The call above only asks for the size. This buffer must outlive the process creation below,
    // and so must hClient, which the list points to.
    std::string attributeList(nListBytes, '\0');
    auto* pList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeList.data());
    const bool bList = ::InitializeProcThreadAttributeList(pList, 1, 0, &nListBytes) &&
                       ::UpdateProcThreadAttribute(pList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &hClient,
                                                   sizeof hClient, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = hClient;
    startup.StartupInfo.hStdOutput = hClient;
    startup.StartupInfo.hStdError = nullptr;
    startup.lpAttributeList = bList ? pList : nullptr;
    // The path is quoted because it may hold spaces. The process creation calls may write into the
    // command line, so it has to be a buffer that can be changed.
    std::wstring strCommand = L"\"" + strPath + L"\" " + Widen(kMetadataReaderArgument);
    // Suspended, so that none of the reader's code runs before the job has been dealt with.
    const DWORD nFlags =
        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (bList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    PROCESS_INFORMATION info{};
    BOOL bStarted = FALSE;
    if (HANDLE hToken = MakeRestrictedToken()) {
        // A reader at low integrity need not open the pipe by its name: it inherits a handle that
        // is open already.
        bStarted = ::CreateProcessAsUserW(hToken, strPath.c_str(), strCommand.data(), nullptr, nullptr, TRUE, nFlags,
                                          nullptr, nullptr, &startup.StartupInfo, &info);
        ::CloseHandle(hToken);
    }
    if (!bStarted) {
        // Where a restricted token cannot be had or used: the job's limits still hold.
        bStarted = ::CreateProcessW(strPath.c_str(), strCommand.data(), nullptr, nullptr, TRUE, nFlags, nullptr,
                                    nullptr, &startup.StartupInfo, &info);
    }
    // Kept before the clean-up calls below can change the last error.
    const std::error_code ecStart = bStarted ? std::error_code() : LastWin32Error();
    if (bList) {
        ::DeleteProcThreadAttributeList(pList);
    }
    ::CloseHandle(hClient);
    // Our copy of the client end is closed by now, so when a started reader ends, the pipe breaks
    // and a pending read fails instead of waiting on.
    if (!bStarted) {
        ::CloseHandle(hServer);
        return ecStart;
    }
    // The handle is kept in m_native until End, since closing the job's last handle kills the
    // reader in it.
    HANDLE hJob = MakeJob();
    if (hJob != nullptr && !::AssignProcessToJobObject(hJob, info.hProcess)) {
        ::CloseHandle(hJob);
        hJob = nullptr;
    }
    ::ResumeThread(info.hThread);
    ::CloseHandle(info.hThread);
    m_native.hProcess = FromHandle(info.hProcess);
    m_native.hJob = FromHandle(hJob);
    m_native.hPipe = FromHandle(hServer);
    // A manual-reset event stays signalled after a wait, so Send and Receive reset it before each
    // call.
    m_native.hEvent = FromHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_native.nProcessId = info.dwProcessId;
    m_native.bKilled = false;
    m_strIn.clear();
    return {};
}

void CReaderProcess::HoldCaller() {
    // Not on Windows: what keeping the two on one processor gains there has not been measured
    // (Wine's scheduling would not show what Windows does).
}

void CReaderProcess::ReleaseCaller() {}

void CReaderProcess::FreeReader() {}

// True from a successful Start until End, even if the reader has exited by itself meanwhile.
bool CReaderProcess::IsRunning() const {
    return m_native.hProcess != 0;
}

// End leaves nProcessId as it was, so the handle decides whether it still counts.
std::int64_t CReaderProcess::ProcessId() const {
    return m_native.hProcess != 0 ? m_native.nProcessId : 0;
}

// Waits in slices of at most 20 ms and asks onWait after each one in which nothing happened: with
// 50 ms left, after about 20, 40 and 50 ms. Done only means that the call has ended;
// GetOverlappedResult tells whether it succeeded. After any other result the call may still be in
// flight, and the caller must cancel it.
CReaderProcess::EWait CReaderProcess::WaitReady(bool /*bWrite*/, Clock::time_point deadline,
                                                const std::function<bool()>& onWait) {
    // The overlapped call in flight ends, or the reader does, or the time is up.
    const HANDLE handles[2] = {AsHandle(m_native.hEvent), AsHandle(m_native.hProcess)};
    bool bEnded = false;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            return EWait::TimedOut;
        }
        // Rounded up: 0.4 ms left waits 1 ms, where 0 would spin until the deadline.
        const auto nLeft = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const DWORD nSlice = static_cast<DWORD>(std::min<long long>(nLeft, kWaitSliceMs));
        // The event comes first, so a finished call wins over a reader that ended at the same
        // moment. An ended process stays signalled, so its handle is then left out, or the loop
        // would spin.
        const DWORD nWait = ::WaitForMultipleObjects(bEnded ? 1 : 2, handles, FALSE, nSlice);
        if (nWait == WAIT_OBJECT_0) {
            return EWait::Done;
        }
        if (nWait == WAIT_OBJECT_0 + 1) {
            // Gone: what it wrote before may still be in the pipe; its end breaks the pipe soon.
            bEnded = true;
            deadline = std::min(deadline, Clock::now() + std::chrono::seconds(1));
            continue;
        }
        if (nWait != WAIT_TIMEOUT) {
            return EWait::Gone;
        }
        if (onWait && onWait()) {
            return EWait::GaveUp;
        }
    }
}

CReaderProcess::EWait CReaderProcess::Send(const CReaderFrame& frame, Clock::time_point deadline,
                                           const std::function<bool()>& onWait) {
    if (m_native.hPipe == 0) {
        return EWait::Gone;
    }
    const std::string strWire = frame.Wire();
    std::size_t nSent = 0;
    while (nSent < strWire.size()) {
        if (Clock::now() >= deadline) {
            return EWait::TimedOut;
        }
        // The system writes to this OVERLAPPED until the call ends, so no path may leave the loop
        // body while the write is still pending.
        OVERLAPPED call{};
        call.hEvent = AsHandle(m_native.hEvent);
        ::ResetEvent(call.hEvent);
        DWORD nDone = 0;
        const auto nChunk = static_cast<DWORD>(std::min<std::size_t>(strWire.size() - nSent, 1 << 20));
        // A write that completes at once signals the event too, so both outcomes go through the
        // same wait.
        if (!::WriteFile(AsHandle(m_native.hPipe), strWire.data() + nSent, nChunk, nullptr, &call) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return EWait::Gone;
        }
        const EWait wait = WaitReady(true, deadline, onWait);
        // CancelIoEx only asks; GetOverlappedResult with TRUE waits until the system has let go of
        // call and strWire. What went out before that is not reported, so the reader may have part
        // of a frame.
        if (wait != EWait::Done) {
            ::CancelIoEx(AsHandle(m_native.hPipe), &call);
            ::GetOverlappedResult(AsHandle(m_native.hPipe), &call, &nDone, TRUE);
            return wait;
        }
        if (!::GetOverlappedResult(AsHandle(m_native.hPipe), &call, &nDone, FALSE) || nDone == 0) {
            return EWait::Gone;
        }
        nSent += nDone;
    }
    return EWait::Done;
}

CReaderProcess::EWait CReaderProcess::Receive(CReaderFrame& frame, Clock::time_point deadline,
                                              const std::function<bool()>& onWait) {
    if (m_native.hPipe == 0) {
        return EWait::Gone;
    }
    for (;;) {
        // Tried before any read, as m_strIn may still hold bytes from an earlier call.
        const CReaderFrame::ETake take = CReaderFrame::TakeFrom(m_strIn, frame);
        if (take != CReaderFrame::ETake::NeedMore) {
            return take == CReaderFrame::ETake::Taken ? EWait::Done : EWait::Garbage;
        }
        // Also for a reader that sends without end, a byte at a time or as fast as it can.
        if (Clock::now() >= deadline) {
            return EWait::TimedOut;
        }
        char buffer[64 * 1024];
        OVERLAPPED call{};
        call.hEvent = AsHandle(m_native.hEvent);
        ::ResetEvent(call.hEvent);
        DWORD nRead = 0;
        if (!::ReadFile(AsHandle(m_native.hPipe), buffer, sizeof buffer, nullptr, &call) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return EWait::Gone;
        }
        const EWait wait = WaitReady(false, deadline, onWait);
        // The read has to be over before buffer and call go out of scope, or the system would
        // write into stack memory used for something else.
        if (wait != EWait::Done) {
            ::CancelIoEx(AsHandle(m_native.hPipe), &call);
            ::GetOverlappedResult(AsHandle(m_native.hPipe), &call, &nRead, TRUE);
            if (nRead > 0) {
                m_strIn.append(buffer, nRead);  // it came after all; the next call takes it
            }
            return wait;
        }
        if (!::GetOverlappedResult(AsHandle(m_native.hPipe), &call, &nRead, FALSE) || nRead == 0) {
            return EWait::Gone;
        }
        m_strIn.append(buffer, nRead);
    }
}

// Returns how the reader ended, or an empty string if it exited with 0, was killed here or was not
// there at all.
std::string CReaderProcess::End() {
    CloseIf(m_native.hPipe);
    CloseIf(m_native.hEvent);
    m_strIn.clear();
    if (m_native.hProcess == 0) {
        CloseIf(m_native.hJob);
        return {};
    }
    const HANDLE hProcess = AsHandle(m_native.hProcess);
    if (::WaitForSingleObject(hProcess, 0) == WAIT_TIMEOUT) {
        // If the reader exits just before this, TerminateProcess fails, bKilled is false and the
        // reader's own status is reported. Termination may still be under way when the call
        // returns, hence the wait of up to 10 seconds before the status is read.
        m_native.bKilled = ::TerminateProcess(hProcess, kKilledStatus) != FALSE;
        ::WaitForSingleObject(hProcess, 10000);
    }
    DWORD nStatus = 0;
    ::GetExitCodeProcess(hProcess, &nStatus);
    CloseIf(m_native.hProcess);
    CloseIf(m_native.hJob);
    if ((m_native.bKilled && nStatus == kKilledStatus) || nStatus == 0) {
        return {};
    }
    char szText[48];
    // Status values from 0xC0000000 up are Windows error codes: an access violation gives
    // "exception 0xC0000005", while a plain 3 gives "exit status 3".
    if (nStatus >= 0xC0000000u) {
        std::snprintf(szText, sizeof szText, "exception 0x%08lX", static_cast<unsigned long>(nStatus));
    } else {
        std::snprintf(szText, sizeof szText, "exit status %lu", static_cast<unsigned long>(nStatus));
    }
    return szText;
}

}  // namespace kelvaro
