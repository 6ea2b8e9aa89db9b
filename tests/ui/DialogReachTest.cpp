// The main dialog as a person reaches it without a mouse or without sight, through the real
// widgets, offscreen: the names and roles a screen reader gets, the tab order, what a run
// disables, drops on the output field, and the status line for an empty field.

#include <QAccessible>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <memory>

#include "datetaken/DateTakenReader.h"
#include "front/AccessibleNames.h"
#include "support/TempTree.h"
#include "ui/KelvaroDlg.h"
#include "ui/UiTest.h"

using namespace kelvaro;
using namespace kelvaro::test;

namespace {

// The last-write time given to the files made here. The checks that look in "sorted/2023-05-01"
// and "out/2023-05-01" rest on it, so a change of day means a change of those paths.
const std::int64_t kMay1 = UtcTime(2023, 5, 1);

// Drops the path on the dialog at pos (in the dialog's coordinates), as a file manager would.
void DropAt(CKelvaroDlg& dlg, const std::string& strPath, QPoint pos) {
    // The events hold only a pointer to this object. Both are sent synchronously below, so it
    // outlives them on the stack.
    QMimeData data;
    // Encodes the path byte by byte and spares only the slash, so a space, a '%' or a '#' in a
    // name stays part of the path: "my photos" becomes "my%20photos", and a '#' does not start a
    // fragment.
    data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(strPath).toPercentEncoding("/"))});
    // Both events go to the dialog itself, not to the child under pos, so only the coordinates can
    // tell the dialog which field was meant. The answer to the enter event is not looked at; the
    // callers judge by the fields' texts.
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &enter);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &drop);
}

// The accessible object of a control, found by walking down from the dialog's, as a screen
// reader does: nullptr when the walk does not reach it.
QAccessibleInterface* Reached(QAccessibleInterface* pFrom, const QObject* pObject) {
    // Compares object identity, not names, so two controls with the same text cannot be mistaken
    // for each other.
    if (pFrom->object() == pObject) {
        return pFrom;
    }
    // Depth first, in child order, ending at the first match. A radio button is thus found through
    // the group that holds it, and that group is what parent() gives later.
    for (int i = 0; i < pFrom->childCount(); ++i) {
        if (QAccessibleInterface* pFound = Reached(pFrom->child(i), pObject)) {
            return pFound;
        }
    }
    return nullptr;
}

}  // namespace

// Qt Test calls the private slots in turn. A slot ending in _data fills a table for the slot of
// the same name without the ending, which then runs once per row and reads its row with QFETCH or
// QTEST. init() and cleanup() enclose each of these runs, so no row sees the fields or files of
// the one before.
class CDialogReachTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void EveryControlHasANameAndItsRole_data();
    void EveryControlHasANameAndItsRole();
    void TheBarsTextIsExposed();
    void TabOrderStaysAfterAMnemonic_data();
    void TabOrderStaysAfterAMnemonic();
    void ARunDisablesWhatItReads();
    void ADropOnTheOutputFieldSetsOnlyIt_data();
    void ADropOnTheOutputFieldSetsOnlyIt();
    void ADroppedFileSortsItsFolder();
    void AnEmptyFieldSaysWhatToDo_data();
    void AnEmptyFieldSaysWhatToDo();
    void AQuotedPathNamesTheFolderInside();

private:
    // Looks the control up in the current row's dialog, so the pointer must not be kept beyond
    // cleanup(). It serves the status line too, which is a QLineEdit like the two folder fields.
    QLineEdit* Field(int nId) const { return m_pDlg->Control<QLineEdit>(nId); }
    QString TreePath(const std::string& strRelative) const {
        return QString::fromStdString(m_pTree->Path(strRelative));
    }

    // Lives as long as the test object, unlike the dialog and the tree, which init() makes anew.
    // The day in the expected folder names is the day in UTC.
    CTimeZone m_utc{"UTC"};
    std::unique_ptr<CKelvaroDlg> m_pDlg;
    std::unique_ptr<CTempTree> m_pTree;
};

// Mnemonics and focusWidget() need an active window, so a row starts only once the dialog has
// become active. A failed QVERIFY here keeps the test function from running at all.
void CDialogReachTest::init() {
    m_pTree = std::make_unique<CTempTree>();
    m_pDlg = std::make_unique<CKelvaroDlg>();
    m_pDlg->show();
    QApplication::setActiveWindow(m_pDlg.get());
    QVERIFY(QTest::qWaitForWindowActive(m_pDlg.get()));
}

void CDialogReachTest::cleanup() {
    // The hook is static and outlives the dialog, while the lambda a test puts there refers to
    // that test's locals. It is cleared here because a failed check returns from the test early
    // and would skip a reset at its end.
    CKelvaroDlg::s_chooseFolder = nullptr;
    // The dialog goes first, while the folders its fields name still exist. Left to the members'
    // own destruction the order would be the reverse, as the tree is declared last.
    m_pDlg.reset();
    m_pTree.reset();
}

// Roles travel as int because a column needs a type known to Qt's meta-type system. A plain
// literal streamed into a row is stored as a QString, which is why the name column has that type.
void CDialogReachTest::EveryControlHasANameAndItsRole_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");

    QTest::newRow("input field: its label")
        << kIdInput << int(QAccessible::EditableText) << "Input root folder (recursive) - Drag & Drop OK";
    QTest::newRow("output field: its label") << kIdOutput << int(QAccessible::EditableText) << "Output folder";
    QTest::newRow("input Folder button") << kIdBrowseInput << int(QAccessible::Button) << "Choose input folder";
    QTest::newRow("output Folder button") << kIdBrowseOutput << int(QAccessible::Button) << "Choose output folder";
    QTest::newRow("log list") << kIdLog << int(QAccessible::List) << "Log";
    QTest::newRow("status line") << kIdStatus << int(QAccessible::EditableText) << "Status";
    QTest::newRow("progress bar") << kIdProgress << int(QAccessible::ProgressBar) << "Progress";
    QTest::newRow("Process") << kIdOk << int(QAccessible::Button) << "Process";
    QTest::newRow("Stop") << kIdStop << int(QAccessible::Button) << "Stop";
    QTest::newRow("Preview") << kIdPreview << int(QAccessible::Button) << "Preview";
    QTest::newRow("Close") << kIdCancel << int(QAccessible::Button) << "Close";
    QTest::newRow("Overwrite") << kIdOverwrite << int(QAccessible::RadioButton) << "Overwrite";
    QTest::newRow("Auto-Rename") << kIdAutoRename << int(QAccessible::RadioButton) << "Auto-Rename";
    QTest::newRow("Skip Identical") << kIdSkipIdentical << int(QAccessible::RadioButton) << "Skip Identical";
    // The box's own text has an ampersand before "taken" for its mnemonic; the accessible name is
    // expected without it.
    QTest::newRow("date taken") << kIdDateTaken << int(QAccessible::CheckBox) << "Use the date taken (photos, videos)";
    // On Linux Qt names a drop-down by its current row and labels it by its label (below).
    QTest::newRow("layouts: the current one") << kIdLayout << int(QAccessible::ComboBox) << "YYYY-MM-DD";
    QTest::newRow("photos and videos only") << kIdMediaOnly << int(QAccessible::CheckBox) << "Photos and videos only";
}

// Walks from the dialog's accessible object to the control and compares role and name with the
// row. The branches below add what holds only for some ids: a label relation, the unchanged button
// text, or an enclosing group.
void CDialogReachTest::EveryControlHasANameAndItsRole() {
    QFETCH(int, id);
    QWidget* pControl = m_pDlg->Control<QWidget>(id);
    QAccessibleInterface* pDialog = QAccessible::queryAccessibleInterface(m_pDlg.get());
    QAccessibleInterface* pReached = Reached(pDialog, pControl);
    QVERIFY(pReached != nullptr);
    QTEST(int(pReached->role()), "role");
    QTEST(pReached->text(QAccessible::Name), "name");

    // These three must also lead back to a QLabel whose buddy is the control. The pattern below
    // matches a lone ampersand only: it finds one in "&Date", but none in "Drag && Drop", where
    // each ampersand has the other as its neighbour. So it is true for a mnemonic and false for an
    // ampersand meant to be shown.
    if (id == kIdInput || id == kIdOutput || id == kIdLayout) {
        // Labelled by the label above it, too.
        const auto relations = pReached->relations(QAccessible::Label);
        QCOMPARE(relations.size(), 1);
        const auto* pLabel = qobject_cast<const QLabel*>(relations.front().first->object());
        QVERIFY(pLabel != nullptr && pLabel->buddy() == pControl);
        // No mnemonic shown for the fields; the layouts' label has Alt+D.
        QCOMPARE(pLabel->text().contains(QRegularExpression("(^|[^&])&([^&]|$)")), id == kIdLayout);
    }
    // Both buttons show the same word, so a listener can tell them apart only by the names the
    // table asks for, one for the input and one for the output.
    if (id == kIdBrowseInput || id == kIdBrowseOutput) {
        QCOMPARE(m_pDlg->Control<QPushButton>(id)->text(), QString("Folder"));  // the visible text stays
    }
    if (pReached->role() == QAccessible::RadioButton) {
        // In a group named after what the choices decide.
        QAccessibleInterface* pGroup = pReached->parent();
        // The group is an accessible object of its own between the radio button and the dialog, so
        // a screen reader can announce the question before the choices.
        QCOMPARE(pGroup->role(), QAccessible::Grouping);
        QCOMPARE(pGroup->text(QAccessible::Name), QString(kChoicesGroupName));
        QCOMPARE(pGroup->parent()->object(), m_pDlg.get());
    }
}

void CDialogReachTest::TheBarsTextIsExposed() {
    for (int i = 0; i < 6; ++i) {
        m_pTree->MakeFile("in/f" + std::to_string(i), "x", kMay1);
    }
    QTest::keyClicks(Field(kIdInput), TreePath("in"));
    QTest::keyClicks(Field(kIdOutput), TreePath("out"));
    // The whole run takes place inside this click, so the bar already shows its final state on the
    // next line.
    Click(*m_pDlg, kIdOk);
    QAccessibleInterface* pBar = QAccessible::queryAccessibleInterface(m_pDlg->Control<QProgressBar>(kIdProgress));
    QCOMPARE(pBar->text(QAccessible::Name), QString("Progress"));
    // The name stays fixed and the changing count goes into the description, so the bar keeps one
    // identity while its text moves on.
    QCOMPARE(pBar->text(QAccessible::Description), QString("6 of 6 files"));
}

// The mnemonics of the three radio buttons (O, R, I), the date-taken box (T), the layouts' label
// (D) and the photos-only box (P).
void CDialogReachTest::TabOrderStaysAfterAMnemonic_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Alt+O") << int(Qt::Key_O);
    QTest::newRow("Alt+R") << int(Qt::Key_R);
    QTest::newRow("Alt+I") << int(Qt::Key_I);
    QTest::newRow("Alt+T") << int(Qt::Key_T);
    QTest::newRow("Alt+D") << int(Qt::Key_D);
    QTest::newRow("Alt+P") << int(Qt::Key_P);
}

// Presses one mnemonic, then walks the whole Tab ring from a known place. A mnemonic that changed
// the order of the stops would show up as a wrong focus widget somewhere on the way.
void CDialogReachTest::TabOrderStaysAfterAMnemonic() {
    QFETCH(int, key);
    if (key == Qt::Key_T && !DateTakenAvailable()) {
        QSKIP("this build reads no photo or video metadata: no check box");
    }
    QTest::keyClick(m_pDlg.get(), Qt::Key(key), Qt::AltModifier);
    // From Stop, Tab walks the template's stops whatever was pressed before.
    m_pDlg->Control<QWidget>(kIdStop)->setFocus();
    for (const int nId : {kIdPreview, kIdOk, kIdCancel, kIdBrowseInput, kIdInput, kIdOutput, kIdBrowseOutput, kIdLayout,
                          kIdMediaOnly, kIdDateTaken, kIdLog, kIdStatus, kIdStop, kIdPreview}) {
        if (nId == kIdDateTaken && !DateTakenAvailable()) {
            continue;
        }
        // The key goes to whichever widget has the focus now, so each step starts where the last
        // one ended. With the date-taken box there are 14 presses over 13 stops: the list ends
        // with Stop and Preview again to prove that the ring closes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_pDlg->Control<QWidget>(nId));
    }
    for (const int nId : {kIdStop, kIdStatus}) {  // back from Preview
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), m_pDlg->Control<QWidget>(nId));
    }
}

// Looks at the controls twice: at a poll point in the middle of a run, when what the run reads
// must be locked, and after it, when all of these must be usable again.
void CDialogReachTest::ARunDisablesWhatItReads() {
    for (int i = 0; i < 6; ++i) {
        m_pTree->MakeFile("in/f" + std::to_string(i), "x", kMay1);
    }
    QTest::keyClicks(Field(kIdInput), TreePath("in"));
    QTest::keyClicks(Field(kIdOutput), TreePath("out"));
    const int kRead[] = {kIdOk,         kIdBrowseInput,   kIdBrowseOutput, kIdInput,  kIdOutput,   kIdOverwrite,
                         kIdAutoRename, kIdSkipIdentical, kIdDateTaken,    kIdLayout, kIdMediaOnly};
    QStringList onDuringRun;
    // Starts as false so that the test fails if the queued function does not run; the empty list
    // above would pass in that case.
    bool bStopAndCloseOn = false;
    WhenEventsFlow([&] {  // the run's first poll point
        // The ids are collected here and compared after the run, because a failed QCOMPARE would
        // return only from this lambda. The list also names every control that was left on.
        for (const int nId : kRead) {
            if (m_pDlg->Control<QWidget>(nId)->isEnabled()) {
                onDuringRun << QString::number(nId);
            }
        }
        bStopAndCloseOn =
            m_pDlg->Control<QWidget>(kIdStop)->isEnabled() && m_pDlg->Control<QWidget>(kIdCancel)->isEnabled();
    });
    Click(*m_pDlg, kIdOk);
    QCOMPARE(onDuringRun, QStringList());
    QVERIFY(bStopAndCloseOn);
    for (const int nId : kRead) {
        QVERIFY(m_pDlg->Control<QWidget>(nId)->isEnabled());
    }
}

void CDialogReachTest::ADropOnTheOutputFieldSetsOnlyIt_data() {
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("output");
    QTest::newRow("a folder") << "out"
                              << "out";
    QTest::newRow("a file: its folder") << "out/a.jpg"
                                        << "out";
}

void CDialogReachTest::ADropOnTheOutputFieldSetsOnlyIt() {
    QFETCH(QString, dropped);
    // Made for both rows, so that "out" exists as a folder whether the row drops the folder or the
    // file in it.
    m_pTree->MakeFile("out/a.jpg", "x", kMay1);
    QTest::keyClicks(Field(kIdInput), "/typed/input");
    QLineEdit* pOutput = Field(kIdOutput);
    DropAt(*m_pDlg, m_pTree->Path(dropped.toStdString()), pOutput->geometry().center());
    // The typed input must survive the drop: the output field takes the folder for itself alone.
    QCOMPARE(Field(kIdInput)->text(), QString("/typed/input"));
    QFETCH(QString, output);
    QCOMPARE(pOutput->text(), TreePath(output.toStdString()));

    // Anywhere else a folder still sets both.
    DropAt(*m_pDlg, m_pTree->Path("out"), m_pDlg->Control<QWidget>(kIdLog)->geometry().center());
    // Only the input is compared, since the output field already held this folder from the first
    // drop.
    QCOMPARE(Field(kIdInput)->text(), TreePath("out"));
}

// A dropped file stands for its folder: the input becomes "card/DCIM", the typed output stays, and
// the run copies b.jpg as well, which was not dropped. Hence the count of 2.
void CDialogReachTest::ADroppedFileSortsItsFolder() {
    m_pTree->MakeFile("card/DCIM/a.jpg", "a", kMay1);
    m_pTree->MakeFile("card/DCIM/b.jpg", "b", kMay1);
    QTest::keyClicks(Field(kIdOutput), TreePath("sorted"));
    DropAt(*m_pDlg, m_pTree->Path("card/DCIM/a.jpg"), m_pDlg->rect().center());
    QCOMPARE(Field(kIdInput)->text(), TreePath("card/DCIM"));
    QCOMPARE(Field(kIdOutput)->text(), TreePath("sorted"));
    Click(*m_pDlg, kIdOk);
    QCOMPARE(ShownLog(*m_pDlg).last(), QString("Files copied: 2"));
    QCOMPARE(ReadFile(m_pTree->Path("sorted/2023-05-01/b.jpg")), std::string("b"));
}

void CDialogReachTest::AnEmptyFieldSaysWhatToDo_data() {
    QTest::addColumn<QString>("input");  // relative to the tree; "" left empty
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("log");  // the start of the log's one line
    QTest::addColumn<QString>("status");

    QTest::newRow("no input") << ""
                              << "out"
                              << "Folder does not exist"
                              << "Name an input folder (type it, choose it with Folder, or drop it here)";
    // With both fields empty the input is asked for first, so this row expects the same texts as
    // the one above.
    QTest::newRow("neither") << ""
                             << ""
                             << "Folder does not exist"
                             << "Name an input folder (type it, choose it with Folder, or drop it here)";
    QTest::newRow("no output") << "in"
                               << ""
                               << "Cannot use the output folder ''"
                               << "Name an output folder";
}

void CDialogReachTest::AnEmptyFieldSaysWhatToDo() {
    m_pTree->MakeFile("in/a.jpg", "a", kMay1);
    QFETCH(QString, input);
    QFETCH(QString, output);
    // The empty case is kept apart because TreePath("") would give the tree's own path, not an
    // empty text.
    QTest::keyClicks(Field(kIdInput), input.isEmpty() ? QString() : TreePath(input.toStdString()));
    QTest::keyClicks(Field(kIdOutput), output.isEmpty() ? QString() : TreePath(output.toStdString()));
    Click(*m_pDlg, kIdOk);
    QFETCH(QString, log);
    QCOMPARE(ShownLog(*m_pDlg).size(), 1);
    // Compared by its start, as the line may go on after the text in the table; the message shows
    // the whole line on failure.
    QVERIFY2(ShownLog(*m_pDlg).front().startsWith(log), qPrintable(ShownLog(*m_pDlg).front()));
    QTEST(Field(kIdStatus)->text(), "status");
}

void CDialogReachTest::AQuotedPathNamesTheFolderInside() {
    // As Explorer's "Copy as path" or a shell line hands it over.
    m_pTree->MakeFile("my photos/a.jpg", "a", kMay1);
    const QString strInput = "\"" + TreePath("my photos") + "\"";
    QTest::keyClicks(Field(kIdInput), strInput);
    QTest::keyClicks(Field(kIdOutput), "\"" + TreePath("out") + "\"");
    QUrl urlStart;
    // Records where the chooser would open and then returns an empty URL, which counts as a
    // cancel. The quoted text therefore stays in the field and the run below has to strip the
    // quotes itself.
    CKelvaroDlg::s_chooseFolder = [&](QWidget*, const QString&, const QUrl& url) {
        urlStart = url;
        return QUrl();
    };
    Click(*m_pDlg, kIdBrowseInput);
    QCOMPARE(urlStart, QUrl::fromLocalFile(TreePath("my photos")));
    Click(*m_pDlg, kIdOk);
    QCOMPARE(ShownLog(*m_pDlg).last(), QString("Files copied: 1"));
    QCOMPARE(ReadFile(m_pTree->Path("out/2023-05-01/a.jpg")), std::string("a"));
    QCOMPARE(Field(kIdInput)->text(), strInput);  // the field shows what was typed
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Fixes the logical resolution, so font sizes in pixels, and the layout measured from them, do
    // not vary with the screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // Declared after the application object and so destroyed before it, as widgets must not
    // outlive QApplication.
    CDialogReachTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "DialogReachTest.moc"
