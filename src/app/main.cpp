// kelvaro: sorts a folder tree of files into date folders, in one dialog window.

#include "app/KelvaroApp.h"
#include "datetaken/MetadataReader.h"

int main(int argc, char** argv) {
    // Started again as this program's metadata reader: before Qt, which it never needs.
    if (kelvaro::IsMetadataReaderCall(argc, argv)) {
        return kelvaro::RunMetadataReader();
    }
    kelvaro::CKelvaroApp app(argc, argv);
    return app.InitInstance();
}
