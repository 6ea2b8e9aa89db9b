#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/RunLog.h"
#include "engine/RunProgress.h"
#include "engine/RunState.h"
#include "engine/SortHost.h"
#include "front/DialogView.h"
#include "front/FieldChange.h"
#include "front/LogFeed.h"
#include "front/RunControls.h"
#include "front/Throttle.h"

namespace kelvaro {

// The main dialog's behaviour, the same in every toolkit: it owns the run state and the log,
// hosts every run the dialog starts, and decides what the view (CDialogView) shows. A view hands
// it its controls' events through the On... handlers and draws what it is told.
//
// A run starts inside OnProcess (or OnPreview, or Enter) and returns when it ends; meanwhile the
// view's other events arrive only from the run's pumps (Pump), and are answered as a run allows:
// Process, Preview, both Folder buttons and everything a run reads are off, drops and Folder
// choices are not taken, Enter does nothing, Stop stops, Close stops and closes once the run has
// returned. The focus is on Stop during the run and goes back where it was. The log list and the
// status line follow the run at most every kShowInterval (at a pump) and at its end, the progress
// bar and the title at most every kProgressInterval: the pumps still handle every event.
class CDialogPresenter : public CSortHost {
public:
    using FClock = std::function<CThrottle::Clock::time_point()>;

    // A command of the log's context menu, or of its key.
    enum class ECommand { Copy, CopyLog, OpenOutput, About };
    struct CMenuItem {
        ECommand command;
        const char* pszLabel;               // with its mnemonic
        const char* pszShortcut = nullptr;  // the key that does it too, as a menu shows it
        bool bEnabled = true;
        bool bSeparatorBefore = false;
    };

    // Presents view, a view with those traits. The clock paces what a run shows (tests script it).
    CDialogPresenter(CDialogView& view, const CDialogView::CTraits& traits, FClock clock = CThrottle::Clock::now);
    ~CDialogPresenter() override;
    CDialogPresenter(const CDialogPresenter&) = delete;
    CDialogPresenter& operator=(const CDialogPresenter&) = delete;

    // The view's controls exist (strTitle is its title without a percent): the date-taken check
    // box is offered where this build can sort by the date taken, the layouts' drop-down lists
    // the layouts by their shown names, and the log list follows the log.
    void OnInitDialog(const std::string& strTitle);

    // The host of the dialog's runs.
    CRunState& RunState() override { return m_state; }
    // True reads the two fields, the collision choice, the layout and the check boxes into the run
    // state (only a run does that, as it starts; a preview is a run): one pair of quotes around a field goes, a leading
    // "~" or "~/" names the home folder. False writes the run state back, leaving a field alone that already names its
    // folder ("~/Photos" stays as typed). A Folder choice or a drop goes through neither.
    void UpdateData(bool bSaveAndValidate) override;
    CRunLog& Log() override { return m_log; }
    void SetStatus(const std::string& strText) override;
    void RawPump() override;
    void AppPump() override;
    bool WantsProgress() const override { return true; }
    void ShowProgress(const CRunProgress& progress) override;

    bool Running() const { return m_run.Running(); }
    // Whether a drop is taken: not during a run.
    bool TakesFolders() const { return m_run.TakesFolders(); }
    // Whether Enter acts (on the default button, Process, or a focused button): not during a run.
    bool TakesEnter() const { return m_run.TakesEnter(); }

    // Process and Preview (their buttons, Enter): a run, writing or not, unless one goes on.
    void OnProcess() { OnRun(false); }
    void OnPreview() { OnRun(true); }
    void OnStop();
    // Close (its button, Escape, the close box): the window closes now, or during a run once the
    // run has stopped at its next poll point, so that nothing goes on copying unseen.
    void OnClose();
    // A Folder button: its chooser opens at the folder the field names (else the home folder),
    // and the folder chosen sets the fields it names (CFieldChange). A chosen name that names no
    // folder is not taken: the status line says so.
    void OnBrowse(EFolderField field);
    // The first local item of a drop, landed on the output field or elsewhere: sets the fields
    // it names (CFieldChange). False, and nothing set, during a run.
    bool OnDrop(const std::string& strPath, CFieldChange::EDropOn on);
    // F1: the help.
    void OnHelp();
    // The log's context menu as it stands now: empty while none is offered.
    std::vector<CMenuItem> LogMenu() const;
    void OnCommand(ECommand command);

private:
    void OnRun(bool bPreview);
    // The run has returned, with the focus on nFocusBefore as it started.
    void EndRun(int nFocusBefore);
    // The folder a field names: without one pair of surrounding quotes; "~" and "~/..." name the
    // home folder, as in every file chooser and shell ("~name" is left as typed).
    std::string FieldPath(EFolderField field) const;
    void SetFields(const CFieldChange& change);
    void EnableRunControls(bool bEnable);
    // The output folder as the field names it, in the file manager.
    void OnOpenOutput();
    // Hands the log's held lines, the latest status text and progress to the view: when bNow, or
    // when they were last handed over kShowInterval ago or more (the progress: kProgressInterval).
    void ShowRunState(bool bNow);

    CDialogView& m_view;
    CDialogView::CTraits m_traits;
    FClock m_clock;
    CRunState m_state;
    CRunLog m_log;
    CLogFeed m_feed;
    CRunControls m_run;
    std::string m_strTitle;    // the window's title without a percent
    std::string m_strRanInto;  // the output folder the last run that started wrote to (none yet: empty)
    bool m_bDateTakenOffered = false;
    std::string m_strStatus;  // the status text the view does not show yet
    bool m_bStatusPending = false;
    CThrottle m_throttleShown;  // the run's state handed to the view
    CRunProgress m_progress;    // the latest progress of the run, not yet shown when pending
    bool m_bProgressPending = false;
    CThrottle m_throttleProgress;
};

}  // namespace kelvaro
