// kelvaro: sorts a folder tree of files into date folders, in one dialog window.

#include "app/AppUsage.h"
#include "app/KelvaroApp.h"
#include "datetaken/MetadataReader.h"

int main(int argc, char** argv) {
    // Started again as this program's metadata reader: before Qt, which it never needs.
    if (kelvaro::IsMetadataReaderCall(argc, argv)) {
        return kelvaro::RunMetadataReader();
    }
    // Asked for its usage or version (from a terminal, or by the build for the manual page): answered
    // before Qt too, which would need a display.
    if (int nStatus = 0; kelvaro::AnswerUsageCall(argc, argv, nStatus)) {
        return nStatus;
    }
    kelvaro::CKelvaroApp app(argc, argv);
    return app.InitInstance();
}
