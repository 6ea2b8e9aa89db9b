#include <windows.h>

#include "datetaken/MetadataReader.h"
#include "datetaken/win32/ReaderCall.h"
#include "win/KelvaroApp.h"

int WINAPI wWinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, PWSTR pszCmdLine, int /*nShowCmd*/) {
    // Started again as this program's metadata reader: no window, nothing else of it runs.
    if (kelvaro::IsMetadataReaderCall(pszCmdLine)) {
        return kelvaro::RunMetadataReader();
    }
    kelvaro::CKelvaroApp app;
    return app.Run();
}
