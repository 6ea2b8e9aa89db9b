#pragma once

#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/RunLog.h"
#include "engine/RunState.h"
#include "engine/SortHost.h"
#include "front/FieldChange.h"
#include "front/RunControls.h"
#include "front/Throttle.h"
#include "platform/FileSystem.h"
#include "win/DialogBase.h"

namespace kelvaro {

// The main dialog in Win32, from template 102: the two folder fields, the collision choice,
// the log list and the status line, and the buttons that start, stop and end work. It owns
// the run state and hosts every run the Process button starts, as the Qt dialog does on Linux.
// While a run goes on, Process, both Folder buttons, both fields, the choices and drops are off;
// Stop and Close work.
// Close during a run stops it at its next poll point, then closes.
class CKelvaroDlg : public CDialogBase, public CSortHost, public CRunState, private CRunLog::CObserver {
public:
    explicit CKelvaroDlg(HWND hParent = nullptr);
    ~CKelvaroDlg() override;

    CRunState& RunState() override { return *this; }
    void UpdateData(bool bSaveAndValidate) override { CDialogBase::UpdateData(bSaveAndValidate); }
    CRunLog& Log() override { return m_log; }
    void SetStatus(const std::string& strText) override;
    void RawPump() override;
    void AppPump() override;
    bool WantsProgress() const override { return true; }
    void ShowProgress(const CRunProgress& progress) override;

    bool IsRunning() const { return m_run.Running(); }

    // Asks for a folder (the shell's folder chooser), open at strStart (empty: where the shell
    // opens it); empty when the user cancelled. Replaceable so that tests can answer it.
    static std::function<std::wstring(HWND hOwner, const std::wstring& strStart)> s_chooseFolder;
    // Shows the short help, on a thread of its own and owned by no window (hOwner is null);
    // replaceable so that tests can see it without a message box.
    static std::function<void(HWND hOwner, const wchar_t* pszText)> s_showHelp;
    // Opens a folder in the shell's file manager; replaceable so that tests can see it.
    static std::function<bool(HWND hOwner, const std::wstring& strFolder)> s_openFolder;
    // Tells the user that a run ended while the window was not in front (its taskbar button
    // flashes until the window is brought up); replaceable so that tests can see it.
    static std::function<void(HWND hWnd)> s_flash;

protected:
    void DoDataExchange(bool bSaveAndValidate) override;
    BOOL OnInitDialog() override;
    BOOL WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT& nResult) override;
    void OnOK() override { OnProcess(); }
    void OnCancel() override;

private:
    void OnSysCommand(UINT nId, LPARAM lParam);
    void OnPaint();
    // The folder a field names, where a chooser opens; empty when it names none.
    std::wstring StartFolder(int nField);
    void OnBrowseInput();
    void OnBrowseOutput();
    void OnDropFiles(HDROP hDrop);
    // What a Folder choice or a drop sets, into the fields it names.
    void SetFields(const CFieldChange& change);
    void OnProcess();
    void OnPreview();
    // Process and Preview: the same run, writing or not.
    void OnRun(bool bPreview);
    void OnStop();
    // Copy and Open Output Folder, at a point on the screen (-1, -1: below the log's selection).
    void OnContextMenu(LPARAM lParam);
    // The output folder as the field names it, in the file manager.
    void OnOpenOutput();
    void OnHelp();
    void EnableRunControls(bool bEnable);
    // Handles what is waiting, through the dialog manager (Tab, Escape, mnemonics), Enter
    // excepted during a run.
    void PumpWaiting();
    // Names for a screen reader where no label before a control names it.
    void NameControls();
    // The controls follow the window's size as their anchors say.
    void OnSize();
    // Ctrl+C in the log list: the selected line to the clipboard.
    void OnCopyLine();
    // Lets the log list scroll sideways as far as line nIndex needs.
    void WidenLogFor(int nIndex);

    // CRunLog::CObserver: the list box follows the log line by line.
    void OnLogReset() override;
    void OnLineInserted(int nIndex) override;
    void OnLineDeleted(int nIndex) override;
    void OnLineReplaced(int nIndex) override;
    void OnSelectionChanged(int nIndex) override;
    void OnTopChanged(int nIndex) override;

    HICON m_hIcon;
    HICON m_hSmallIcon;
    HWND m_listLog = nullptr;
    HWND m_editStatus = nullptr;
    CRunLog m_log;
    CFileSystem m_fs;
    CRunControls m_run;
    std::string m_strTitle;               // the caption without a percent
    CThrottle m_throttle;                 // of the progress shown
    ITaskbarList3* m_pTaskbar = nullptr;  // the taskbar button's progress, where there is one
    bool m_bNoTaskbar = false;
    struct CPlaced {
        int nId;
        unsigned nAnchors;
        RECT rect;  // at the template's size, in the client area
    };
    std::vector<CPlaced> m_placed;
    RECT m_rectTemplateClient{};
    SIZE m_sizeLeast{};    // the window's size from the template: the least it can be
    int m_nLogExtent = 0;  // how far the log list scrolls sideways, in pixels
};

}  // namespace kelvaro
