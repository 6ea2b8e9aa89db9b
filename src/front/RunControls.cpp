/*
 * Tracks with two flags whether a run goes on and whether the window closes after it, and words
 * what the user reads when a run did not start or has ended. Each StartRun that returns true needs
 * its EndRun: until then further starts are refused, and Close only asks the run to stop.
 */
#include "front/RunControls.h"

#include <algorithm>
#include <string_view>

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
    // Read before it is cleared, so that a close request counts for one run only.
    const bool bClose = m_bCloseAfterRun;
    m_bCloseAfterRun = false;
    return bClose;
}

bool CRunControls::Close(CRunState& state) {
    if (!m_bRunning) {
        return true;
    }
    state.m_bStop = true;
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
    // An output folder that was named but is unusable ends up here too; only the empty field has
    // words of its own.
    return {};
}

std::string CRunControls::EndOfRunText(const std::vector<std::string>& lines, bool bPreview) {
    const std::string_view strFrom = bPreview ? "Preview:" : "Done!";
    // Searches backwards, so the last line with that prefix counts. For a match at index 3 of 5
    // lines, rend() - it is 4, and one less gives the index again.
    const auto it = std::find_if(lines.rbegin(), lines.rend(),
                                 [&](const std::string& strLine) { return strLine.rfind(strFrom, 0) == 0; });
    // Without such a line (a run that did not start), its last line.
    const std::size_t nFrom = it != lines.rend() ? static_cast<std::size_t>(lines.rend() - it) - 1
                                                 : lines.size() - std::min<std::size_t>(lines.size(), 1);
    // With no lines at all nFrom is 0, the loop does not run and the text stays empty.
    std::string strText;
    for (std::size_t n = nFrom; n < lines.size(); ++n) {
        strText += (n == nFrom ? "" : "\n") + lines[n];
    }
    return strText;
}

}  // namespace kelvaro
