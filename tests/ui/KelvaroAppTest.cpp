// The application object: start-up, the About box, help, and errors escaping a handler.

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <stdexcept>

#include "app/KelvaroApp.h"
#include "ui/AboutDlg.h"
#include "ui/KelvaroDlg.h"
#include "ui/UiTest.h"

using namespace kelvaro;
using namespace kelvaro::test;

namespace {

// Whatever a test found in a modal window, gathered there and checked once it has closed.
struct CSeen {
    // The window's title; empty when no window was found, which makes the later comparison fail
    // with a readable message.
    QString strCaption;
    // The texts of all labels below the window, nested ones included, with an empty entry for a
    // label that shows no text.
    QStringList texts;
    // Becomes true with the first label that carries a picture and stays so.
    bool bIcon = false;
};

// Copies what it finds into plain values, so the result can be checked after the window has closed
// or been destroyed. A null window gives an empty result, not a crash inside an event handler.
CSeen Look(const QWidget* pWindow) {
    CSeen seen;
    if (pWindow == nullptr) {
        return seen;
    }
    seen.strCaption = pWindow->windowTitle();
    for (const QLabel* pLabel : pWindow->findChildren<QLabel*>()) {
        seen.texts << pLabel->text();
        seen.bIcon = seen.bIcon || !pLabel->pixmap().isNull();
    }
    return seen;
}

}  // namespace

// There is no init() here: each test builds the dialog it needs on its own stack, since the
// start-up test lets the application object open one by itself.
class CKelvaroAppTest : public QObject {
    Q_OBJECT

private slots:
    void StartUpRunsTheDialogAndEndsWithZero();
    void AboutBoxFromTheContextMenu();
    void F1ShowsHelp();
    void ContextMenuFromTheKeyboard_data();
    void ContextMenuFromTheKeyboard();
    void MnemonicsCheckTheRadioButtons();
    void ErrorInAHandlerShowsTheErrorBox_data();
    void ErrorInAHandlerShowsTheErrorBox();
};

void CKelvaroAppTest::StartUpRunsTheDialogAndEndsWithZero() {
    QCOMPARE(QApplication::applicationName(), QString("Kelvaro"));
    QCOMPARE(QApplication::applicationVersion(), QString("1.0.0.1"));
    CSeen seen;
    // Queued before InitInstance() because that call does not return until its modal dialog is
    // closed. The function reads the caption and then presses Escape, which ends the dialog and
    // lets the call return.
    WhenEventsFlow([&] {
        QWidget* pDlg = QApplication::activeModalWidget();
        seen = Look(pDlg);
        QTest::keyClick(pDlg, Qt::Key_Escape);
    });
    // The cast holds because main() below makes a CKelvaroApp and not a plain QApplication.
    QCOMPARE(static_cast<CKelvaroApp*>(qApp)->InitInstance(), 0);
    QCOMPARE(seen.strCaption, QString("Sort into DATE folders"));
}

// Goes through menu and box in one queued function: the event at the end opens the menu, the
// function lists its items, picks About by its mnemonic and accepts the box, and the checks follow
// once the box has reported its result.
void CKelvaroAppTest::AboutBoxFromTheContextMenu() {
    CKelvaroDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    QStringList menuItems;
    CSeen about;
    // Neither Accepted (1) nor Rejected (0), so a box that did not finish cannot pass for one that
    // did.
    int nAboutResult = -1;
    WhenEventsFlow([&] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (pMenu == nullptr) {
            return;
        }
        for (const QAction* pAction : pMenu->actions()) {
            menuItems << pAction->text();
        }
        QTest::keyClick(pMenu, Qt::Key_A);  // the item's mnemonic
        // A box of its own, not modal.
        auto* pAbout = dlg.findChild<CAboutDlg*>();
        if (pAbout != nullptr && pAbout->isVisible() && !pAbout->isModal()) {
            about = Look(pAbout);
            // Connected before the click, since the signal comes as soon as the box is accepted.
            QObject::connect(pAbout, &QDialog::finished, [&](int nResult) { nAboutResult = nResult; });
            Click(*pAbout, kIdOk);
        }
    });
    const QPoint pos(dlg.width() / 2, dlg.height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, dlg.mapToGlobal(pos));
    QApplication::sendEvent(&dlg, &event);
    // Keeps events running until the box has finished or the time is up; a plain comparison could
    // come before the menu had been served.
    QTRY_COMPARE(nAboutResult, int(QDialog::Accepted));

    // The empty entry is the separator, an action without text.
    QCOMPARE(menuItems, (QStringList{"&Copy", "Copy &Log", "&Open Output Folder", "", "&About Kelvaro..."}));
    QCOMPARE(about.strCaption, QString("About Kelvaro"));
    QVERIFY(about.texts.contains("Kelvaro, Version 1.0"));
    QVERIFY(about.bIcon);
    QCOMPARE(nAboutResult, int(QDialog::Accepted));
    QVERIFY(dlg.isVisible());
}

void CKelvaroAppTest::F1ShowsHelp() {
    CKelvaroDlg dlg;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    // Sent to a field and not to the dialog, so the key must find its way up from the control that
    // has the focus.
    QTest::keyClick(dlg.Control<QWidget>(kIdInput), Qt::Key_F1);
    // A box of its own, not modal.
    auto* pBox = dlg.findChild<QMessageBox*>();
    QVERIFY(pBox != nullptr && pBox->isVisible() && !pBox->isModal());
    // Copied before the box is closed, so the checks do not depend on the box still existing.
    const QString strHelp = pBox->text();
    pBox->accept();
    QVERIFY(strHelp.contains("Process"));
    // It says where About is.
    QVERIFY(strHelp.contains("About Kelvaro") && strHelp.contains("Shift+F10") && strHelp.contains("Right-click"));
    QVERIFY(dlg.isVisible());
}

void CKelvaroAppTest::ContextMenuFromTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("focus");  // the control with the focus

    QTest::newRow("Shift+F10 on Process") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << kIdOk;
    QTest::newRow("Shift+F10 in a field") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << kIdInput;
    QTest::newRow("Menu key on the log") << int(Qt::Key_Menu) << int(Qt::NoModifier) << kIdLog;
}

// Sends the key to the focused control, as the keyboard would. If no menu opens, the list stays
// empty and the wait at the end runs out.
void CKelvaroAppTest::ContextMenuFromTheKeyboard() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, focus);
    CKelvaroDlg dlg;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.Control<QWidget>(focus)->setFocus();

    QStringList menuItems;
    WhenEventsFlow([&] {
        if (auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* pAction : pMenu->actions()) {
                menuItems << pAction->text();
            }
            // Closed here so that the popup does not keep the keyboard after the test.
            pMenu->close();
        }
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(menuItems.contains("&About Kelvaro..."));
}

// Checks first that each mnemonic moves the choice and takes the mark off the button before it,
// then that no mnemonic is used twice, and last that Preview's reaches its handler.
void CKelvaroAppTest::MnemonicsCheckTheRadioButtons() {
    CKelvaroDlg dlg;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    const auto checked = [&](int nId) { return dlg.Control<QAbstractButton>(nId)->isChecked(); };
    QTest::keyClick(&dlg, Qt::Key_O, Qt::AltModifier);
    QTRY_VERIFY(checked(kIdOverwrite) && !checked(kIdAutoRename));  // a mnemonic clicks after a short animation
    QTest::keyClick(&dlg, Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(!checked(kIdOverwrite) && checked(kIdAutoRename));
    QTest::keyClick(&dlg, Qt::Key_I, Qt::AltModifier);
    QTRY_VERIFY(!checked(kIdAutoRename) && checked(kIdSkipIdentical));

    // No two controls share a mnemonic, a label's (which reaches its field) included.
    QStringList keys;
    QStringList texts;
    // findChildren() takes hidden controls as well, so the date-taken box counts even in a build
    // that does not show it.
    for (const QAbstractButton* pButton : dlg.findChildren<QAbstractButton*>()) {
        texts << pButton->text();
    }
    for (const QLabel* pLabel : dlg.findChildren<QLabel*>()) {
        // Without a buddy an ampersand in a label is mere text and reaches no control, so such
        // labels are left out.
        if (pLabel->buddy() != nullptr) {
            texts << pLabel->text();
        }
    }
    for (const QString& strText : texts) {
        // Turns the marked letter into a key sequence, Alt+V for "Pre&view"; a text with no mark
        // gives an empty one and is passed over.
        const QKeySequence mnemonic = QKeySequence::mnemonic(strText);
        if (!mnemonic.isEmpty()) {
            QVERIFY2(!keys.contains(mnemonic.toString()), qPrintable(strText));
            keys << mnemonic.toString();
        }
    }
    // The radio buttons', both check boxes', Preview's and the layouts' label's.
    QCOMPARE(keys.size(), 7);
    QTest::keyClick(&dlg, Qt::Key_V, Qt::AltModifier);  // Preview, with both fields empty
    QTRY_COMPARE(dlg.Control<QLineEdit>(kIdStatus)->text(),
                 QString("Name an input folder (type it, choose it with Folder, or drop it here)"));
}

void CKelvaroAppTest::ErrorInAHandlerShowsTheErrorBox_data() {
    QTest::addColumn<int>(
        "thrown");  // 0: a described error, 1: an error without a description, 2: not an exception class
    QTest::addColumn<QString>("message");

    QTest::newRow("described") << 0 << "Disk on fire";
    QTest::newRow("empty description") << 1 << "Internal application error.";
    QTest::newRow("not a std::exception") << 2 << "Internal application error.";
}

// The chooser hook throws from inside the button's handler, so the error has to pass through Qt's
// event delivery to the application object, which must turn it into one message and keep the
// dialog running.
void CKelvaroAppTest::ErrorInAHandlerShowsTheErrorBox() {
    QFETCH(int, thrown);
    QStringList shown;
    // Kept so that the last line can put the application's own error box back; the replacement
    // refers to a local list.
    const auto showError = CKelvaroApp::s_showError;
    CKelvaroApp::s_showError = [&](const QString& strMessage) { shown << strMessage; };
    CKelvaroDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    CKelvaroDlg::s_chooseFolder = [&](QWidget*, const QString&, const QUrl&) -> QUrl {
        switch (thrown) {
            case 0:
                throw std::runtime_error("Disk on fire");
            case 1:
                throw std::runtime_error("");
            default:
                // An int has no what(), so only a catch-all handler can stop it, and the general
                // message is all there is to show.
                throw 42;
        }
    };
    Click(dlg, kIdBrowseInput);
    // value(0) gives an empty text when nothing was shown, where an index would assert. The size
    // check after it rules out a second message for the same error.
    QTEST(shown.value(0), "message");
    QCOMPARE(shown.size(), 1);

    // The dialog is still there and still answers.
    QVERIFY(dlg.isVisible());
    CKelvaroDlg::s_chooseFolder = [](QWidget*, const QString&, const QUrl&) { return QUrl::fromLocalFile("/tmp"); };
    Click(dlg, kIdBrowseInput);
    // The input chooser fills both fields when the output is empty, so the output field shows that
    // the handler ran to its end this time.
    QCOMPARE(dlg.Control<QLineEdit>(kIdOutput)->text(), QString("/tmp"));

    CKelvaroDlg::s_chooseFolder = nullptr;
    CKelvaroApp::s_showError = showError;
}

int main(int argc, char** argv) {
    // The application's own class, not QApplication: it is what catches errors that escape a
    // handler, and the first test calls its InitInstance().
    CKelvaroApp app(argc, argv);
    CKelvaroDlg::s_notify = nullptr;  // no notification on the desktop of whoever runs the tests
    CKelvaroAppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "KelvaroAppTest.moc"
