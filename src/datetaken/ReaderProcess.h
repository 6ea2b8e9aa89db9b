#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

// This platform's part of the class: the process, the pipe and what holds them.
#include "ReaderProcessNative.h"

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
    // Lets the reader run on any processor of the caller's again: where it has several files to
    // read, it reads them while the caller copies, on another processor.
    void FreeReader();

private:
    // Between tries of a call: waits for the call in flight (Windows), or decides after a slice
    // spent in vain (POSIX). Done: go on.
    EWait WaitReady(bool bWrite, Clock::time_point deadline, const std::function<bool()>& onWait);

    CReaderProcessNative m_native;
    std::string m_strIn;  // bytes received and not yet taken as a frame
};

}  // namespace kelvaro
