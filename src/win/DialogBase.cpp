/*
 * Ties a Win32 dialog window to a C++ object. DoModal and Create pass the object's address as the
 * creation parameter; DialogProc stores it in the window at WM_INITDIALOG and from then on routes
 * messages to the virtual WindowProc. EndDialog records the result, then closes a modal dialog or
 * hides a modeless one. Exceptions from handlers stop in DialogProc, so they do not unwind through
 * the system's code.
 */
#include "win/DialogBase.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "platform/win32/Utf16.h"

namespace kelvaro {

CDialogBase::~CDialogBase() {
    // A modal window is gone once DoModal returns, so just a modeless one is destroyed here. The
    // derived part no longer exists by now: messages sent during destruction reach this class's
    // own WindowProc.
    if (m_hWnd != nullptr && !m_bModal) {
        ::DestroyWindow(m_hWnd);
    }
}

INT_PTR CDialogBase::DoModal() {
    // Set before the window exists, because OnInitDialog runs inside the call below and may
    // already call EndDialog, which branches on this flag.
    m_bModal = true;
    m_bEnded = false;
    const INT_PTR nResult = ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nTemplateId), m_hParent,
                                              DialogProc, reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    return nResult;
}

bool CDialogBase::Create() {
    m_bModal = false;
    m_bEnded = false;
    return ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nTemplateId), m_hParent, DialogProc,
                                reinterpret_cast<LPARAM>(this)) != nullptr;
}

void CDialogBase::EndDialog(INT_PTR nResult) {
    m_bEnded = true;
    m_nResult = nResult;
    if (m_bModal) {
        ::EndDialog(m_hWnd, nResult);
    } else {
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
}

void CDialogBase::CenterWindow() {
    // The templates give no position, so a dialog would open in the corner: centre it over its
    // owner, or on the work area of the monitor it is on.
    RECT rect;
    ::GetWindowRect(m_hWnd, &rect);
    const HWND hOwner = ::GetWindow(m_hWnd, GW_OWNER);
    RECT area;
    if (hOwner != nullptr && ::IsWindowVisible(hOwner)) {
        ::GetWindowRect(hOwner, &area);
    } else {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info);
        area = info.rcWork;
    }
    const LONG nWidth = rect.right - rect.left;
    const LONG nHeight = rect.bottom - rect.top;
    // An area from 100 to 900 and a dialog 300 wide give 100 + (800 - 300) / 2 = 350. A dialog
    // wider than the area gets a negative offset, hence the lower bounds below.
    LONG x = area.left + (area.right - area.left - nWidth) / 2;
    LONG y = area.top + (area.bottom - area.top - nHeight) / 2;
    // Never with its caption off the top or left of the screen.
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info);
    x = std::max(x, info.rcWork.left);
    y = std::max(y, info.rcWork.top);
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CDialogBase::OnInitDialog() {
    UpdateData(false);
    return TRUE;
}

BOOL CDialogBase::WindowProc(UINT nMessage, WPARAM wParam, LPARAM /*lParam*/, LRESULT& nResult) {
    // BN_CLICKED is 0, which menu commands also carry in the high word. Escape arrives here too,
    // as IDCANCEL from the dialog manager.
    if (nMessage == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            nResult = 0;
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            nResult = 0;
            return TRUE;
        }
    }
    return FALSE;
}

std::wstring CDialogBase::ErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const std::string strWhat = e.what();
        // An empty or merely generic text tells the user nothing, so it falls through to the fixed
        // message, as does anything not derived from std::exception.
        if (!strWhat.empty() && strWhat != "std::exception") {
            return Widen(strWhat);
        }
    } catch (...) {
    }
    return L"Internal application error.";
}

INT_PTR CALLBACK CDialogBase::DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
    CDialogBase* pDlg = nullptr;
    if (nMessage == WM_INITDIALOG) {
        pDlg = reinterpret_cast<CDialogBase*>(lParam);
        pDlg->m_hWnd = hWnd;
        ::SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
    } else {
        pDlg = reinterpret_cast<CDialogBase*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
    }
    // Messages such as WM_SETFONT come before WM_INITDIALOG, when no object is stored yet; FALSE
    // leaves them to the default handling.
    if (pDlg == nullptr) {
        return FALSE;
    }
    try {
        if (nMessage == WM_INITDIALOG) {
            const BOOL bFocus = pDlg->OnInitDialog();
            // Centred after OnInitDialog, so that a size changed there is the one measured.
            pDlg->CenterWindow();
            return bFocus;
        }
        LRESULT nResult = 0;
        if (!pDlg->WindowProc(nMessage, wParam, lParam, nResult)) {
            return FALSE;
        }
        if (nMessage == WM_QUERYDRAGICON || nMessage == WM_VKEYTOITEM) {
            return static_cast<INT_PTR>(nResult);  // answered directly, not through DWLP_MSGRESULT
        }
        ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, nResult);
        return TRUE;
    } catch (...) {
        // The handler's work ends here; the dialog stays open, as after any other message.
        ::MessageBoxW(hWnd, ErrorText(std::current_exception()).c_str(), L"Kelvaro", MB_OK | MB_ICONSTOP);
        return TRUE;
    }
}

}  // namespace kelvaro
