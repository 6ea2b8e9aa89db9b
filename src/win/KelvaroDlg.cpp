#include "win/KelvaroDlg.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <vector>

#include "engine/SortEngine.h"
#include "front/CollisionChoice.h"
#include "front/FieldChange.h"
#include "front/HelpText.h"
#include "front/ProgressText.h"
#include "platform/DateTakenReader.h"
#include "platform/Utf16.h"
#include "win/AboutDlg.h"
#include "win/KelvaroApp.h"
#include "win/Resource.h"

namespace kelvaro {

namespace {

// Where the help says About is: the system menu, as on every Windows program.
const char* const kWhereAboutIs =
    "Open the window menu (Alt+Space, or a click on the icon in the title bar) to see About Kelvaro.";

bool IsEnterKey(const MSG& msg) {
    return (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) ? msg.wParam == VK_RETURN
                                                                  : msg.message == WM_CHAR && msg.wParam == L'\r';
}

std::wstring WindowText(HWND hWnd) {
    std::wstring strText(static_cast<std::size_t>(::GetWindowTextLengthW(hWnd)) + 1, L'\0');
    strText.resize(static_cast<std::size_t>(::GetWindowTextW(hWnd, strText.data(), static_cast<int>(strText.size()))));
    return strText;
}

// The shell's folder chooser, offering file-system folders only.
std::wstring ChooseFolder(HWND hOwner) {
    IFileOpenDialog* pDialog = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pDialog)))) {
        return {};
    }
    std::wstring strPath;
    FILEOPENDIALOGOPTIONS nOptions = 0;
    pDialog->GetOptions(&nOptions);
    pDialog->SetOptions(nOptions | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    IShellItem* pItem = nullptr;
    if (SUCCEEDED(pDialog->Show(hOwner)) && SUCCEEDED(pDialog->GetResult(&pItem))) {
        wchar_t* pszPath = nullptr;
        if (SUCCEEDED(pItem->GetDisplayName(SIGDN_FILESYSPATH, &pszPath))) {
            strPath = pszPath;
            ::CoTaskMemFree(pszPath);
        }
        pItem->Release();
    }
    pDialog->Release();
    return strPath;
}

}  // namespace

std::function<std::wstring(HWND hOwner)> CKelvaroDlg::s_chooseFolder = ChooseFolder;
std::function<void(HWND hOwner, const wchar_t* pszText)> CKelvaroDlg::s_showHelp = [](HWND hOwner,
                                                                                      const wchar_t* pszText) {
    ::MessageBoxW(hOwner, pszText, L"Kelvaro Help", MB_OK | MB_ICONINFORMATION);
};

CKelvaroDlg::CKelvaroDlg(HWND hParent)
    : CDialogBase(IDD_KELVARO_DIALOG, hParent),
      m_hIcon(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                              ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0))),
      m_hSmallIcon(
          static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                          ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0))),
      m_throttle(kProgressInterval) {
    m_log.SetObserver(this);
}

CKelvaroDlg::~CKelvaroDlg() {
    m_log.SetObserver(nullptr);
    if (m_pTaskbar != nullptr) {
        m_pTaskbar->Release();
    }
    if (m_hIcon != nullptr) {
        ::DestroyIcon(m_hIcon);
    }
    if (m_hSmallIcon != nullptr) {
        ::DestroyIcon(m_hSmallIcon);
    }
}

void CKelvaroDlg::DoDataExchange(bool bSaveAndValidate) {
    m_listLog = GetDlgItem(IDC_LOG);
    m_editStatus = GetDlgItem(IDC_STATUS);
    if (bSaveAndValidate) {
        m_strInput = Narrow(WindowText(GetDlgItem(IDC_INPUT)));
        m_strOutput = Narrow(WindowText(GetDlgItem(IDC_OUTPUT)));
        // The index of the checked choice; -1 for none.
        m_nCollision = -1;
        for (const CCollisionChoice& choice : kCollisionChoices) {
            if (::IsDlgButtonChecked(m_hWnd, choice.nButtonId) == BST_CHECKED) {
                m_nCollision = choice.nIndex;
                break;
            }
        }
        m_bDateTaken = ::IsDlgButtonChecked(m_hWnd, IDC_DATE_TAKEN) == BST_CHECKED;
    } else {
        ::SetDlgItemTextW(m_hWnd, IDC_INPUT, Widen(m_strInput).c_str());
        ::SetDlgItemTextW(m_hWnd, IDC_OUTPUT, Widen(m_strOutput).c_str());
        for (const CCollisionChoice& choice : kCollisionChoices) {
            ::CheckDlgButton(m_hWnd, choice.nButtonId, choice.nIndex == m_nCollision ? BST_CHECKED : BST_UNCHECKED);
        }
        ::CheckDlgButton(m_hWnd, IDC_DATE_TAKEN, m_bDateTaken ? BST_CHECKED : BST_UNCHECKED);
    }
}

BOOL CKelvaroDlg::OnInitDialog() {
    CDialogBase::OnInitDialog();

    wchar_t szAbout[64] = {};
    if (::LoadStringW(::GetModuleHandleW(nullptr), IDS_ABOUTBOX, szAbout, 64) > 0) {
        if (HMENU hMenu = ::GetSystemMenu(m_hWnd, FALSE)) {
            ::AppendMenuW(hMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(hMenu, MF_STRING, IDM_ABOUTBOX, szAbout);
        }
    }
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    ::DragAcceptFiles(m_hWnd, TRUE);
    m_strTitle = Narrow(WindowText(m_hWnd));
    // A build that cannot read photo and video metadata does not offer to sort by it.
    ::ShowWindow(GetDlgItem(IDC_DATE_TAKEN), DateTakenAvailable() ? SW_SHOW : SW_HIDE);
    return TRUE;
}

// The message map: one handler per message or control.
BOOL CKelvaroDlg::WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT& nResult) {
    nResult = 0;
    switch (nMessage) {
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) != IDM_ABOUTBOX) {
                return FALSE;  // the default handling, the close box included
            }
            OnSysCommand(static_cast<UINT>(wParam), lParam);
            return TRUE;
        case WM_PAINT:
            if (!::IsIconic(m_hWnd)) {
                return FALSE;
            }
            OnPaint();
            return TRUE;
        case WM_QUERYDRAGICON:
            nResult = reinterpret_cast<LRESULT>(m_hIcon);
            return TRUE;
        case WM_DROPFILES:
            OnDropFiles(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case WM_HELP:
            OnHelp();
            nResult = TRUE;
            return TRUE;
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) {
                return FALSE;
            }
            switch (LOWORD(wParam)) {
                case IDC_BROWSE_INPUT:
                    OnBrowseInput();
                    return TRUE;
                case IDC_BROWSE_OUTPUT:
                    OnBrowseOutput();
                    return TRUE;
                case IDC_STOP:
                    OnStop();
                    return TRUE;
                default:
                    return CDialogBase::WindowProc(nMessage, wParam, lParam, nResult);  // IDOK, IDCANCEL
            }
        default:
            return FALSE;
    }
}

void CKelvaroDlg::OnSysCommand(UINT /*nId*/, LPARAM /*lParam*/) {
    CAboutDlg dlgAbout(m_hWnd);
    dlgAbout.DoModal();
}

void CKelvaroDlg::OnPaint() {
    PAINTSTRUCT paint;
    const HDC hDc = ::BeginPaint(m_hWnd, &paint);
    ::SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDc), 0);
    const int cxIcon = ::GetSystemMetrics(SM_CXICON);
    const int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT rect;
    ::GetClientRect(m_hWnd, &rect);
    ::DrawIcon(hDc, (rect.right - rect.left - cxIcon + 1) / 2, (rect.bottom - rect.top - cyIcon + 1) / 2, m_hIcon);
    ::EndPaint(m_hWnd, &paint);
}

void CKelvaroDlg::SetFields(const CFieldChange& change) {
    if (change.input) {
        ::SetDlgItemTextW(m_hWnd, IDC_INPUT, Widen(*change.input).c_str());
    }
    if (change.output) {
        ::SetDlgItemTextW(m_hWnd, IDC_OUTPUT, Widen(*change.output).c_str());
    }
}

void CKelvaroDlg::OnBrowseInput() {
    if (!m_run.TakesFolders()) {
        return;
    }
    if (const std::wstring strFolder = s_chooseFolder(m_hWnd); !strFolder.empty()) {
        SetFields(CFieldChange::FolderChosen(CFieldChange::EButton::Input, Narrow(strFolder)));
    }
}

void CKelvaroDlg::OnBrowseOutput() {
    if (!m_run.TakesFolders()) {
        return;
    }
    if (const std::wstring strFolder = s_chooseFolder(m_hWnd); !strFolder.empty()) {
        SetFields(CFieldChange::FolderChosen(CFieldChange::EButton::Output, Narrow(strFolder)));
    }
}

void CKelvaroDlg::OnDropFiles(HDROP hDrop) {
    if (m_run.TakesFolders()) {
        // The whole path of the first item, however long; the others are not used.
        const UINT nLength = ::DragQueryFileW(hDrop, 0, nullptr, 0);
        std::wstring strPath(nLength + 1, L'\0');
        strPath.resize(::DragQueryFileW(hDrop, 0, strPath.data(), nLength + 1));
        if (!strPath.empty()) {
            const std::string strDropped = Narrow(strPath);
            bool bFolder = false;
            SetFields(CFieldChange::Dropped(strDropped, !m_fs.IsFolder(strDropped, bFolder) && bFolder));
        }
    }
    ::DragFinish(hDrop);
}

void CKelvaroDlg::OnProcess() {
    if (!m_run.StartRun()) {
        return;
    }
    struct CRunScope {
        CKelvaroDlg& dlg;
        ~CRunScope() {
            const bool bClose = dlg.m_run.EndRun();
            dlg.EnableRunControls(true);
            if (bClose) {
                dlg.EndDialog(IDCANCEL);
            }
        }
    } scope{*this};
    EnableRunControls(false);
    // Each run starts from an empty bar; one that does not start leaves it empty.
    ::SendMessageW(GetDlgItem(IDC_PROGRESS), PBM_SETPOS, 0, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_PROGRESS_TEXT, L"");
    m_throttle.Reset();
    CSortEngine engine(*this, m_fs);
    engine.OnProcess();
    if (const std::string strStatus = CRunControls::NotStartedStatus(engine.Summary(), m_strInput);
        !strStatus.empty()) {
        SetStatus(strStatus);
    }
}

void CKelvaroDlg::ShowProgress(const CRunProgress& progress) {
    if (!m_throttle.Due(CThrottle::Clock::now(), !progress.bRunning)) {
        return;
    }
    const int nPercent = progress.Percent();
    ::SendMessageW(GetDlgItem(IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(nPercent), 0);
    ::SetDlgItemTextW(m_hWnd, IDC_PROGRESS_TEXT, Widen(ProgressBarText(progress)).c_str());
    ::SetWindowTextW(m_hWnd, Widen(ProgressTitle(progress, m_strTitle)).c_str());
    // The percent on the taskbar button too, so a run can be followed from there.
    if (m_pTaskbar == nullptr && !m_bNoTaskbar) {
        m_bNoTaskbar = FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                                 reinterpret_cast<void**>(&m_pTaskbar))) ||
                       m_pTaskbar == nullptr || FAILED(m_pTaskbar->HrInit());
    }
    if (m_pTaskbar != nullptr && !m_bNoTaskbar) {
        if (!progress.bRunning) {
            m_pTaskbar->SetProgressState(m_hWnd, progress.bStopped ? TBPF_PAUSED : TBPF_NOPROGRESS);
        } else if (!progress.bTotalsFinal) {
            m_pTaskbar->SetProgressState(m_hWnd, TBPF_INDETERMINATE);
        } else {
            m_pTaskbar->SetProgressValue(m_hWnd, static_cast<ULONGLONG>(nPercent), 100);
        }
    }
}

void CKelvaroDlg::OnCancel() {
    if (!m_run.Close(*this)) {
        // The run stops at its next poll point, then the dialog closes (CRunScope); the window
        // goes at once, as an ended dialog's does.
        ::ShowWindow(m_hWnd, SW_HIDE);
        return;
    }
    CDialogBase::OnCancel();
}

void CKelvaroDlg::OnStop() {
    m_bStop = 1;
}

void CKelvaroDlg::OnHelp() {
    s_showHelp(m_hWnd, Widen(HelpText(DateTakenAvailable(), kWhereAboutIs)).c_str());
}

void CKelvaroDlg::EnableRunControls(bool bEnable) {
    // A disabled button hands the focus on: keep it where Enter starts nothing.
    const HWND hFocus = ::GetFocus();
    for (const int nId : CRunControls::kOffDuringRun) {
        if (!bEnable && hFocus == GetDlgItem(nId)) {
            ::SetFocus(m_listLog);
        }
        ::EnableWindow(GetDlgItem(nId), bEnable ? TRUE : FALSE);
    }
    ::DragAcceptFiles(m_hWnd, bEnable ? TRUE : FALSE);
}

void CKelvaroDlg::SetStatus(const std::string& strText) {
    ::SetWindowTextW(m_editStatus, Widen(strText).c_str());
}

void CKelvaroDlg::RawPump() {
    // Dispatched without the dialog manager: clicks work, Enter, Escape and Tab do not.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void CKelvaroDlg::AppPump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // The dialog manager would press the focused button, Stop, or Process.
        if (!m_run.TakesEnter() && IsEnterKey(msg) && (msg.hwnd == m_hWnd || ::IsChild(m_hWnd, msg.hwnd))) {
            ::PeekMessageW(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE);
            continue;
        }
        if (!CKelvaroApp::PumpMessage(m_hWnd)) {
            ::PostQuitMessage(0);  // for the modal loop to see once the run is over
            break;
        }
    }
}

void CKelvaroDlg::PaintPump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        ::DispatchMessageW(&msg);
    }
}

// --- the log list follows the run log -----------------------------------------------------

void CKelvaroDlg::OnLogReset() {
    ::SendMessageW(m_listLog, LB_RESETCONTENT, 0, 0);
}

void CKelvaroDlg::OnLineInserted(int nIndex) {
    ::SendMessageW(m_listLog, LB_INSERTSTRING, static_cast<WPARAM>(nIndex),
                   reinterpret_cast<LPARAM>(Widen(m_log.Line(nIndex)).c_str()));
}

void CKelvaroDlg::OnLineDeleted(int nIndex) {
    ::SendMessageW(m_listLog, LB_DELETESTRING, static_cast<WPARAM>(nIndex), 0);
}

void CKelvaroDlg::OnLineReplaced(int nIndex) {
    ::SendMessageW(m_listLog, LB_DELETESTRING, static_cast<WPARAM>(nIndex), 0);
    OnLineInserted(nIndex);
}

void CKelvaroDlg::OnSelectionChanged(int nIndex) {
    ::SendMessageW(m_listLog, LB_SETCURSEL, static_cast<WPARAM>(nIndex), 0);
}

void CKelvaroDlg::OnTopChanged(int nIndex) {
    ::SendMessageW(m_listLog, LB_SETTOPINDEX, static_cast<WPARAM>(nIndex), 0);
}

}  // namespace kelvaro
