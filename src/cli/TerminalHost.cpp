#include "cli/TerminalHost.h"

#include <sys/ioctl.h>
#include <unistd.h>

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
    struct winsize size {};
    size_t nWidth = 80;
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        nWidth = size.ws_col;
    }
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

void CTerminalHost::EndProgress() {
    if (m_bShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_bShown = false;
    }
}

}  // namespace kelvaro
