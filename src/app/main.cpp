// kelvaro: sorts a folder tree of files into date folders, in one dialog window.

#include "app/KelvaroApp.h"

int main(int argc, char** argv) {
    kelvaro::CKelvaroApp app(argc, argv);
    return app.InitInstance();
}
