#pragma once

#include <functional>

#include "win/DialogBase.h"

namespace kelvaro {

// The About box, template 100: icon, name and version, OK.
class CAboutDlg : public CDialogBase {
public:
    explicit CAboutDlg(HWND hParent);

    // Called once the box is up, before its modal loop runs; tests close it from here.
    static std::function<void(HWND hDlg)> s_onShown;

protected:
    BOOL OnInitDialog() override;
};

}  // namespace kelvaro
