#include <windows.h>

#include "win/KelvaroApp.h"

int WINAPI wWinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, PWSTR /*pszCmdLine*/, int /*nShowCmd*/) {
    kelvaro::CKelvaroApp app;
    return app.Run();
}
