// kelvaro_bench_dialog: one run of the dialog on the given folders, started as a user starts
// it (the Process button), then exits. compare.sh times it against kelvaro-sort on the same
// tree: the difference is the cost of the view and the pumps.
//
//   QT_QPA_PLATFORM=offscreen kelvaro_bench_dialog INPUT OUTPUT
//
// Exit status: 0 when the run ended with "Done!", 1 when it did not, 2 on a usage error.

#include <QApplication>
#include <QPushButton>
#include <cstdio>

#include "engine/RunLog.h"
#include "engine/RunState.h"
#include "ui/KelvaroDlg.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: kelvaro_bench_dialog INPUT OUTPUT\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    kelvaro::CKelvaroDlg dlg;
    kelvaro::CRunState& state = dlg.RunState();
    state.m_strInput = argv[1];
    state.m_strOutput = argv[2];
    state.m_nCollision = kelvaro::kCollisionAutoRename;
    dlg.UpdateData(false);  // into the fields, where Process reads them
    dlg.show();
    QCoreApplication::processEvents();  // shown and painted, as it is before anyone clicks

    QPushButton* pProcess = nullptr;
    for (QPushButton* pButton : dlg.findChildren<QPushButton*>()) {
        if (pButton->text().remove('&') == QStringLiteral("Process")) {
            pProcess = pButton;
        }
    }
    if (pProcess == nullptr) {
        std::fputs("kelvaro_bench_dialog: the dialog has no Process button\n", stderr);
        return 1;
    }
    pProcess->click();  // returns when the run has ended: the run pumps the events itself

    const kelvaro::CRunLog& log = dlg.Log();
    const bool bDone = log.FindPrefix("Done!") >= 0;
    if (!bDone) {
        for (const std::string& strLine : log.Lines()) {
            std::fprintf(stderr, "%s\n", strLine.c_str());
        }
    }
    return bDone ? 0 : 1;
}
