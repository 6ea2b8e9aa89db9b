#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "front/FieldChange.h"

namespace kelvaro {

class CLogView;
struct CRunProgress;

// The main dialog as its presenter (CDialogPresenter) sees it: the toolkit's side of the window.
// The presenter decides what happens and what is shown; the view makes and reads its controls,
// pumps its events, opens its choosers and boxes, and hands every event of its controls to the
// presenter's On... handlers. Controls are named by their ids (front/ControlIds.h).
class CDialogView {
public:
    // Where the toolkits differ on purpose, as far as the presenter decides by it.
    struct CTraits {
        // Its popup menus run a loop of their own, which would hold a run until they close
        // (Win32's TrackPopupMenu): the log's menu is then not offered during a run.
        bool bMenuHoldsARun = false;
        // The log's menu has "Copy Log" (a list of one selected line at a time has Copy alone).
        bool bCopyLog = false;
        // The log's menu has "About Kelvaro..." (where the window's own menu does not).
        bool bAboutInLogMenu = false;
        // The help's last paragraph: where About is found in this window.
        const char* pszWhereAboutIs = "";
    };

    // What a run takes from the dialog besides the two folders.
    struct CChoices {
        std::int32_t nCollision = -1;  // the index of the checked collision choice; -1 for none
        bool bDateTaken = false;       // the date-taken check box
        std::int32_t nLayout = 0;      // the row selected in the layouts' drop-down; -1 for none
        bool bMediaOnly = false;       // the photos-and-videos-only check box
    };

    virtual ~CDialogView() = default;

    // What a folder field holds: the bytes of the path it shows, as typed or as set.
    virtual std::string FieldText(EFolderField field) const = 0;
    virtual void SetFieldText(EFolderField field, const std::string& strText) = 0;
    virtual CChoices Choices() const = 0;
    // Checks the collision choice of that index (any other index: none), selects that row of
    // the layouts' drop-down (any other row: none) and sets the check boxes.
    virtual void SetChoices(const CChoices& choices) = 0;
    // Fills the drop-down nId with these rows, in this order, and selects none.
    virtual void SetListRows(int nId, const std::vector<std::string>& rows) = 0;
    virtual void ShowControl(int nId, bool bShow) = 0;
    virtual void EnableControl(int nId, bool bEnable) = 0;
    // Whether the window takes drops from the file manager at all. A view that cannot refuse
    // them asks TakesFolders() as one comes.
    virtual void AcceptDrops(bool bAccept) { (void)bAccept; }
    // The control that has the focus; 0 when none of the dialog's has.
    virtual int FocusedControl() const = 0;
    virtual void FocusControl(int nId) = 0;
    // The log list, which the presenter's log feed tells what to show.
    virtual CLogView& LogList() = 0;
    // The rows selected in the log list, in any order.
    virtual std::vector<int> SelectedLogRows() const = 0;

    virtual void ShowStatus(const std::string& strText) = 0;
    // The progress bar at progress, with its text, and the window's title.
    virtual void ShowProgress(const CRunProgress& progress, const std::string& strText,
                              const std::string& strTitle) = 0;
    // The progress bar empty, without a text.
    virtual void ClearProgress() = 0;
    // Handles the events that wait, user input included, and returns. While the presenter takes
    // no Enter (TakesEnter), an Enter for the dialog is dropped: it would press a button.
    virtual void Pump() = 0;

    // Asks for the folder of field, open at strStart (empty: where the chooser opens by itself).
    // The chosen folder's path, byte for byte; where the chooser's answer names no local path,
    // the answer as text (the presenter then finds no folder there). Nothing when cancelled.
    virtual std::optional<std::string> ChooseFolder(EFolderField field, const std::string& strStart) = 0;
    // The home folder (on Windows the user's profile folder): where "~" at the start of a field
    // leads, and where a chooser opens for a field that names no folder. Empty: not known.
    virtual std::string HomeFolder() const = 0;
    // Shows a folder in the file manager; false when that failed.
    virtual bool OpenFolder(const std::string& strFolder) = 0;
    // Puts text (UTF-8) on the clipboard.
    virtual void CopyText(const std::string& strText) = 0;
    // The help and the About box, in boxes that never hold a run (modeless, or on a thread of
    // their own).
    virtual void ShowHelp(const std::string& strText) = 0;
    virtual void ShowAbout() = 0;
    // Whether the window is in front, where the user looks.
    virtual bool IsInFront() const = 0;
    // Tells a user who looks elsewhere that a run ended: a notification, a flashing taskbar button.
    virtual void TellRunEnded(const std::string& strTitle, const std::string& strText) = 0;
    // Ends the dialog.
    virtual void CloseWindow() = 0;
    // Close came during a run, which stops at its next poll point before CloseWindow comes. A
    // view may leave the screen at once (as an ended Win32 dialog does); the run still ends first.
    virtual void ShowClosing() {}
};

}  // namespace kelvaro
