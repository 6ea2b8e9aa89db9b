#include "app/KelvaroApp.h"

#include <QMessageBox>
#include <exception>

#include "ui/AppIcon.h"
#include "ui/KelvaroDlg.h"

namespace kelvaro {
namespace {

QString Description(const char* pszWhat) {
    if (pszWhat == nullptr || *pszWhat == '\0') {
        return QApplication::tr("Internal application error.");
    }
    return QString::fromUtf8(pszWhat);
}

}  // namespace

std::function<void(const QString& strMessage)> CKelvaroApp::s_showError = [](const QString& strMessage) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), strMessage);
};

CKelvaroApp::CKelvaroApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Kelvaro"));
    setApplicationVersion(QStringLiteral(KELVARO_VERSION));
    // Ties the windows to the installed desktop entry and its icon.
    setDesktopFileName(QStringLiteral("org.kelvaro.Kelvaro"));
    setWindowIcon(LoadAppIcon());
}

int CKelvaroApp::InitInstance() {
    CKelvaroDlg dlg;
    dlg.exec();
    return 0;
}

bool CKelvaroApp::notify(QObject* pReceiver, QEvent* pEvent) {
    try {
        return QApplication::notify(pReceiver, pEvent);
    } catch (const std::exception& error) {
        s_showError(Description(error.what()));
    } catch (...) {
        s_showError(Description(nullptr));
    }
    // The event counts as handled: whatever raised the error is not asked again.
    return true;
}

}  // namespace kelvaro
