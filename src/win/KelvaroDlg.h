#pragma once

#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "front/DialogPresenter.h"
#include "front/DialogView.h"
#include "win/DialogBase.h"
#include "win/LogListBox.h"

namespace kelvaro {

// The main dialog in Win32, from template 102: the two folder fields, the collision choice, the
// log list and the status line, and the buttons that start, stop and end work. What they do, and
// what a run shows, its presenter decides (CDialogPresenter: it owns the run state and the log
// and hosts every run), as behind the Qt dialog on Linux; the dialog makes and reads the
// controls, pumps the messages, and opens the shell's chooser and the boxes. Its popup menu has a
// loop of its own, so the log's menu is not offered during a run; About is in the window menu.
class CKelvaroDlg : public CDialogBase, private CDialogView {
public:
    explicit CKelvaroDlg(HWND hParent = nullptr);
    ~CKelvaroDlg() override;

    CRunState& RunState() { return m_presenter.RunState(); }
    CRunLog& Log() { return m_presenter.Log(); }
    bool IsRunning() const { return m_presenter.Running(); }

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
    // Between the controls and the run state, as CDialogPresenter::UpdateData.
    void DoDataExchange(bool bSaveAndValidate) override { m_presenter.UpdateData(bSaveAndValidate); }
    BOOL OnInitDialog() override;
    BOOL WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT& nResult) override;
    void OnOK() override { m_presenter.OnProcess(); }
    void OnCancel() override { m_presenter.OnClose(); }

private:
    void OnPaint();
    void OnDropFiles(HDROP hDrop);
    // The log's menu as the presenter has it, at a point on the screen (-1, -1: below the log's
    // selected line).
    void OnContextMenu(LPARAM lParam);
    // Names for a screen reader where no label before a control names it.
    void NameControls();
    // The controls follow the window's size as their anchors say.
    void OnSize();

    // CDialogView: the controls behind the presenter.
    std::string FieldText(EFolderField field) const override;
    void SetFieldText(EFolderField field, const std::string& strText) override;
    CChoices Choices() const override;
    void SetChoices(const CChoices& choices) override;
    void SetListRows(int nId, const std::vector<std::string>& rows) override;
    void ShowControl(int nId, bool bShow) override;
    void EnableControl(int nId, bool bEnable) override;
    void AcceptDrops(bool bAccept) override { ::DragAcceptFiles(m_hWnd, bAccept ? TRUE : FALSE); }
    int FocusedControl() const override;
    void FocusControl(int nId) override;
    CLogView& LogList() override { return m_logList; }
    std::vector<int> SelectedLogRows() const override;
    void ShowStatus(const std::string& strText) override;
    void ShowProgress(const CRunProgress& progress, const std::string& strText, const std::string& strTitle) override;
    void ClearProgress() override;
    // Handles what is waiting, through the dialog manager (Tab, Escape, mnemonics), Enter for the
    // dialog excepted while the presenter takes none.
    void Pump() override;
    std::optional<std::string> ChooseFolder(EFolderField field, const std::string& strStart) override;
    std::string HomeFolder() const override;
    bool OpenFolder(const std::string& strFolder) override;
    void CopyText(const std::string& strText) override;
    void ShowHelp(const std::string& strText) override;
    // On a thread of its own, owned by no window, one at a time.
    void ShowAbout() override;
    bool IsInFront() const override { return ::GetForegroundWindow() == m_hWnd; }
    void TellRunEnded(const std::string& strTitle, const std::string& strText) override;
    void CloseWindow() override { EndDialog(IDCANCEL); }
    // The window goes at once, as an ended dialog's does.
    void ShowClosing() override { ::ShowWindow(m_hWnd, SW_HIDE); }

    CDialogPresenter m_presenter;
    HICON m_hIcon;
    HICON m_hSmallIcon;
    CLogListBox m_logList;
    ITaskbarList3* m_pTaskbar = nullptr;  // the taskbar button's progress, where there is one
    bool m_bNoTaskbar = false;
    struct CPlaced {
        int nId;
        unsigned nAnchors;
        RECT rect;  // at the template's size, in the client area
    };
    std::vector<CPlaced> m_placed;
    RECT m_rectTemplateClient{};
    SIZE m_sizeLeast{};  // the window's size from the template: the least it can be
};

}  // namespace kelvaro
