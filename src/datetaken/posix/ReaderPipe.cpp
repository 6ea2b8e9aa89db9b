// The reader process's pipe to its parent over POSIX descriptors.

#include "datetaken/ReaderPipe.h"

#include <unistd.h>

#include <cerrno>

namespace kelvaro {

// Makes one successful read at most, so it may return fewer than n bytes; a caller needing more
// calls again.
std::size_t ReadFromParent(unsigned char* p, std::size_t n) {
    for (;;) {
        const ssize_t nRead = ::read(STDIN_FILENO, p, n);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        // A read error looks the same as a closed pipe.
        return nRead < 0 ? 0 : static_cast<std::size_t>(nRead);
    }
}

// Repeats because write may take only part: if 60 of 100 bytes go out, p moves on 60 and 40
// remain.
bool WriteToParent(const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t nWritten = ::write(STDOUT_FILENO, p, n);
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten <= 0) {
            return false;
        }
        p += nWritten;
        n -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

void EndReaderProcess(int nStatus) {
    ::_exit(nStatus);
}

}  // namespace kelvaro
