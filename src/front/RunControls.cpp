#include "front/RunControls.h"

#include "engine/PathText.h"
#include "engine/RunState.h"
#include "engine/SortEngine.h"

namespace kelvaro {

bool CRunControls::StartRun() {
    if (m_bRunning) {
        return false;
    }
    m_bRunning = true;
    m_bCloseAfterRun = false;
    return true;
}

bool CRunControls::EndRun() {
    m_bRunning = false;
    const bool bClose = m_bCloseAfterRun;
    m_bCloseAfterRun = false;
    return bClose;
}

bool CRunControls::Close(CRunState& state) {
    if (!m_bRunning) {
        return true;
    }
    state.m_bStop = 1;
    m_bCloseAfterRun = true;
    return false;
}

std::string CRunControls::NotStartedStatus(const CRunSummary& summary, const std::string& strInput,
                                           const std::string& strOutput) {
    if (summary.notStarted == ENotStarted::NoInputFolder) {
        if (strInput.empty()) {
            return "Name an input folder (type it, choose it with Folder, or drop it here)";
        }
        return "Folder does not exist: " + QuotePath(strInput);
    }
    if (summary.notStarted == ENotStarted::OutputUnusable && strOutput.empty()) {
        return "Name an output folder";
    }
    return {};
}

}  // namespace kelvaro
