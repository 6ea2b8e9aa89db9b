// kelvaro_screenshot: renders the dialog after a run on a small made-up photo tree, offscreen,
// into the PNG named on the command line (the README's picture).
//
//   QT_QPA_PLATFORM=offscreen kelvaro_screenshot docs/screenshot.png

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <string>

#include "support/TempTree.h"
#include "ui/KelvaroDlg.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: kelvaro_screenshot OUTPUT.png\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    kelvaro::test::CTimeZone utc("UTC");
    kelvaro::test::CTempTree tree;
    struct {
        const char* pszFolder;
        int nFiles;
        int nDay;
    } const kShots[] = {{"Camera", 9, 14}, {"Camera", 4, 15}, {"Camera/Holiday", 12, 2}, {"Camera/Holiday", 5, 3}};
    int nNumber = 1000;
    for (const auto& shot : kShots) {
        for (int i = 0; i < shot.nFiles; ++i) {
            const std::string strName = "IMG_" + std::to_string(++nNumber) + ".JPG";
            tree.MakeFile(std::string(shot.pszFolder) + "/" + strName, "jpeg",
                          kelvaro::test::UtcTime(2023, shot.nDay < 10 ? 8 : 7, shot.nDay, 10));
        }
    }

    kelvaro::CKelvaroDlg dlg;
    dlg.m_strInput = tree.Path("Camera");
    dlg.m_strOutput = tree.Path("Sorted");
    dlg.UpdateData(false);
    dlg.show();
    dlg.Control<QPushButton>(kelvaro::kIdOk)->click();
    QCoreApplication::processEvents();
    if (!dlg.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "kelvaro_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
