#include "win/KelvaroDlg.h"

#include <commctrl.h>
#include <oleacc.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "datetaken/DateTakenReader.h"
#include "engine/SortEngine.h"
#include "front/AccessibleNames.h"
#include "front/CollisionChoice.h"
#include "front/FieldChange.h"
#include "front/HelpText.h"
#include "front/ProgressText.h"
#include "front/TypedPath.h"
#include "platform/win32/Utf16.h"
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

// How the controls follow when the window grows beyond the template's size, as in the Linux
// dialog's template: the log list takes the room, the fields and lines below it the width.
enum EAnchor : unsigned { kMoveX = 1, kMoveY = 2, kGrowX = 4, kGrowY = 8 };
constexpr struct {
    int nId;
    unsigned nAnchors;
} kAnchors[] = {
    {IDOK, kMoveY},
    {IDCANCEL, kMoveX | kMoveY},
    {IDC_BROWSE_INPUT, kMoveX},
    {IDC_INPUT, kGrowX},
    {IDC_OUTPUT, kGrowX},
    {IDC_BROWSE_OUTPUT, kMoveX},
    {IDC_LOG, kGrowX | kGrowY},
    {IDC_STATUS, kMoveY | kGrowX},
    {IDC_STOP, kMoveY},
    {IDC_PREVIEW, kMoveY},
    {IDC_PROGRESS, kMoveY | kGrowX},
    {IDC_PROGRESS_TEXT, kMoveY | kGrowX},
};

// The shell's folder chooser, offering file-system folders only, open at strStart when that
// names a folder (else where the shell opens it).
std::wstring ChooseFolder(HWND hOwner, const std::wstring& strStart) {
    IFileOpenDialog* pDialog = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pDialog)))) {
        return {};
    }
    std::wstring strPath;
    FILEOPENDIALOGOPTIONS nOptions = 0;
    pDialog->GetOptions(&nOptions);
    pDialog->SetOptions(nOptions | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    IShellItem* pStart = nullptr;
    if (!strStart.empty() &&
        SUCCEEDED(::SHCreateItemFromParsingName(strStart.c_str(), nullptr, IID_PPV_ARGS(&pStart)))) {
        pDialog->SetFolder(pStart);
        pStart->Release();
    }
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

std::function<std::wstring(HWND hOwner, const std::wstring& strStart)> CKelvaroDlg::s_chooseFolder = ChooseFolder;
std::function<bool(HWND hOwner, const std::wstring& strFolder)> CKelvaroDlg::s_openFolder =
    [](HWND hOwner, const std::wstring& strFolder) {
        return reinterpret_cast<INT_PTR>(
                   ::ShellExecuteW(hOwner, L"open", strFolder.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
    };
std::function<void(HWND hWnd)> CKelvaroDlg::s_flash = [](HWND hWnd) {
    FLASHWINFO info{sizeof info, hWnd, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
    ::FlashWindowEx(&info);
};
std::function<void(HWND hOwner, const wchar_t* pszText)> CKelvaroDlg::s_showHelp = [](HWND hOwner,
                                                                                      const wchar_t* pszText) {
    ::MessageBoxW(hOwner, pszText, L"Kelvaro Help", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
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
        m_strInput = TypedPath(Narrow(WindowText(GetDlgItem(IDC_INPUT))));
        m_strOutput = TypedPath(Narrow(WindowText(GetDlgItem(IDC_OUTPUT))));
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
    NameControls();
    // The template's size is the least; the controls keep their distances as the window grows.
    RECT rectWindow;
    ::GetWindowRect(m_hWnd, &rectWindow);
    m_sizeLeast = {rectWindow.right - rectWindow.left, rectWindow.bottom - rectWindow.top};
    ::GetClientRect(m_hWnd, &m_rectTemplateClient);
    for (const auto& anchor : kAnchors) {
        RECT rect;
        ::GetWindowRect(GetDlgItem(anchor.nId), &rect);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        m_placed.push_back({anchor.nId, anchor.nAnchors, rect});
    }
    return TRUE;
}

void CKelvaroDlg::NameControls() {
    // The fields are named by the labels just before them in the template; the others that have
    // no such label get a name of their own (the Folder buttons keep their text, "Folder"), where
    // the system offers annotations.
    IAccPropServices* pServices = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                  reinterpret_cast<void**>(&pServices))) ||
        pServices == nullptr) {
        return;
    }
    for (const int nId : {IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT, IDC_LOG, IDC_STATUS, IDC_PROGRESS}) {
        pServices->SetHwndPropStr(GetDlgItem(nId), static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                  Widen(AccessibleName(nId)).c_str());
    }
    pServices->Release();
}

void CKelvaroDlg::OnSize() {
    RECT rectClient;
    ::GetClientRect(m_hWnd, &rectClient);
    const LONG dx = std::max(0L, rectClient.right - m_rectTemplateClient.right);
    const LONG dy = std::max(0L, rectClient.bottom - m_rectTemplateClient.bottom);
    const HDWP hDefer = ::BeginDeferWindowPos(static_cast<int>(m_placed.size()));
    HDWP hPos = hDefer;
    for (const CPlaced& placed : m_placed) {
        RECT rect = placed.rect;
        ::OffsetRect(&rect, (placed.nAnchors & kMoveX) != 0 ? dx : 0, (placed.nAnchors & kMoveY) != 0 ? dy : 0);
        rect.right += (placed.nAnchors & kGrowX) != 0 ? dx : 0;
        rect.bottom += (placed.nAnchors & kGrowY) != 0 ? dy : 0;
        if (hPos != nullptr) {
            hPos = ::DeferWindowPos(hPos, GetDlgItem(placed.nId), nullptr, rect.left, rect.top, rect.right - rect.left,
                                    rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (hPos != nullptr) {
        ::EndDeferWindowPos(hPos);
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CKelvaroDlg::OnCopyLine() {
    // The selected line, whole, as text on the clipboard.
    const LRESULT nLine = ::SendMessageW(m_listLog, LB_GETCURSEL, 0, 0);
    if (nLine < 0 || nLine >= static_cast<LRESULT>(m_log.Lines().size()) || !::OpenClipboard(m_hWnd)) {
        return;
    }
    const std::wstring strLine = Widen(m_log.Line(static_cast<int>(nLine)));
    ::EmptyClipboard();
    if (const HGLOBAL hText = ::GlobalAlloc(GMEM_MOVEABLE, (strLine.size() + 1) * sizeof(wchar_t))) {
        std::copy_n(strLine.c_str(), strLine.size() + 1, static_cast<wchar_t*>(::GlobalLock(hText)));
        ::GlobalUnlock(hText);
        if (::SetClipboardData(CF_UNICODETEXT, hText) == nullptr) {
            ::GlobalFree(hText);
        }
    }
    ::CloseClipboard();
}

void CKelvaroDlg::WidenLogFor(int nIndex) {
    // The list scrolls sideways as far as its longest line, so a failure's file name and reason
    // can be read.
    const HDC hDc = ::GetDC(m_listLog);
    const HGDIOBJ hOld = ::SelectObject(hDc, reinterpret_cast<HFONT>(::SendMessageW(m_listLog, WM_GETFONT, 0, 0)));
    const std::wstring strLine = Widen(m_log.Line(nIndex));
    SIZE size{};
    ::GetTextExtentPoint32W(hDc, strLine.c_str(), static_cast<int>(strLine.size()), &size);
    ::SelectObject(hDc, hOld);
    ::ReleaseDC(m_listLog, hDc);
    const int nWidth = size.cx + 8;
    if (nWidth > m_nLogExtent) {
        m_nLogExtent = nWidth;
        ::SendMessageW(m_listLog, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(m_nLogExtent), 0);
    }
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
        case WM_SIZE:
            if (!m_placed.empty() && wParam != SIZE_MINIMIZED) {
                OnSize();
            }
            return FALSE;
        case WM_GETMINMAXINFO:
            if (m_sizeLeast.cx > 0) {
                reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {m_sizeLeast.cx, m_sizeLeast.cy};
                return TRUE;
            }
            return FALSE;
        case WM_VKEYTOITEM:
            // Ctrl+C in the log list copies the selected line.
            if (reinterpret_cast<HWND>(lParam) == m_listLog && LOWORD(wParam) == 'C' && ::GetKeyState(VK_CONTROL) < 0) {
                OnCopyLine();
                nResult = -2;  // handled
                return TRUE;
            }
            return FALSE;  // the list box's own handling
        case WM_HELP:
            OnHelp();
            nResult = TRUE;
            return TRUE;
        case WM_CONTEXTMENU:
            // The log's own menu; elsewhere (the title bar's window menu) the default handling.
            if (reinterpret_cast<HWND>(wParam) != m_listLog) {
                return FALSE;
            }
            OnContextMenu(lParam);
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
                case IDC_PREVIEW:
                    OnPreview();
                    return TRUE;
                case IDM_COPY_LINE:
                    OnCopyLine();
                    return TRUE;
                case IDM_OPEN_OUTPUT:
                    OnOpenOutput();
                    return TRUE;
                default:
                    return CDialogBase::WindowProc(nMessage, wParam, lParam, nResult);  // IDOK, IDCANCEL
            }
        default:
            return FALSE;
    }
}

void CKelvaroDlg::OnSysCommand(UINT /*nId*/, LPARAM /*lParam*/) {
    // On a thread of its own, owned by no window: its modal loop holds that thread only, so a
    // run goes on while the box is open, and the dialog stays enabled. One box at a time.
    static std::atomic<bool> s_bAboutOpen{false};
    if (s_bAboutOpen.exchange(true)) {
        return;
    }
    std::thread([] {
        CAboutDlg dlgAbout(nullptr);
        dlgAbout.DoModal();
        s_bAboutOpen = false;
    }).detach();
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

std::wstring CKelvaroDlg::StartFolder(int nField) {
    const std::string strFolder = TypedPath(Narrow(WindowText(GetDlgItem(nField))));
    bool bFolder = false;
    if (strFolder.empty() || m_fs.IsFolder(strFolder, bFolder) || !bFolder) {
        return {};
    }
    return Widen(strFolder);
}

void CKelvaroDlg::OnBrowseInput() {
    if (!m_run.TakesFolders()) {
        return;
    }
    if (const std::wstring strFolder = s_chooseFolder(m_hWnd, StartFolder(IDC_INPUT)); !strFolder.empty()) {
        SetFields(CFieldChange::FolderChosen(CFieldChange::EButton::Input, Narrow(strFolder)));
    }
}

void CKelvaroDlg::OnBrowseOutput() {
    if (!m_run.TakesFolders()) {
        return;
    }
    if (const std::wstring strFolder = s_chooseFolder(m_hWnd, StartFolder(IDC_OUTPUT)); !strFolder.empty()) {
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
            // On the output field it sets that field only.
            POINT point{};
            RECT rectOutput;
            ::GetWindowRect(GetDlgItem(IDC_OUTPUT), &rectOutput);
            ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rectOutput), 2);
            const bool bOnOutput = ::DragQueryPoint(hDrop, &point) != FALSE && ::PtInRect(&rectOutput, point) != FALSE;
            SetFields(
                CFieldChange::Dropped(strDropped, !m_fs.IsFolder(strDropped, bFolder) && bFolder,
                                      bOnOutput ? CFieldChange::EDropOn::OutputField : CFieldChange::EDropOn::Dialog));
        }
    }
    ::DragFinish(hDrop);
}

void CKelvaroDlg::OnProcess() {
    OnRun(false);
}

void CKelvaroDlg::OnPreview() {
    OnRun(true);
}

void CKelvaroDlg::OnContextMenu(LPARAM lParam) {
    // A menu's loop would hold a run until it closed: during one there is none (Ctrl+C copies).
    if (m_run.Running()) {
        return;
    }
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (lParam == -1) {  // from the keyboard: below the log's selected line, or its corner
        RECT rect{};
        const LRESULT nLine = ::SendMessageW(m_listLog, LB_GETCURSEL, 0, 0);
        if (nLine < 0 || ::SendMessageW(m_listLog, LB_GETITEMRECT, static_cast<WPARAM>(nLine),
                                        reinterpret_cast<LPARAM>(&rect)) == LB_ERR) {
            rect = {};
        }
        point = {rect.left + 8, rect.bottom};
        ::ClientToScreen(m_listLog, &point);
    }
    const HMENU hMenu = ::CreatePopupMenu();
    ::AppendMenuW(hMenu, MF_STRING | (::SendMessageW(m_listLog, LB_GETCURSEL, 0, 0) < 0 ? MF_GRAYED : 0u),
                  IDM_COPY_LINE, L"&Copy\tCtrl+C");
    ::AppendMenuW(hMenu, MF_STRING, IDM_OPEN_OUTPUT, L"&Open Output Folder");
    ::TrackPopupMenu(hMenu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
    ::DestroyMenu(hMenu);
}

void CKelvaroDlg::OnOpenOutput() {
    const std::string strOutput = TypedPath(Narrow(WindowText(GetDlgItem(IDC_OUTPUT))));
    bool bFolder = false;
    if (strOutput.empty() || m_fs.IsFolder(strOutput, bFolder) || !bFolder) {
        SetStatus("The output folder does not exist yet");
        return;
    }
    if (!s_openFolder || !s_openFolder(m_hWnd, Widen(strOutput))) {
        SetStatus("Cannot open the output folder");
    }
}

void CKelvaroDlg::OnRun(bool bPreview) {
    if (!m_run.StartRun()) {
        return;
    }
    struct CRunScope {
        CKelvaroDlg& dlg;
        HWND hBefore = nullptr;
        ~CRunScope() {
            const bool bClose = dlg.m_run.EndRun();
            dlg.EnableRunControls(true);
            if (hBefore != nullptr && ::IsChild(dlg.m_hWnd, hBefore) && ::GetFocus() == dlg.GetDlgItem(IDC_STOP) &&
                ::IsWindowEnabled(hBefore)) {
                ::SendMessageW(dlg.m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hBefore), TRUE);
            }
            if (bClose) {
                dlg.EndDialog(IDCANCEL);
            }
        }
    } scope{*this, ::GetFocus()};
    // Stop takes the focus for the run, so that a keyboard user reaches it at once (Space
    // presses it, Escape closes), and gives it back when the run ends unless it was moved.
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(IDC_STOP)), TRUE);
    EnableRunControls(false);
    // Each run starts from an empty bar; one that does not start leaves it empty.
    ::SendMessageW(GetDlgItem(IDC_PROGRESS), PBM_SETPOS, 0, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_PROGRESS_TEXT, L"");
    m_throttle.Reset();
    CSortEngine engine(*this, m_fs);
    bPreview ? engine.Preview() : engine.Sort();
    if (const std::string strStatus = CRunControls::NotStartedStatus(engine.Summary(), m_strInput, m_strOutput);
        !strStatus.empty()) {
        SetStatus(strStatus);
    }
    // A long run in the background: the taskbar button tells of its end.
    if (engine.Summary().bStarted && ::GetForegroundWindow() != m_hWnd && s_flash) {
        s_flash(m_hWnd);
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
    m_bStop = true;
}

void CKelvaroDlg::OnHelp() {
    // As the About box: on a thread of its own, so a run goes on while the help is open.
    std::thread([showHelp = s_showHelp, strText = Widen(HelpText(DateTakenAvailable(), kWhereAboutIs))] {
        showHelp(nullptr, strText.c_str());
    }).detach();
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
    // Within a folder and within a large file alike: Stop, Close, Escape and Tab act at once.
    PumpWaiting();
}

void CKelvaroDlg::AppPump() {
    PumpWaiting();
}

void CKelvaroDlg::PumpWaiting() {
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

// --- the log list follows the run log -----------------------------------------------------

void CKelvaroDlg::OnLogReset() {
    ::SendMessageW(m_listLog, LB_RESETCONTENT, 0, 0);
    m_nLogExtent = 0;
    ::SendMessageW(m_listLog, LB_SETHORIZONTALEXTENT, 0, 0);
}

void CKelvaroDlg::OnLineInserted(int nIndex) {
    ::SendMessageW(m_listLog, LB_INSERTSTRING, static_cast<WPARAM>(nIndex),
                   reinterpret_cast<LPARAM>(Widen(m_log.Line(nIndex)).c_str()));
    WidenLogFor(nIndex);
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
