#pragma once

#include <QApplication>
#include <functional>

namespace kelvaro {

// The application: its whole life is one modal main dialog. Arguments are not read (Qt takes
// its own, such as -platform). An error that escapes an event handler is shown in an error
// box and the dialog stays open.
class CKelvaroApp : public QApplication {
    Q_OBJECT

public:
    CKelvaroApp(int& argc, char** argv);

    // Shows the main dialog modally; returns the process's exit status once it has closed, 0.
    int InitInstance();

    bool notify(QObject* pReceiver, QEvent* pEvent) override;

    // Shows the error box for an error that escaped a handler. Replaceable so that tests can
    // see it without a modal box.
    static std::function<void(const QString& strMessage)> s_showError;
};

}  // namespace kelvaro
