#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/RunLog.h"
#include "engine/RunProgress.h"
#include "engine/RunState.h"
#include "engine/SortHost.h"

namespace kelvaro::test {

// A pump interval no test run reaches: the window is pumped only at the walk's own points
// (every fourth file, after a folder's files, after a large file's first step), wherever the
// machine is slow. A test of how the window answers during long work sets kPumpMillis.
inline constexpr std::int32_t kWalkPumpsOnly = 24 * 60 * 60 * 1000;

// A host that records what a run does to the window and can act at a given pump, as a user
// clicking between two poll points would.
class CScriptedHost : public CSortHost {
public:
    // Runs copy as many files at once as KELVARO_TEST_JOBS says where it is set (the suites
    // run once with the default and once one file at a time), else the default; the window is
    // pumped at the walk's points only (kWalkPumpsOnly).
    CScriptedHost();
    CRunState& RunState() override { return m_state; }
    void UpdateData(bool bSaveAndValidate) override;
    CRunLog& Log() override { return m_log; }
    void SetStatus(const std::string& strText) override { m_strStatus = strText; }
    void RawPump() override;
    void AppPump() override;

    bool WantsProgress() const override { return m_bWantsProgress; }
    void ShowProgress(const CRunProgress& progress) override { m_progress.push_back(progress); }
    void OnPlaced(const CPlacement& placement) override { m_placements.push_back(placement); }

    bool m_bWantsProgress = false;
    std::vector<CRunProgress> m_progress;  // every progress shown, in order
    std::vector<CPlacement> m_placements;  // where every file went, in order
    // Called at every pump with its 1-based number; "raw" or "app" tells which one.
    std::function<void(int nPump, const char* pszKind)> m_onPump;
    // The fields as the window shows them; UpdateData moves them to and from the run state.
    std::string m_strInputField;
    std::string m_strOutputField;
    int m_nCollisionField = kCollisionAutoRename;

    CRunState m_state;
    CRunLog m_log;
    std::string m_strStatus;
    int m_nPumps = 0;
    std::vector<bool> m_updates;  // the direction of every UpdateData call
};

}  // namespace kelvaro::test
