#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <sched.h>
#endif

namespace kelvaro {

class CReaderFrame;
class CSourceFile;

// One metadata reader process and the pipe to it: started with the reader argument and
// nothing of this process but that pipe (no other descriptor or handle, default signals), in
// its own process group so a Ctrl-C reaches only this program, which decides. On Windows it
// runs in a job object that limits its memory, forbids child processes and the desktop, and
// kills it when this process ends, with a restricted token of low integrity where the system
// allows. Every wait ends at a deadline; the process is killed whenever it is given up.
class CReaderProcess {
public:
    using Clock = std::chrono::steady_clock;
    enum class EWait {
        Done,      // the frame went out, or a whole frame came in
        Gone,      // the process ended or closed its end of the pipe
        TimedOut,  // the deadline passed
        GaveUp,    // the wait hook asked to stop waiting
        Garbage,   // what came is no frame (a length out of bounds)
    };

    CReaderProcess() = default;
    ~CReaderProcess();
    CReaderProcess(const CReaderProcess&) = delete;
    CReaderProcess& operator=(const CReaderProcess&) = delete;

    // Starts the program (a path in the system's form, UTF-8 on Windows; empty: this very
    // program) as a reader. The reader's first frame, Ready, is left to Receive.
    std::error_code Start(const std::string& strProgram);
    bool IsRunning() const;

    // One frame out or in, waiting no later than the deadline; onWait (if set) is called every
    // few milliseconds of waiting, and returning true ends the wait.
    EWait Send(const CReaderFrame& frame, Clock::time_point deadline, const std::function<bool()>& onWait);
    EWait Receive(CReaderFrame& frame, Clock::time_point deadline, const std::function<bool()>& onWait);

    // Kills the process unless it has already ended, waits for it, and tells how it ended:
    // empty for an ordinary exit or this kill, else "signal 11, Segmentation fault",
    // "exception 0xC0000005" or "exit status 2".
    std::string End();

    // The process's id while it runs (for tests), 0 otherwise.
    std::int64_t ProcessId() const;

    // Keeps this thread and the reader on the processor this thread runs on, until
    // ReleaseCaller gives the thread back the processors it had. The two take turns and never
    // run at once: on one processor a turn costs a context switch; across two it costs waking
    // an idle processor, several times more on a virtual machine.
    void HoldCaller();
    void ReleaseCaller();

private:
    // Between tries of a call: waits for the call in flight (Windows), or decides after a slice
    // spent in vain (POSIX). Done: go on.
    EWait WaitReady(bool bWrite, Clock::time_point deadline, const std::function<bool()>& onWait);

#ifdef _WIN32
    std::intptr_t m_hProcess = 0;  // HANDLE
    std::intptr_t m_hJob = 0;      // HANDLE
    std::intptr_t m_hPipe = 0;     // HANDLE: our end, overlapped
    std::intptr_t m_hEvent = 0;    // HANDLE: for the overlapped calls
    std::uint32_t m_nProcessId = 0;
    bool m_bKilled = false;
#else
    int m_nPid = 0;
    int m_nSocket = -1;
    bool m_bKilled = false;
    int m_nCpu = -1;  // the processor the reader was last kept on
    bool m_bHolding = false;
    cpu_set_t m_callerCpus{};  // the processors the caller had before HoldCaller
#endif
    std::string m_strIn;  // bytes received and not yet taken as a frame
};

// Reads up to nLength bytes of an open source at nOffset, fewer only at its end, without
// moving its file position.
std::error_code ReadSourceAt(const CSourceFile& source, std::uint64_t nOffset, std::size_t nLength, unsigned char* pOut,
                             std::size_t& nRead);

}  // namespace kelvaro
