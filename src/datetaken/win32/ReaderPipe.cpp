// The reader process's pipe to its parent over Win32 handles.

#include "datetaken/ReaderPipe.h"

#include <windows.h>

#include <algorithm>

namespace kelvaro {

// A failed read and the end of the pipe both give 0; otherwise the count may be less than n.
std::size_t ReadFromParent(unsigned char* p, std::size_t n) {
    DWORD nRead = 0;
    if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), p, static_cast<DWORD>(n), &nRead, nullptr)) {
        return 0;
    }
    return nRead;
}

bool WriteToParent(const char* p, std::size_t n) {
    const HANDLE hOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
    while (n > 0) {
        DWORD nWritten = 0;
        // At most 1 MiB a call keeps the size within a DWORD. A write of no bytes counts as a
        // failure, or the loop would never end.
        if (!::WriteFile(hOut, p, static_cast<DWORD>(std::min<std::size_t>(n, 1 << 20)), &nWritten, nullptr) ||
            nWritten == 0) {
            return false;
        }
        p += nWritten;
        n -= nWritten;
    }
    return true;
}

void EndReaderProcess(int nStatus) {
    ::ExitProcess(static_cast<UINT>(nStatus));
}

}  // namespace kelvaro
