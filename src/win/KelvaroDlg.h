#pragma once

#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <functional>
#include <optional>
#include <string>

#include "engine/RunLog.h"
#include "engine/RunState.h"
#include "engine/SortHost.h"
#include "front/RunControls.h"
#include "front/Throttle.h"
#include "platform/FileSystem.h"
#include "win/DialogBase.h"

namespace kelvaro {

struct CFieldChange;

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
    void PaintPump() override;
    bool WantsProgress() const override { return true; }
    void ShowProgress(const CRunProgress& progress) override;

    bool IsRunning() const { return m_run.Running(); }

    // Asks for a folder (the shell's folder chooser); empty when the user cancelled.
    // Replaceable so that tests can answer it.
    static std::function<std::wstring(HWND hOwner)> s_chooseFolder;
    // Shows the short help; replaceable so that tests can see it without a message box.
    static std::function<void(HWND hOwner, const wchar_t* pszText)> s_showHelp;

protected:
    void DoDataExchange(bool bSaveAndValidate) override;
    BOOL OnInitDialog() override;
    BOOL WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT& nResult) override;
    void OnOK() override { OnProcess(); }
    void OnCancel() override;

private:
    void OnSysCommand(UINT nId, LPARAM lParam);
    void OnPaint();
    void OnBrowseInput();
    void OnBrowseOutput();
    void OnDropFiles(HDROP hDrop);
    // What a Folder choice or a drop sets, into the fields it names.
    void SetFields(const CFieldChange& change);
    void OnProcess();
    void OnStop();
    void OnHelp();
    void EnableRunControls(bool bEnable);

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
};

}  // namespace kelvaro
