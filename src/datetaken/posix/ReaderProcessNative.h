#pragma once

// The POSIX part of CReaderProcess (datetaken/ReaderProcess.h): the child process, our end of
// the socket to it, and the processor the two are kept on while they take turns.

#include <sched.h>

namespace kelvaro {

struct CReaderProcessNative {
    int nPid = 0;
    int nSocket = -1;
    bool bKilled = false;
    int nCpu = -1;  // the processor the reader was last kept on
    bool bHolding = false;
    cpu_set_t callerCpus{};  // the processors the caller had before HoldCaller
};

}  // namespace kelvaro
