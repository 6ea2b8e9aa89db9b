#pragma once

#include <windows.h>

#include <exception>
#include <string>

namespace kelvaro {

// A dialog from a resource template, run modally (DoModal) or, for tests, without a modal
// loop of its own (Create). The thin layer our Win32 front end needs and no more: the
// template's window procedure lands in the virtual WindowProc of the object, UpdateData runs
// DoDataExchange, and an exception escaping a handler becomes an error box while the dialog
// stays open.
class CDialogBase {
public:
    explicit CDialogBase(UINT nTemplateId, HWND hParent = nullptr) : m_nTemplateId(nTemplateId), m_hParent(hParent) {}
    virtual ~CDialogBase();
    CDialogBase(const CDialogBase&) = delete;
    CDialogBase& operator=(const CDialogBase&) = delete;

    // Shows the dialog and returns the code EndDialog gave (IDOK, IDCANCEL), or -1 when the
    // template cannot be loaded.
    INT_PTR DoModal();
    // Creates the dialog without a modal loop; EndDialog then only hides it and records the
    // code (Ended(), Result()).
    bool Create();

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int nId) const { return ::GetDlgItem(m_hWnd, nId); }
    void EndDialog(INT_PTR nResult);
    bool Ended() const { return m_bEnded; }
    INT_PTR Result() const { return m_nResult; }

    // true: controls to members; false: members to controls.
    void UpdateData(bool bSaveAndValidate) { DoDataExchange(bSaveAndValidate); }

    // The text of the error box for an exception that escaped a handler.
    static std::wstring ErrorText(const std::exception_ptr& error);

protected:
    virtual void DoDataExchange(bool /*bSaveAndValidate*/) {}
    // WM_INITDIALOG: TRUE puts the focus on the first tab stop.
    virtual BOOL OnInitDialog();
    // Handles a message; returns TRUE when handled (with the result in nResult).
    virtual BOOL WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT& nResult);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    HWND m_hWnd = nullptr;

private:
    void CenterWindow();
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);

    UINT m_nTemplateId;
    HWND m_hParent;
    bool m_bModal = false;
    bool m_bEnded = false;
    INT_PTR m_nResult = 0;
};

}  // namespace kelvaro
