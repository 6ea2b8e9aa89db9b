#include "cli/TerminalHost.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <cstdio>

#include "front/ProgressText.h"

namespace kelvaro {

std::atomic<int> CTerminalHost::s_bInterrupted{0};

CTerminalHost::CTerminalHost(EProgressLine mode)
    : m_mode(mode), m_throttle(mode == EProgressLine::Plain ? kPlainProgressInterval : kProgressInterval) {}

CTerminalHost::~CTerminalHost() {
    EndProgress();
}

void CTerminalHost::Pump() {
    if (s_bInterrupted != 0 || m_bWriteFailed) {
        m_state.m_bStop = true;
    }
}

void CTerminalHost::ShowProgress(const CRunProgress& progress) {
    if (m_mode == EProgressLine::None || m_bWriteFailed) {
        return;
    }
    // A line per call would cost more than the copies: ten lines a second on a terminal, one
    // in a log; always the first and the last.
    if (!m_throttle.Due(CThrottle::Clock::now(), !progress.bRunning)) {
        return;
    }
    std::string strLine = ProgressLineText(progress);
    if (m_mode == EProgressLine::Plain) {
        std::fprintf(stderr, "%s\n", strLine.c_str());
        m_bWriteFailed = std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
        return;
    }
    size_t nWidth = 80;
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) &&
        info.srWindow.Right >= info.srWindow.Left) {
        nWidth = static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    }
#else
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        nWidth = size.ws_col;
    }
#endif
    // Cut at the terminal's width, on a character boundary, so the line never wraps.
    size_t nCut = 0;
    size_t nColumns = 0;
    while (nCut < strLine.size() && nColumns + 1 < nWidth) {
        ++nCut;
        while (nCut < strLine.size() && (static_cast<unsigned char>(strLine[nCut]) & 0xC0) == 0x80) {
            ++nCut;
        }
        ++nColumns;
    }
    strLine.resize(nCut);
    std::fprintf(stderr, "\r\033[K%s", strLine.c_str());
    m_bWriteFailed = std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
    m_bShown = !m_bWriteFailed;
}

#ifdef _WIN32
bool CTerminalHost::EnableTerminal() {
    // The progress line is redrawn with "\r" and an erase sequence, which a console takes
    // only with virtual-terminal processing; a pipe or file gets no progress line.
    const HANDLE hError = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD nMode = 0;
    if (hError == INVALID_HANDLE_VALUE || !::GetConsoleMode(hError, &nMode)) {
        return false;
    }
    return ::SetConsoleMode(hError, nMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
#endif

void CTerminalHost::EndProgress() {
    if (m_bShown && !m_bWriteFailed) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_bShown = false;
    }
}

void CTerminalHost::OnPlaced(const CPlacement& placement) {
    if (m_bKeepPlacements) {
        m_placements.push_back(placement);
    }
}

}  // namespace kelvaro
