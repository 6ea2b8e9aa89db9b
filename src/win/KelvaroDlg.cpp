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

#include "engine/RunProgress.h"
#include "front/AccessibleNames.h"
#include "front/CollisionChoice.h"
#include "platform/win32/Utf16.h"
#include "win/AboutDlg.h"
#include "win/KelvaroApp.h"
#include "win/Resource.h"

namespace kelvaro {

namespace {

// What the Win32 dialog does its own way: its popup menu runs a loop of its own, which would hold
// a run; its list selects one line at a time (Ctrl+C copies it); About is in the window menu, as
// on every Windows program.
constexpr CDialogView::CTraits kTraits{
    .bMenuHoldsARun = true,
    .bCopyLog = false,
    .bAboutInLogMenu = false,
    .pszWhereAboutIs =
        "Open the window menu (Alt+Space, or a click on the icon in the title bar) to see About Kelvaro.",
};

// The commands of the log's menu that this window offers, as its items send them.
constexpr struct {
    CDialogPresenter::ECommand command;
    UINT nId;
} kMenuCommands[] = {
    {CDialogPresenter::ECommand::Copy, IDM_COPY_LINE},
    {CDialogPresenter::ECommand::OpenOutput, IDM_OPEN_OUTPUT},
};

bool IsEnterKey(const MSG& msg) {
    return (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) ? msg.wParam == VK_RETURN
                                                                  : msg.message == WM_CHAR && msg.wParam == L'\r';
}

std::wstring WindowText(HWND hWnd) {
    std::wstring strText(static_cast<std::size_t>(::GetWindowTextLengthW(hWnd)) + 1, L'\0');
    strText.resize(static_cast<std::size_t>(::GetWindowTextW(hWnd, strText.data(), static_cast<int>(strText.size()))));
    return strText;
}

int FieldId(EFolderField field) {
    return field == EFolderField::Input ? IDC_INPUT : IDC_OUTPUT;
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
std::wstring ShellChooseFolder(HWND hOwner, const std::wstring& strStart) {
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

std::function<std::wstring(HWND hOwner, const std::wstring& strStart)> CKelvaroDlg::s_chooseFolder = ShellChooseFolder;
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
      m_presenter(*this, kTraits),
      m_hIcon(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                              ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0))),
      m_hSmallIcon(
          static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                          ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0))),
      m_logList(m_presenter.Log()) {}

CKelvaroDlg::~CKelvaroDlg() {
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

BOOL CKelvaroDlg::OnInitDialog() {
    m_logList.Attach(GetDlgItem(IDC_LOG));
    m_presenter.OnInitDialog(Narrow(WindowText(m_hWnd)));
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

// The message map: one handler per message or control.
BOOL CKelvaroDlg::WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT& nResult) {
    nResult = 0;
    switch (nMessage) {
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) != IDM_ABOUTBOX) {
                return FALSE;  // the default handling, the close box included
            }
            ShowAbout();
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
            if (reinterpret_cast<HWND>(lParam) == m_logList.GetSafeHwnd() && LOWORD(wParam) == 'C' &&
                ::GetKeyState(VK_CONTROL) < 0) {
                m_presenter.OnCommand(CDialogPresenter::ECommand::Copy);
                nResult = -2;  // handled
                return TRUE;
            }
            // The list box's own handling. The answer goes back as it stands: a dialog procedure
            // that says FALSE here answers 0, which moves the selection to the first line.
            nResult = -1;
            return TRUE;
        case WM_HELP:
            m_presenter.OnHelp();
            nResult = TRUE;
            return TRUE;
        case WM_CONTEXTMENU:
            // The log's own menu; elsewhere (the title bar's window menu) the default handling.
            if (reinterpret_cast<HWND>(wParam) != m_logList.GetSafeHwnd()) {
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
                    m_presenter.OnBrowse(EFolderField::Input);
                    return TRUE;
                case IDC_BROWSE_OUTPUT:
                    m_presenter.OnBrowse(EFolderField::Output);
                    return TRUE;
                case IDC_STOP:
                    m_presenter.OnStop();
                    return TRUE;
                case IDC_PREVIEW:
                    m_presenter.OnPreview();
                    return TRUE;
                default:
                    break;
            }
            for (const auto& item : kMenuCommands) {
                if (LOWORD(wParam) == item.nId) {
                    m_presenter.OnCommand(item.command);
                    return TRUE;
                }
            }
            return CDialogBase::WindowProc(nMessage, wParam, lParam, nResult);  // IDOK, IDCANCEL
        default:
            return FALSE;
    }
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

void CKelvaroDlg::OnDropFiles(HDROP hDrop) {
    // The whole path of the first item, however long; the others are not used.
    const UINT nLength = ::DragQueryFileW(hDrop, 0, nullptr, 0);
    std::wstring strPath(nLength + 1, L'\0');
    strPath.resize(::DragQueryFileW(hDrop, 0, strPath.data(), nLength + 1));
    if (!strPath.empty()) {
        POINT point{};
        RECT rectOutput;
        ::GetWindowRect(GetDlgItem(IDC_OUTPUT), &rectOutput);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rectOutput), 2);
        const bool bOnOutput = ::DragQueryPoint(hDrop, &point) != FALSE && ::PtInRect(&rectOutput, point) != FALSE;
        m_presenter.OnDrop(Narrow(strPath),
                           bOnOutput ? CFieldChange::EDropOn::OutputField : CFieldChange::EDropOn::Dialog);
    }
    ::DragFinish(hDrop);
}

void CKelvaroDlg::OnContextMenu(LPARAM lParam) {
    const std::vector<CDialogPresenter::CMenuItem> items = m_presenter.LogMenu();
    if (items.empty()) {
        return;
    }
    const HWND hList = m_logList.GetSafeHwnd();
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (lParam == -1) {  // from the keyboard: below the log's selected line, or its corner
        RECT rect{};
        const int nLine = m_logList.Selection();
        if (nLine < 0 || ::SendMessageW(hList, LB_GETITEMRECT, static_cast<WPARAM>(nLine),
                                        reinterpret_cast<LPARAM>(&rect)) == LB_ERR) {
            rect = {};
        }
        point = {rect.left + 8, rect.bottom};
        ::ClientToScreen(hList, &point);
    }
    const HMENU hMenu = ::CreatePopupMenu();
    for (const CDialogPresenter::CMenuItem& item : items) {
        const auto it = std::find_if(std::begin(kMenuCommands), std::end(kMenuCommands),
                                     [&](const auto& command) { return command.command == item.command; });
        if (it == std::end(kMenuCommands)) {
            continue;
        }
        if (item.bSeparatorBefore) {
            ::AppendMenuW(hMenu, MF_SEPARATOR, 0, nullptr);
        }
        std::wstring strLabel = Widen(item.pszLabel);
        if (item.pszShortcut != nullptr) {
            strLabel += L'\t' + Widen(item.pszShortcut);
        }
        ::AppendMenuW(hMenu, MF_STRING | (item.bEnabled ? 0u : MF_GRAYED), it->nId, strLabel.c_str());
    }
    ::TrackPopupMenu(hMenu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
    ::DestroyMenu(hMenu);
}

std::string CKelvaroDlg::HomeFolder() const {
    // The user's profile folder, as the shells of this system name it.
    const DWORD nNeeded = ::GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
    std::wstring strProfile(nNeeded, L'\0');
    const DWORD nLength = nNeeded > 0 ? ::GetEnvironmentVariableW(L"USERPROFILE", strProfile.data(), nNeeded) : 0;
    return nLength > 0 && nLength < nNeeded ? Narrow(strProfile.data(), nLength) : std::string();
}

std::string CKelvaroDlg::FieldText(EFolderField field) const {
    return Narrow(WindowText(GetDlgItem(FieldId(field))));
}

void CKelvaroDlg::SetFieldText(EFolderField field, const std::string& strText) {
    ::SetDlgItemTextW(m_hWnd, FieldId(field), Widen(strText).c_str());
}

CDialogView::CChoices CKelvaroDlg::Choices() const {
    CChoices choices;
    for (const CCollisionChoice& choice : kCollisionChoices) {
        if (::IsDlgButtonChecked(m_hWnd, choice.ButtonId()) == BST_CHECKED) {
            choices.nCollision = choice.nIndex;
            break;
        }
    }
    choices.bDateTaken = ::IsDlgButtonChecked(m_hWnd, IDC_DATE_TAKEN) == BST_CHECKED;
    choices.nLayout = static_cast<std::int32_t>(::SendDlgItemMessageW(m_hWnd, IDC_LAYOUT, CB_GETCURSEL, 0, 0));
    choices.bMediaOnly = ::IsDlgButtonChecked(m_hWnd, IDC_MEDIA_ONLY) == BST_CHECKED;
    return choices;
}

void CKelvaroDlg::SetChoices(const CChoices& choices) {
    for (const CCollisionChoice& choice : kCollisionChoices) {
        ::CheckDlgButton(m_hWnd, choice.ButtonId(), choice.nIndex == choices.nCollision ? BST_CHECKED : BST_UNCHECKED);
    }
    ::CheckDlgButton(m_hWnd, IDC_DATE_TAKEN, choices.bDateTaken ? BST_CHECKED : BST_UNCHECKED);
    // A row out of range selects none.
    const auto nRows = ::SendDlgItemMessageW(m_hWnd, IDC_LAYOUT, CB_GETCOUNT, 0, 0);
    const LRESULT nRow = choices.nLayout >= 0 && choices.nLayout < nRows ? choices.nLayout : -1;
    ::SendDlgItemMessageW(m_hWnd, IDC_LAYOUT, CB_SETCURSEL, static_cast<WPARAM>(nRow), 0);
    ::CheckDlgButton(m_hWnd, IDC_MEDIA_ONLY, choices.bMediaOnly ? BST_CHECKED : BST_UNCHECKED);
}

void CKelvaroDlg::SetListRows(int nId, const std::vector<std::string>& rows) {
    ::SendDlgItemMessageW(m_hWnd, nId, CB_RESETCONTENT, 0, 0);
    for (const std::string& strRow : rows) {
        ::SendDlgItemMessageW(m_hWnd, nId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(strRow).c_str()));
    }
}

void CKelvaroDlg::ShowControl(int nId, bool bShow) {
    ::ShowWindow(GetDlgItem(nId), bShow ? SW_SHOW : SW_HIDE);
}

void CKelvaroDlg::EnableControl(int nId, bool bEnable) {
    // A disabled button hands the focus on: keep it where Enter starts nothing.
    if (!bEnable && ::GetFocus() == GetDlgItem(nId)) {
        ::SetFocus(m_logList.GetSafeHwnd());
    }
    ::EnableWindow(GetDlgItem(nId), bEnable ? TRUE : FALSE);
}

int CKelvaroDlg::FocusedControl() const {
    const HWND hFocus = ::GetFocus();
    return hFocus != nullptr && ::IsChild(m_hWnd, hFocus) ? ::GetDlgCtrlID(hFocus) : 0;
}

void CKelvaroDlg::FocusControl(int nId) {
    // Through the dialog manager, so that the default button follows the focus.
    const HWND hControl = GetDlgItem(nId);
    if (hControl != nullptr && ::IsWindowEnabled(hControl)) {
        ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hControl), TRUE);
    }
}

std::vector<int> CKelvaroDlg::SelectedLogRows() const {
    const int nRow = m_logList.Selection();
    return nRow < 0 ? std::vector<int>{} : std::vector<int>{nRow};
}

void CKelvaroDlg::ShowStatus(const std::string& strText) {
    ::SetDlgItemTextW(m_hWnd, IDC_STATUS, Widen(strText).c_str());
}

void CKelvaroDlg::ShowProgress(const CRunProgress& progress, const std::string& strText, const std::string& strTitle) {
    const int nPercent = progress.Percent();
    ::SendMessageW(GetDlgItem(IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(nPercent), 0);
    ::SetDlgItemTextW(m_hWnd, IDC_PROGRESS_TEXT, Widen(strText).c_str());
    ::SetWindowTextW(m_hWnd, Widen(strTitle).c_str());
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

void CKelvaroDlg::ClearProgress() {
    ::SendMessageW(GetDlgItem(IDC_PROGRESS), PBM_SETPOS, 0, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_PROGRESS_TEXT, L"");
}

void CKelvaroDlg::Pump() {
    // Within a folder and within a large file alike: Stop, Close, Escape and Tab act at once.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // The dialog manager would press the focused button, Stop, or Process.
        if (!m_presenter.TakesEnter() && IsEnterKey(msg) && (msg.hwnd == m_hWnd || ::IsChild(m_hWnd, msg.hwnd))) {
            ::PeekMessageW(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE);
            continue;
        }
        if (!CKelvaroApp::PumpMessage(m_hWnd)) {
            ::PostQuitMessage(0);  // for the modal loop to see once the run is over
            break;
        }
    }
}

std::optional<std::string> CKelvaroDlg::ChooseFolder(EFolderField /*field*/, const std::string& strStart) {
    const std::wstring strFolder = s_chooseFolder(m_hWnd, Widen(strStart));
    if (strFolder.empty()) {
        return std::nullopt;
    }
    return Narrow(strFolder);
}

bool CKelvaroDlg::OpenFolder(const std::string& strFolder) {
    return s_openFolder && s_openFolder(m_hWnd, Widen(strFolder));
}

void CKelvaroDlg::CopyText(const std::string& strText) {
    if (!::OpenClipboard(m_hWnd)) {
        return;
    }
    const std::wstring strWide = Widen(strText);
    ::EmptyClipboard();
    if (const HGLOBAL hText = ::GlobalAlloc(GMEM_MOVEABLE, (strWide.size() + 1) * sizeof(wchar_t))) {
        std::copy_n(strWide.c_str(), strWide.size() + 1, static_cast<wchar_t*>(::GlobalLock(hText)));
        ::GlobalUnlock(hText);
        if (::SetClipboardData(CF_UNICODETEXT, hText) == nullptr) {
            ::GlobalFree(hText);
        }
    }
    ::CloseClipboard();
}

void CKelvaroDlg::ShowHelp(const std::string& strText) {
    // As the About box: on a thread of its own, so a run goes on while the help is open.
    std::thread([showHelp = s_showHelp, strWide = Widen(strText)] { showHelp(nullptr, strWide.c_str()); }).detach();
}

void CKelvaroDlg::ShowAbout() {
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

void CKelvaroDlg::TellRunEnded(const std::string& /*strTitle*/, const std::string& /*strText*/) {
    // The taskbar button flashes until the window comes to the front.
    if (s_flash) {
        s_flash(m_hWnd);
    }
}

}  // namespace kelvaro
