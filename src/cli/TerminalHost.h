#pragma once

#include <chrono>
#include <csignal>
#include <string>

#include "engine/RunLog.h"
#include "engine/RunState.h"
#include "engine/SortHost.h"

namespace kelvaro {

// Hosts a run in a terminal: the run state comes from the command line, Ctrl-C is the Stop
// button (seen at the next poll point), and while stderr is a terminal one progress line
// there shows the files copied and the current file.
class CTerminalHost : public CSortHost {
public:
    explicit CTerminalHost(bool bProgress);
    ~CTerminalHost() override;

    CRunState& RunState() override { return m_state; }
    void UpdateData(bool /*bSaveAndValidate*/) override {}
    CRunLog& Log() override { return m_log; }
    void SetStatus(const std::string& strText) override;
    void RawPump() override { Pump(); }
    void AppPump() override { Pump(); }

    // Clears the progress line, if one is shown.
    void EndProgress();
#ifdef _WIN32
    // Whether stderr is a console that can show the progress line (and makes it so).
    static bool EnableTerminal();
#endif

    // Set from the SIGINT handler.
    static volatile std::sig_atomic_t s_bInterrupted;

private:
    void Pump();

    CRunState m_state;
    CRunLog m_log;
    bool m_bProgress;
    bool m_bShown = false;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

}  // namespace kelvaro
