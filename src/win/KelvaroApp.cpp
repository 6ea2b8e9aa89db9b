#include "win/KelvaroApp.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlwapi.h>

#include <string>

#include "win/KelvaroDlg.h"

namespace kelvaro {

bool CKelvaroApp::PumpMessage(HWND hDialog) {
    MSG msg;
    if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) {
        return false;
    }
    if (hDialog == nullptr || !::IsDialogMessageW(hDialog, &msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return true;
}

bool CKelvaroApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);

    // Windows may restart the program after a crash or an update, with its own arguments and
    // a marker that tells such a start apart. It reads no arguments, so a restarted one simply
    // opens the dialog afresh.
    GUID guid{};
    wchar_t szGuid[64] = {};
    if (SUCCEEDED(::CoCreateGuid(&guid)) && ::StringFromGUID2(guid, szGuid, 64) > 0) {
        std::wstring strCommand = ::PathGetArgsW(::GetCommandLineW());
        strCommand += L" /RestartByRestartManager:";
        strCommand += szGuid;
        ::RegisterApplicationRestart(strCommand.c_str(), 0);
    }
    return true;
}

int CKelvaroApp::Run() {
    // The folder chooser is a COM object of the shell.
    const HRESULT hrCom = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (InitInstance()) {
        CKelvaroDlg dlg;
        dlg.DoModal();
    }
    if (SUCCEEDED(hrCom)) {
        ::CoUninitialize();
    }
    return 0;
}

}  // namespace kelvaro
