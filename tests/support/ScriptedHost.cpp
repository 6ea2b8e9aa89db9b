/*
 * Stands in for the window: UpdateData copies three fields between window and run state, true
 * towards the state and false back. Both pumps share one counter, raised before the callback runs,
 * so the callback sees 1 first.
 */
#include "support/ScriptedHost.h"

#include <cstdlib>

namespace kelvaro::test {

CScriptedHost::CScriptedHost() {
    m_state.m_nPumpMillis = kWalkPumpsOnly;
    if (const char* pszJobs = std::getenv("KELVARO_TEST_JOBS")) {
        // Text that is no number gives 0 here.
        m_state.m_nJobs = std::atoi(pszJobs);
    }
}

void CScriptedHost::UpdateData(bool bSaveAndValidate) {
    m_updates.push_back(bSaveAndValidate);
    if (bSaveAndValidate) {
        m_state.m_strInput = m_strInputField;
        m_state.m_strOutput = m_strOutputField;
        m_state.m_nCollision = m_nCollisionField;
    } else {
        m_strInputField = m_state.m_strInput;
        m_strOutputField = m_state.m_strOutput;
        m_nCollisionField = m_state.m_nCollision;
    }
}

void CScriptedHost::RawPump() {
    ++m_nPumps;
    if (m_onPump) {
        m_onPump(m_nPumps, "raw");
    }
}

void CScriptedHost::AppPump() {
    ++m_nPumps;
    if (m_onPump) {
        m_onPump(m_nPumps, "app");
    }
}

}  // namespace kelvaro::test
