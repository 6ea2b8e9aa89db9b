#pragma once

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "front/CollisionChoice.h"
#include "front/ControlIds.h"

namespace kelvaro {

struct CRunState;
struct CRunSummary;

// The life of a run as a window sees it, the same in every dialog. Process starts a run inside
// its handler; the window's other handlers run only at the run's poll points, and the dialog's
// presenter (CDialogPresenter) asks here what they may do meanwhile.
class CRunControls {
public:
    // Off while a run goes on: Process, Preview and both Folder buttons, so that runs never
    // nest, and everything a run reads as it starts (both fields, the collision choices, the
    // layout, the check boxes), since a change during the run would do nothing. Stop and Close
    // stay on.
    static constexpr auto kOffDuringRun = [] {
        constexpr int kOthers[] = {IDOK,       IDC_PREVIEW,    IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT, IDC_INPUT,
                                   IDC_OUTPUT, IDC_DATE_TAKEN, IDC_LAYOUT,       IDC_MEDIA_ONLY};
        std::array<int, std::size(kOthers) + std::size(kCollisionChoices)> ids{};
        auto it = std::copy(std::begin(kOthers), std::end(kOthers), ids.begin());
        std::transform(std::begin(kCollisionChoices), std::end(kCollisionChoices), it,
                       [](const CCollisionChoice& choice) { return choice.ButtonId(); });
        return ids;
    }();

    bool Running() const { return m_bRunning; }

    // Process, from its button or Enter: true when a run starts now, false while one goes on
    // (runs do not nest). A started run goes on until EndRun.
    bool StartRun();
    // The run has returned: true when the window is to close now, because Close came during it.
    bool EndRun();
    // Close (its button, Escape, the close box): true when the window may close now. During a
    // run it sets the stop flag instead, and EndRun then closes the window: the run stops at its
    // next poll point, so nothing goes on copying unseen and no copy is left half done.
    bool Close(CRunState& state);

    // Whether a drop or a Folder choice is taken: not during a run.
    bool TakesFolders() const { return !m_bRunning; }
    // Whether Enter acts (on the default button, Process, or a focused button): not during a
    // run. An Enter then was most likely meant for the run that has just started (a repeat, a
    // double press): it neither starts another run nor presses Stop.
    bool TakesEnter() const { return !m_bRunning; }

    // What the status line says after a run that did not start; empty when it has nothing to
    // add to the log. A missing input root is named (the log's one line does not name it); an
    // empty field says what to do instead.
    static std::string NotStartedStatus(const CRunSummary& summary, const std::string& strInput,
                                        const std::string& strOutput);

    // What a notification says when a run (or a preview) ended while its window was not in
    // front: the log's closing lines, from "Done!" (or "Preview:") on, one a line.
    static std::string EndOfRunText(const std::vector<std::string>& lines, bool bPreview);

private:
    bool m_bRunning = false;
    bool m_bCloseAfterRun = false;
};

}  // namespace kelvaro
