// kelvaro_test_reader: a metadata reader that misbehaves on demand, for the tests of the side
// that starts readers. It goes into the same sandbox as the real one and speaks the same
// frames; what it does with a file is written at the file's start:
//   CRASH        dies of a segmentation fault (an access violation on Windows)
//   HANG         never answers
//   ALLOC        allocates 2 GiB and touches it; answers "out of memory" if that fails
//   GREEDY       asks for the file again and again, 1 MiB at a time, until it is refused
//   FLOOD        asks for a byte of the file again and again, whatever the answer
//   GARBAGE      answers with a frame of impossible length
//   OPEN:<path>  tries to open the file at <path>; answers a date (2001-01-01) if it could
//   DATE:YYYY-MM-DD  answers that date
//   NODATE       answers that the file holds no date
//   SLOW:<ms>    works that many milliseconds (no system call), then answers 2001-02-03
//   anything else: answers the date 2001-02-03

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "datetaken/MetadataReader.h"
#include "datetaken/ReaderFrame.h"

namespace {

using kelvaro::CReaderFrame;
using kelvaro::EReaderMessage;
using kelvaro::ETakenOutcome;

bool ReadAll(char* p, std::size_t n) {
    while (n > 0) {
#ifdef _WIN32
        DWORD nRead = 0;
        if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), p, static_cast<DWORD>(n), &nRead, nullptr) || nRead == 0) {
            return false;
        }
#else
        const ssize_t nRead = ::read(STDIN_FILENO, p, n);
        if (nRead <= 0) {
            return false;
        }
#endif
        p += nRead;
        n -= static_cast<std::size_t>(nRead);
    }
    return true;
}

bool WriteAll(const std::string& str) {
    const char* p = str.data();
    std::size_t n = str.size();
    while (n > 0) {
#ifdef _WIN32
        DWORD nWritten = 0;
        if (!::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), p, static_cast<DWORD>(n), &nWritten, nullptr)) {
            return false;
        }
#else
        const ssize_t nWritten = ::write(STDOUT_FILENO, p, n);
        if (nWritten <= 0) {
            return false;
        }
#endif
        p += nWritten;
        n -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

bool ReadFrame(CReaderFrame& frame) {
    unsigned char length[4];
    std::size_t nLength = 0;
    if (!ReadAll(reinterpret_cast<char*>(length), 4) || !CReaderFrame::BodyLength(length, nLength)) {
        return false;
    }
    frame.Body().resize(nLength);
    frame.Rewind();
    return ReadAll(frame.Body().data(), nLength);
}

bool Answer(ETakenOutcome outcome, int nYear = 0, int nMonth = 0, int nDay = 0) {
    CReaderFrame result(EReaderMessage::Result);
    result.PutU8(static_cast<std::uint8_t>(outcome));
    result.PutU8(1);  // a wall-clock date
    result.PutU32(static_cast<std::uint32_t>(nYear));
    result.PutU8(static_cast<std::uint8_t>(nMonth));
    result.PutU8(static_cast<std::uint8_t>(nDay));
    result.PutU64(0);
    return WriteAll(result.Wire());
}

void Crash() {
#ifdef _WIN32
    ::RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
    // The kernel's own end for it, whatever handler a sanitizer installed.
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
#endif
}

bool CanOpen(const std::string& strPath) {
#ifdef _WIN32
    const HANDLE h = ::CreateFileA(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(h);
#else
    const int nFd = ::open(strPath.c_str(), O_RDONLY);
    if (nFd < 0) {
        return false;
    }
    ::close(nFd);
#endif
    return true;
}

bool Serve(std::uint64_t nSize, const std::string& strHead) {
    if (strHead.rfind("CRASH", 0) == 0) {
        Crash();
    } else if (strHead.rfind("HANG", 0) == 0) {
        for (volatile bool bForever = true; bForever;) {
        }
    } else if (strHead.rfind("ALLOC", 0) == 0) {
        try {
            std::vector<char> memory(std::size_t{2} << 30);
            for (std::size_t i = 0; i < memory.size(); i += 4096) {
                memory[i] = 1;
            }
        } catch (const std::bad_alloc&) {
            return Answer(ETakenOutcome::OutOfMemory);
        }
        return Answer(ETakenOutcome::NoDate);
    } else if (strHead.rfind("GREEDY", 0) == 0) {
        for (std::uint64_t nAt = 0;; nAt = (nAt + kelvaro::kMaxFetchBytes) % (nSize == 0 ? 1 : nSize)) {
            CReaderFrame fetch(EReaderMessage::Fetch);
            fetch.PutU64(nAt);
            fetch.PutU32(static_cast<std::uint32_t>(kelvaro::kMaxFetchBytes));
            CReaderFrame answer;
            if (!WriteAll(fetch.Wire()) || !ReadFrame(answer)) {
                return false;
            }
            if (answer.Type() == EReaderMessage::Refused) {
                return Answer(ETakenOutcome::TooLarge);
            }
        }
    } else if (strHead.rfind("FLOOD", 0) == 0) {
        CReaderFrame fetch(EReaderMessage::Fetch);
        fetch.PutU64(0);
        fetch.PutU32(1);
        CReaderFrame answer;
        while (WriteAll(fetch.Wire()) && ReadFrame(answer)) {
        }
        return false;
    } else if (strHead.rfind("GARBAGE", 0) == 0) {
        return WriteAll(std::string(4, '\xff'));
    } else if (strHead.rfind("OPEN:", 0) == 0) {
        const std::string strPath = strHead.substr(5, strHead.find('\n') - 5);
        return CanOpen(strPath) ? Answer(ETakenOutcome::Date, 2001, 1, 1) : Answer(ETakenOutcome::NoDate);
    } else if (strHead.rfind("SLOW:", 0) == 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(strHead.substr(5)));
        while (std::chrono::steady_clock::now() < end) {
        }
    } else if (strHead.rfind("NODATE", 0) == 0) {
        return Answer(ETakenOutcome::NoDate);
    } else if (strHead.rfind("DATE:", 0) == 0 && strHead.size() >= 15) {
        return Answer(ETakenOutcome::Date, std::stoi(strHead.substr(5, 4)), std::stoi(strHead.substr(10, 2)),
                      std::stoi(strHead.substr(13, 2)));
    }
    return Answer(ETakenOutcome::Date, 2001, 2, 3);
}

}  // namespace

int main() {
    CReaderFrame ready(EReaderMessage::Ready);
    ready.PutU32(kelvaro::kReaderProtocolVersion);
    ready.PutU32(kelvaro::EnterReaderSandbox());
    if (!WriteAll(ready.Wire())) {
        return 0;
    }
    for (;;) {
        CReaderFrame request;
        std::uint8_t nFiles = 0;
        if (!ReadFrame(request) || !request.TakeU8(nFiles)) {
            return 0;
        }
        // The files of a request, answered one after the other.
        for (std::uint8_t i = 0; i < nFiles; ++i) {
            std::uint8_t nKind = 0;
            std::uint64_t nSize = 0;
            std::uint32_t nHead = 0;
            if (!request.TakeU8(nKind) || !request.TakeU64(nSize) || !request.TakeU32(nHead)) {
                return 0;
            }
            const std::string strHead(request.Rest().substr(0, nHead));
            request.Skip(nHead);
            if (!Serve(nSize, strHead)) {
                return 0;
            }
        }
    }
}
