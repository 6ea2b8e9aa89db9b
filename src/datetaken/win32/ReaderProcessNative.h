#pragma once

// The Windows part of CReaderProcess (datetaken/ReaderProcess.h): the child process, the job
// object that holds it, our end of the pipe and the event of its overlapped calls.

#include <cstdint>

namespace kelvaro {

struct CReaderProcessNative {
    std::intptr_t hProcess = 0;  // HANDLE
    std::intptr_t hJob = 0;      // HANDLE
    std::intptr_t hPipe = 0;     // HANDLE: our end, overlapped
    std::intptr_t hEvent = 0;    // HANDLE: for the overlapped calls
    std::uint32_t nProcessId = 0;
    bool bKilled = false;
};

}  // namespace kelvaro
