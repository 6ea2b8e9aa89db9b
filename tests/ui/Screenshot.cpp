// kelvaro_screenshot: renders the dialog after a run on a small made-up photo tree, offscreen,
// into the PNG named on the command line (the README's pictures); with --preview, after a
// preview of the same tree into an output that already holds some of it; with --folders,
// after a run into year and month folders, photos and videos only, of the tree with RAW
// pairs, their sidecars and a card's clutter beside them.
//
//   QT_QPA_PLATFORM=offscreen kelvaro_screenshot [--preview | --folders] docs/screenshot.png

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <string>

#include "support/TempTree.h"
#include "ui/KelvaroDlg.h"

int main(int argc, char** argv) {
    const std::string strMode = argc == 3 ? argv[1] : "";
    const bool bPreview = strMode == "--preview";
    const bool bFolders = strMode == "--folders";
    if (argc != 2 && !bPreview && !bFolders) {
        std::fputs("Usage: kelvaro_screenshot [--preview | --folders] OUTPUT.png\n", stderr);
        return 2;
    }
    const char* pszPng = argv[argc - 1];
    QApplication app(argc, argv);
    kelvaro::CKelvaroDlg::s_notify = nullptr;  // the window is not in front offscreen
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

    if (bPreview) {
        // An earlier import: two of these already there, one name taken by another photo.
        tree.MakeFile("Sorted/2023-07-14/IMG_1001.JPG", "jpeg", kelvaro::test::UtcTime(2023, 7, 14, 10));
        tree.MakeFile("Sorted/2023-07-14/IMG_1002.JPG", "jpeg", kelvaro::test::UtcTime(2023, 7, 14, 10));
        tree.MakeFile("Sorted/2023-07-14/IMG_1003.JPG", "other", kelvaro::test::UtcTime(2023, 7, 14, 10));
    }

    if (bFolders) {
        // RAW pairs with their sidecars, and what a card and a Mac leave beside the pictures.
        for (const int nPair : {2001, 2002, 2003}) {
            for (const char* pszExtension : {".CR2", ".JPG", ".xmp"}) {
                tree.MakeFile("Camera/IMG_" + std::to_string(nPair) + pszExtension, "raw",
                              kelvaro::test::UtcTime(2023, 8, 3, 10));
            }
        }
        for (const char* pszName : {"Thumbs.db", ".DS_Store", "Holiday/notes.txt", "Holiday/._IMG_1014.JPG"}) {
            tree.MakeFile(std::string("Camera/") + pszName, "clutter", kelvaro::test::UtcTime(2023, 8, 4, 10));
        }
    }

    kelvaro::CKelvaroDlg dlg;
    dlg.RunState().m_strInput = tree.Path("Camera");
    dlg.RunState().m_strOutput = tree.Path("Sorted");
    dlg.RunState().m_nCollision = bPreview ? kelvaro::kCollisionSkipIdentical : dlg.RunState().m_nCollision;
    if (bFolders) {
        dlg.RunState().m_nLayout = kelvaro::kLayoutYearMonth;
        dlg.RunState().m_bMediaOnly = true;
    }
    dlg.UpdateData(false);
    dlg.show();
    dlg.Control<QPushButton>(bPreview ? kelvaro::kIdPreview : kelvaro::kIdOk)->click();
    QCoreApplication::processEvents();
    if (!dlg.grab().save(QString::fromLocal8Bit(pszPng))) {
        std::fprintf(stderr, "kelvaro_screenshot: cannot write %s\n", pszPng);
        return 1;
    }
    return 0;
}
