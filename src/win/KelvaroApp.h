#pragma once

#include <windows.h>

namespace kelvaro {

// The application object: its whole life is one modal main dialog.
class CKelvaroApp {
public:
    // Prepares the process (common controls, COM, restart registration), runs the main dialog
    // modally and cleans up. Returns the process's exit code.
    int Run();

    // One step of the application's message pump: fetches one message and gives the dialog
    // manager of hDialog its keys (Enter, Escape, Tab) before dispatching. False once the
    // application is quitting.
    static bool PumpMessage(HWND hDialog);

private:
    bool InitInstance();
};

}  // namespace kelvaro
