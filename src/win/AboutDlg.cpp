/*
 * Runs the About box through the base class and hands its window to an optional hook while
 * WM_INITDIALOG is handled.
 */
#include "win/AboutDlg.h"

#include "win/Resource.h"

namespace kelvaro {

std::function<void(HWND hDlg)> CAboutDlg::s_onShown;

CAboutDlg::CAboutDlg(HWND hParent) : CDialogBase(IDD_ABOUTBOX, hParent) {}

BOOL CAboutDlg::OnInitDialog() {
    CDialogBase::OnInitDialog();
    if (s_onShown) {
        s_onShown(m_hWnd);
    }
    return TRUE;
}

}  // namespace kelvaro
