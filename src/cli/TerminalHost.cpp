#include "cli/TerminalHost.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <cstdio>

namespace kelvaro {

volatile std::sig_atomic_t CTerminalHost::s_bInterrupted = 0;

CTerminalHost::CTerminalHost(bool bProgress) : m_bProgress(bProgress) {}

CTerminalHost::~CTerminalHost() {
    EndProgress();
}

void CTerminalHost::Pump() {
    if (s_bInterrupted != 0) {
        m_state.m_bStop = 1;
    }
}

void CTerminalHost::SetStatus(const std::string& strText) {
    if (!m_bProgress) {
        return;
    }
    // A terminal line per four files would cost more than the copies: redraw ten times a second.
    const auto now = std::chrono::steady_clock::now();
    if (m_bShown && now - m_lastDraw < std::chrono::milliseconds(100)) {
        return;
    }
    m_lastDraw = now;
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
    char szCount[48];
    std::snprintf(szCount, sizeof szCount, "Files copied: %d  ", m_state.m_nFilesCopied);
    std::string strLine = szCount + strText;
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
    std::fflush(stderr);
    m_bShown = true;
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
    if (m_bShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_bShown = false;
    }
}

}  // namespace kelvaro
