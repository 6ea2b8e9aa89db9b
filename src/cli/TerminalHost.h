#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "engine/RunLog.h"
#include "engine/RunProgress.h"
#include "engine/RunState.h"
#include "engine/SortHost.h"
#include "front/Throttle.h"

namespace kelvaro {

// How the terminal shows a run's progress on stderr.
enum class EProgressLine {
    None,     // nothing (stderr is no terminal, or --quiet)
    InPlace,  // one line redrawn in place at most ten times a second (stderr is a terminal)
    Plain,    // plain lines at most once a second, for logs of scheduled jobs (--progress)
};

// Hosts a run in a terminal: the run state comes from the command line, Ctrl-C is the Stop
// button (seen at the next poll point), and so is a progress line that cannot be written;
// progress goes to stderr as the mode says:
// "1200 of 20000 files, 6%, 850 files/s, about 22 s left".
class CTerminalHost : public CSortHost {
public:
    explicit CTerminalHost(EProgressLine mode);
    ~CTerminalHost() override;

    CRunState& RunState() override { return m_state; }
    void UpdateData(bool /*bSaveAndValidate*/) override {}
    CRunLog& Log() override { return m_log; }
    void SetStatus(const std::string& /*strText*/) override {}
    void RawPump() override { Pump(); }
    void AppPump() override { Pump(); }
    bool WantsProgress() const override { return m_mode != EProgressLine::None; }
    void ShowProgress(const CRunProgress& progress) override;
    void OnPlaced(const CPlacement& placement) override;

    // Keeps where every file went or would go (--verbose), for Placements().
    void KeepPlacements() { m_bKeepPlacements = true; }
    const std::vector<CPlacement>& Placements() const { return m_placements; }

    // Clears the progress line, if one is shown.
    void EndProgress();
    // A progress line could not be written (stderr closed, its reader gone): the run was
    // stopped at its next poll point, and nothing more is written there.
    bool WriteFailed() const { return m_bWriteFailed; }
#ifdef _WIN32
    // Whether stderr is a console that can show the progress line (and makes it so).
    static bool EnableTerminal();
#endif

    // Set from the handler of SIGINT, SIGTERM and SIGHUP (Windows: of Ctrl-C and the like). The
    // handler may run on any thread, a worker's included: a volatile flag would be a data race
    // there, a lock-free atomic is safe in a signal handler and seen by the run's thread.
    static std::atomic<int> s_bInterrupted;
    static_assert(std::atomic<int>::is_always_lock_free);

private:
    void Pump();

    CRunState m_state;
    CRunLog m_log;
    EProgressLine m_mode;
    bool m_bShown = false;
    bool m_bWriteFailed = false;
    bool m_bKeepPlacements = false;
    std::vector<CPlacement> m_placements;
    CThrottle m_throttle;
};

}  // namespace kelvaro
