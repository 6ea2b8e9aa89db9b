// The main dialog through its real widgets, offscreen.

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <memory>

#include "datetaken/DateTakenReader.h"
#include "datetaken/MetadataReader.h"
#include "support/ScriptedHost.h"
#include "support/TempTree.h"
#ifdef KELVARO_MEDIA_FIXTURES
#include "support/MediaFixtures.h"
#endif
#include "ui/KelvaroDlg.h"
#include "ui/LogDelegate.h"
#include "ui/UiTest.h"

using namespace kelvaro;
using namespace kelvaro::test;

namespace {

// The last-write time of most of the files made here, and the reason why so many checks expect
// "2023-05-01"; tests that need a second day pass their own.
const std::int64_t kMay1 = UtcTime(2023, 5, 1);

// Builds the URL from the path's raw bytes. A name that is not valid UTF-8, such as "out\xffput",
// becomes "out%FFput" and can be turned back exactly, which a detour through QString could not do.
QUrl FileUrl(const std::string& strPath) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(strPath).toPercentEncoding("/"));
}

// Drops the URLs on the dialog as a file manager would; returns whether the drag was accepted.
bool Drop(CKelvaroDlg& dlg, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint pos(dlg.width() / 2, dlg.height() / 2);
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &enter);
    // As in a real drag, a refused enter event means that no drop follows. A running dialog
    // refuses, and the Stop test reads that from this result.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &drop);
    return drop.isAccepted();
}

}  // namespace

// Most tests follow one pattern: make source files, fill the fields or the run state, queue a
// function for the run's poll points, click Process, and compare log, files and controls after the
// click has returned. Functions queued with WhenEventsFlow run inside that click, whenever the run
// lets events through.
class CKelvaroDlgTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void StartState();
    void TabOrderIsTemplateOrder();
    void ResizingGivesTheLogTheRoom();
    void FitsASmallScreen();
    void DataExchange_data();
    void DataExchange();
    void FolderChoiceNeverUndoesAChoice();
    void ChooserStartsAtTheFieldsFolder_data();
    void ChooserStartsAtTheFieldsFolder();
    void ChosenFolderKeepsItsBytes();
    void HomeInATypedPath_data();
    void HomeInATypedPath();
    void CollisionIndex_data();
    void CollisionIndex();
    void Drops_data();
    void Drops();
    void DroppedFolderKeepsItsBytes();
    void RunShowsLogLines();
    void LongLinesCanBeReadAndCopied();
    void RunShowsItsProgressAsItGoes();
    void CollisionChoiceReachesTheRun_data();
    void CollisionChoiceReachesTheRun();
    void DateTakenCheckBox();
    void DateTakenReachesTheRun();
    void LayoutAndPhotosOnlyReachTheRun_data();
    void LayoutAndPhotosOnlyReachTheRun();
    void EnterInAFieldStartsARun();
    void StopTakesEffectAtTheNextPollPoint();
    void ProgressBarAndTitleFollowTheRun_data();
    void ProgressBarAndTitleFollowTheRun();
    void KeyboardWorksDuringARun();
    void CloseDuringARunStopsIt_data();
    void CloseDuringARunStopsIt();
    void StopActsWithinALargeFile_data();
    void StopActsWithinALargeFile();
    void BoxesAndMenusNeverHoldARun_data();
    void BoxesAndMenusNeverHoldARun();
    void PreviewShowsThePlanAndWritesNothing();
    void OpenOutputFolderFromTheMenu();
    void ARunEndingBehindOtherWindowsIsTold();

private:
    QLineEdit* Field(int nId) const { return m_pDlg->Control<QLineEdit>(nId); }
    QPushButton* Button(int nId) const { return m_pDlg->Control<QPushButton>(nId); }
    // For the three radio buttons only; the check boxes are read through their own type.
    bool Checked(int nId) const { return m_pDlg->Control<QRadioButton>(nId)->isChecked(); }

    CTimeZone m_utc{"UTC"};
    std::unique_ptr<CKelvaroDlg> m_pDlg;
    std::unique_ptr<CTempTree> m_pTree;
};

// Gives each row a new tree and a new, active dialog. With poll points tied to the walk and not to
// the clock, small files bring the first one after the fourth file and the next after the eighth;
// the expected counts of 4 and 8 rest on that.
void CKelvaroDlgTest::init() {
    m_pTree = std::make_unique<CTempTree>();
    m_pDlg = std::make_unique<CKelvaroDlg>();
    m_pDlg->RunState().m_nPumpMillis = test::kWalkPumpsOnly;  // the poll points the tests count, however slow
    m_pDlg->show();
    QApplication::setActiveWindow(m_pDlg.get());
    QVERIFY(QTest::qWaitForWindowActive(m_pDlg.get()));
}

// The three hooks are static and may still hold lambdas that refer to the finished test's locals,
// so they are cleared even when a check ended the test early. The dialog is destroyed before the
// tree its fields name.
void CKelvaroDlgTest::cleanup() {
    CKelvaroDlg::s_chooseFolder = nullptr;
    CKelvaroDlg::s_openFolder = nullptr;
    CKelvaroDlg::s_notify = nullptr;
    m_pDlg.reset();
    m_pTree.reset();
}

// The state a user meets: empty fields, an empty log, Auto-Rename chosen, and Process both the
// default button and the holder of the focus. Other tests build on the last two when they press
// Enter or Tab at once.
void CKelvaroDlgTest::StartState() {
    QCOMPARE(m_pDlg->windowTitle(), QString("Sort into DATE folders"));
    QCOMPARE(Field(kIdInput)->text(), QString());
    QCOMPARE(Field(kIdOutput)->text(), QString());
    QVERIFY(!Checked(kIdOverwrite));
    QVERIFY(Checked(kIdAutoRename));
    QCOMPARE(ShownLog(*m_pDlg), QStringList());
    QCOMPARE(Field(kIdStatus)->text(), QString());
    QVERIFY(Field(kIdStatus)->isReadOnly());
    QVERIFY(Button(kIdOk)->isDefault());
    QCOMPARE(QApplication::focusWidget(), Button(kIdOk));
    QVERIFY(!m_pDlg->windowIcon().isNull());
}

// Starts at Process, which has the focus when the dialog opens, and so needs no setFocus(). The
// list ends with Process to show that the chain closes.
void CKelvaroDlgTest::TabOrderIsTemplateOrder() {
    // The radio buttons are no tab stops; after Stop the chain starts again at Process. A
    // hidden date-taken check box is no stop either.
    for (const int nId : {kIdCancel, kIdBrowseInput, kIdInput, kIdOutput, kIdBrowseOutput, kIdLayout, kIdMediaOnly,
                          kIdDateTaken, kIdLog, kIdStatus, kIdStop, kIdPreview, kIdOk}) {
        if (nId == kIdDateTaken && !DateTakenAvailable()) {
            continue;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_pDlg->Control<QWidget>(nId));
    }
}

void CKelvaroDlgTest::ResizingGivesTheLogTheRoom() {
    // The template's units, measured here from the dialog's font.
    const QFontMetricsF metrics(m_pDlg->font());
    // A horizontal unit is a quarter of the average letter width, a vertical one an eighth of the
    // font's height. With letters 8 pixels wide and a font 16 high both units are 2 pixels, and
    // the template's 271 by 309 units make a dialog of 542 by 618.
    const double dUnitX = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52 / 4;
    const double dUnitY = QFontMetrics(m_pDlg->font()).height() / 8.0;
    QCOMPARE(m_pDlg->size(), QSize(qRound(271 * dUnitX), qRound(309 * dUnitY)));
    // QRect's two-point form counts the bottom right pixel as inside, hence the two "- 1". With
    // units of 2 pixels the log spans 14 to 527 across and 268 to 489 down, so it is 514 wide and
    // 222 high.
    QCOMPARE(m_pDlg->Control<QWidget>(kIdLog)->geometry(),
             QRect(QPoint(qRound(7 * dUnitX), qRound(134 * dUnitY)),
                   QPoint(qRound(264 * dUnitX) - 1, qRound(245 * dUnitY) - 1)));

    // The geometry at template size, the base for the comparisons after the dialog has grown.
    std::map<int, QRect> before;
    for (const int nId : {kIdOk, kIdCancel, kIdStop, kIdBrowseInput, kIdInput, kIdLog, kIdStatus, kIdOverwrite}) {
        before[nId] = m_pDlg->Control<QWidget>(nId)->geometry();
    }
    m_pDlg->resize(m_pDlg->size() + QSize(100, 60));
    // dx and dy shift the old rectangle, dcx and dcy move only its right and bottom edges. A
    // control that keeps its place and grows with the window has zeros first, one that follows an
    // edge has zeros last.
    const auto moved = [&](int nId, int dx, int dy, int dcx, int dcy) {
        return m_pDlg->Control<QWidget>(nId)->geometry() == before[nId].translated(dx, dy).adjusted(0, 0, dcx, dcy);
    };
    // The dialog grew by 100 by 60. The log takes both, the fields and the status line take the
    // width, what lies below the log goes down by 60, and what sits at the right edge goes right
    // by 100.
    QVERIFY(moved(kIdLog, 0, 0, 100, 60));
    QVERIFY(moved(kIdOk, 0, 60, 0, 0));
    QVERIFY(moved(kIdStop, 0, 60, 0, 0));
    QVERIFY(moved(kIdCancel, 100, 60, 0, 0));
    QVERIFY(moved(kIdBrowseInput, 100, 0, 0, 0));
    QVERIFY(moved(kIdInput, 0, 0, 100, 0));
    QVERIFY(moved(kIdStatus, 0, 60, 100, 0));
    QVERIFY(moved(kIdOverwrite, 0, 0, 0, 0));

    // Lower than the template only by the log's room; never narrower.
    m_pDlg->resize(m_pDlg->size() - QSize(300, 300));
    // The size asked for is 200 narrower and 240 lower than the template, so the minimum size
    // decides. The width stops at the template's. The log may shrink from 111 units to 24; with
    // units of 2 pixels the dialog can give up 174 pixels of height, less than the 240 asked for.
    QCOMPARE(m_pDlg->width(), m_pDlg->TemplateSize().width());
    QVERIFY(m_pDlg->height() < m_pDlg->TemplateSize().height());
    QCOMPARE(m_pDlg->Control<QWidget>(kIdLog)->height(), m_pDlg->Units().Y(24));
}

void CKelvaroDlgTest::FitsASmallScreen() {
    // Run on a small screen at 150 % by the kelvaro_dialog_small_screen test.
    CKelvaroDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The room without panels and docks, which is what a window can really use.
    const QSize sizeRoom = dlg.screen()->availableSize();
    // On a tall screen nothing has to shrink, and the checks on the log's height would fail for no
    // reason.
    if (dlg.TemplateSize().height() <= sizeRoom.height()) {
        QSKIP("The screen is tall enough for the whole template");
    }

    // The minimum matters as much as the present size: with a larger one the user could not make
    // the window fit.
    QVERIFY(dlg.minimumWidth() <= sizeRoom.width() && dlg.minimumHeight() <= sizeRoom.height());
    QVERIFY(dlg.width() <= sizeRoom.width() && dlg.height() <= sizeRoom.height());
    // The log list gave up the room; everything else keeps its size, in order, inside the window.
    const auto placed = [&](int nId) { return dlg.Control<QWidget>(nId)->geometry(); };
    // 245 and 134 are the log's bottom and top in template units, 267 and 253 those of the status
    // line. The first must have lost height, the second must have kept its own.
    QVERIFY(placed(kIdLog).height() < dlg.Units().Y(245) - dlg.Units().Y(134));
    QCOMPARE(placed(kIdStatus).height(), dlg.Units().Y(267) - dlg.Units().Y(253));
    QVERIFY(placed(kIdLog).bottom() < placed(kIdStatus).top());
    QVERIFY(placed(kIdStatus).bottom() < placed(kIdOk).top());
    for (const int nId : {kIdOk, kIdStop, kIdCancel, kIdStatus}) {
        QVERIFY(dlg.rect().contains(placed(nId)));
    }
}

// Each row types an input, may click Overwrite, opens one of the choosers and states all three
// results, so that a chooser which disturbs a control it should leave alone is caught.
void CKelvaroDlgTest::DataExchange_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("clickOverwrite");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("chosen");  // a folder made in the temporary tree; "" cancels
    QTest::addColumn<QString>("input");   // "%1" stands for the chosen folder's path
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("overwrite");

    QTest::newRow("input chooser fills both fields") << "" << false << kIdBrowseInput << "photos"
                                                     << "%1"
                                                     << "%1" << false;
    QTest::newRow("output chooser keeps the typed input") << "/typed" << false << kIdBrowseOutput << "out"
                                                          << "/typed"
                                                          << "%1" << false;
    QTest::newRow("chooser keeps the collision choice") << "" << true << kIdBrowseOutput << "out"
                                                        << ""
                                                        << "%1" << true;
    // Overwrite is clicked here as well, so the row shows that a cancel touches neither the fields
    // nor the choice.
    QTest::newRow("cancelled chooser changes nothing") << "/typed" << true << kIdBrowseInput << ""
                                                       << "/typed"
                                                       << "" << true;
    QTest::newRow("non-ASCII folder") << "" << false << kIdBrowseInput << "Fotos/Été"
                                      << "%1"
                                      << "%1" << false;
}

void CKelvaroDlgTest::DataExchange() {
    QFETCH(QString, typed);
    QFETCH(bool, clickOverwrite);
    QFETCH(int, button);
    QFETCH(QString, chosen);
    // An empty name makes no folder; the hook below then returns an empty URL, as a cancelled
    // chooser does.
    const QString strChosen =
        chosen.isEmpty() ? QString() : QString::fromStdString(m_pTree->MakeFolder(chosen.toStdString()));
    QString strCaption;
    CKelvaroDlg::s_chooseFolder = [&](QWidget*, const QString& strAsked, const QUrl&) {
        strCaption = strAsked;
        return strChosen.isEmpty() ? QUrl() : QUrl::fromLocalFile(strChosen);
    };

    QTest::keyClicks(Field(kIdInput), typed);
    if (clickOverwrite) {
        QTest::mouseClick(m_pDlg->Control<QRadioButton>(kIdOverwrite), Qt::LeftButton);
    }
    Click(*m_pDlg, button);

    // Set only by the hook, so this proves that the chooser was opened. The cancelled row would
    // otherwise pass with a dead button.
    QVERIFY(!strCaption.isEmpty());
    QFETCH(QString, input);
    QFETCH(QString, output);
    // arg() is called only where there is a place marker, as QString warns about a text without
    // one.
    QCOMPARE(Field(kIdInput)->text(), input.contains("%1") ? input.arg(strChosen) : input);
    QCOMPARE(Field(kIdOutput)->text(), output.contains("%1") ? output.arg(strChosen) : output);
    QTEST(Checked(kIdOverwrite), "overwrite");
    // Nothing reaches the run state before a run.
    QCOMPARE(m_pDlg->RunState().m_strInput, std::string());
    QCOMPARE(m_pDlg->RunState().m_strOutput, std::string());
}

// The chooser opens at the folder in its own field when there is one, and at home for an empty
// field, a missing folder or a file.
void CKelvaroDlgTest::ChooserStartsAtTheFieldsFolder_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("input");  // typed; "@" stands for the temporary tree
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("start");  // where the chooser opens; "@" as above

    QTest::newRow("empty field: home") << kIdBrowseInput << ""
                                       << "@/out"
                                       << "@/home";
    QTest::newRow("the input field's folder") << kIdBrowseInput << "@/in"
                                              << "@/out"
                                              << "@/in";
    QTest::newRow("the output field's folder") << kIdBrowseOutput << "@/in"
                                               << "@/out"
                                               << "@/out";
    QTest::newRow("a missing folder: home") << kIdBrowseOutput << "@/in"
                                            << "@/missing"
                                            << "@/home";
    QTest::newRow("a file: home") << kIdBrowseInput << "@/in/a.jpg"
                                  << ""
                                  << "@/home";
    QTest::newRow("under home") << kIdBrowseInput << "~/Pictures"
                                << ""
                                << "@/home/Pictures";
}

void CKelvaroDlgTest::ChooserStartsAtTheFieldsFolder() {
    QFETCH(int, button);
    // Path("") ends with a slash. Cutting it off lets "@/in" become one clean path and not one
    // with a double slash.
    const QString strTree = QString::fromStdString(m_pTree->Path("")).chopped(1);
    m_pTree->MakeFile("in/a.jpg", "jpeg", kMay1);
    m_pTree->MakeFolder("out");
    m_pTree->MakeFolder("home/Pictures");
    const QByteArray homeBefore = qgetenv("HOME");
    // Home is moved into the tree, so the expected start folder is known and the real home of
    // whoever runs the tests plays no part.
    qputenv("HOME", QFile::encodeName(strTree + "/home"));
    const auto inTree = [&](QString strText) { return strText.replace("@", strTree); };
    QFETCH(QString, input);
    QFETCH(QString, output);
    QTest::keyClicks(Field(kIdInput), inTree(input));
    QTest::keyClicks(Field(kIdOutput), inTree(output));

    QUrl urlStart;
    // Notes the start folder and cancels, so the click leaves both fields as they were typed.
    CKelvaroDlg::s_chooseFolder = [&](QWidget*, const QString&, const QUrl& url) {
        urlStart = url;
        return QUrl();
    };
    Click(*m_pDlg, button);
    // Put back before the first comparison: a failed one returns at once, and the tests after it
    // would run with a home that has been deleted.
    qputenv("HOME", homeBefore);

    QFETCH(QString, start);
    QCOMPARE(urlStart, QUrl::fromLocalFile(QDir::cleanPath(inTree(start))));
}

// A folder name that is not valid UTF-8 cannot be held by the field's text alone. The first half
// shows that the run still gets the exact bytes when the chooser returns them, the second that a
// name already damaged is refused and not used.
void CKelvaroDlgTest::ChosenFolderKeepsItsBytes() {
    // Not UTF-8: a chooser that hands back the name's bytes gets exactly that folder.
    const std::string strFolder = m_pTree->MakeFolder(
        "out\xff"
        "put");
    m_pTree->MakeFile("in/a.jpg", "jpeg", kMay1);
    QTest::keyClicks(Field(kIdInput), QString::fromStdString(m_pTree->Path("in")));
    CKelvaroDlg::s_chooseFolder = [&](QWidget*, const QString&, const QUrl&) { return FileUrl(strFolder); };
    Click(*m_pDlg, kIdBrowseOutput);
    Click(*m_pDlg, kIdOk);
    // The run state holds the path as bytes, so this compares the real name, not the form the
    // field shows.
    QCOMPARE(m_pDlg->RunState().m_strOutput, strFolder);
    QCOMPARE(ReadFile(strFolder + "/2023-05-01/a.jpg"), std::string("jpeg"));

    // One that could only hand back a string names another folder: nothing is taken, and the
    // status line says why.
    const QString strTyped = Field(kIdOutput)->text();
    CKelvaroDlg::s_chooseFolder = [&](QWidget*, const QString&, const QUrl&) {
        // decodeName() has already put a replacement character in place of the byte 0xFF, so this
        // URL names a folder that does not exist.
        return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(strFolder)));
    };
    Click(*m_pDlg, kIdBrowseInput);
    // Both fields are checked because the input chooser can fill both.
    QCOMPARE(Field(kIdOutput)->text(), strTyped);
    QCOMPARE(Field(kIdInput)->text(), QString::fromStdString(m_pTree->Path("in")));
    QVERIFY2(Field(kIdStatus)->text().contains("cannot be found"), qPrintable(Field(kIdStatus)->text()));
    QVERIFY(Field(kIdStatus)->text().contains("out" + QString(QChar::ReplacementCharacter) + "put"));
}

void CKelvaroDlgTest::HomeInATypedPath_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("status");  // "@" stands for the home folder

    QTest::newRow("~/ in both fields") << "~/in"
                                       << "~/out" << QStringList{"Done!", "Files copied: 1"} << "";
    // The input is the home folder itself and the output lies below it, so this also covers a run
    // whose output is inside its input.
    QTest::newRow("~ alone") << "~"
                             << "~/sorted" << QStringList{"Done!", "Files copied: 1"} << "";
    // The log line stays general while the status line names the folder with "~" already replaced,
    // so the user sees which path was tried.
    QTest::newRow("a missing folder is named")
        << "~/nope"
        << "~/out" << QStringList{"Folder does not exist"} << "Folder does not exist: '@/nope'";
}

void CKelvaroDlgTest::HomeInATypedPath() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    const std::string strHome = m_pTree->MakeFolder("home");
    m_pTree->MakeFile("home/in/a.jpg", "jpeg", kMay1);
    const QByteArray homeBefore = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(strHome));
    QTest::keyClicks(Field(kIdInput), input);
    QTest::keyClicks(Field(kIdOutput), output);
    Click(*m_pDlg, kIdOk);
    // Restored as soon as the run is over, so that a failed check below cannot leave the changed
    // home to later tests.
    qputenv("HOME", homeBefore);

    QFETCH(QStringList, log);
    for (const QString& strLine : log) {
        // Looks for the line anywhere in the log, since the rows list only some of the lines; the
        // message shows the whole log.
        QVERIFY2(ShownLog(*m_pDlg).contains(strLine), qPrintable(ShownLog(*m_pDlg).join(" | ")));
    }
    QFETCH(QString, status);
    QCOMPARE(Field(kIdStatus)->text(), status.replace("@", QString::fromStdString(strHome)));
    // The fields show what was typed, before and after the run.
    QCOMPARE(Field(kIdInput)->text(), input);
    QCOMPARE(Field(kIdOutput)->text(), output);
}

void CKelvaroDlgTest::FolderChoiceNeverUndoesAChoice() {
    // After a run with "Overwrite", the user picks "Auto-Rename" and then the output folder:
    // the next run must number the taken name, not copy over it.
    m_pTree->MakeFile("in/IMG_0001.JPG", "new", kMay1);
    m_pTree->MakeFile("out/2023-05-01/IMG_0001.JPG", "old", kMay1);
    // A folder that does not exist: this first run stores Overwrite in the run state but ends
    // without copying. That sets the trap, for a folder choice that wrote the old state back to
    // the controls would bring Overwrite back.
    QTest::keyClicks(Field(kIdInput), QString::fromStdString(m_pTree->Path("elsewhere")));
    QTest::mouseClick(m_pDlg->Control<QRadioButton>(kIdOverwrite), Qt::LeftButton);
    Click(*m_pDlg, kIdOk);
    QCOMPARE(ShownLog(*m_pDlg), QStringList{"Folder does not exist"});

    QTest::mouseClick(m_pDlg->Control<QRadioButton>(kIdAutoRename), Qt::LeftButton);
    Field(kIdInput)->clear();
    QTest::keyClicks(Field(kIdInput), QString::fromStdString(m_pTree->Path("in")));
    CKelvaroDlg::s_chooseFolder = [&](QWidget*, const QString&, const QUrl&) { return FileUrl(m_pTree->Path("out")); };
    Click(*m_pDlg, kIdBrowseOutput);
    // Checked before the run as well, so a failure shows whether the choice was lost in the
    // chooser or later.
    QVERIFY(Checked(kIdAutoRename));
    QCOMPARE(Field(kIdInput)->text(), QString::fromStdString(m_pTree->Path("in")));
    Click(*m_pDlg, kIdOk);

    // The old file must be untouched and the new one numbered beside it. With Overwrite back in
    // force the first would read "new" and the second would be missing.
    QCOMPARE(ReadFile(m_pTree->Path("out/2023-05-01/IMG_0001.JPG")), std::string("old"));
    QCOMPARE(ReadFile(m_pTree->Path("out/2023-05-01/IMG_0001_0001.JPG")), std::string("new"));
}

// The valid indexes are 0 to 2. Any other value leaves all three buttons off, and no button on
// reads back as -1; that is why a stored 3 does not come back as 3.
void CKelvaroDlgTest::CollisionIndex_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("autoRename");
    QTest::addColumn<bool>("skipIdentical");
    QTest::addColumn<int>("readBack");

    QTest::newRow("0 is Overwrite") << 0 << true << false << false << 0;
    QTest::newRow("1 is Auto-Rename") << 1 << false << true << false << 1;
    QTest::newRow("2 is Skip Identical") << 2 << false << false << true << 2;
    QTest::newRow("-1 checks none") << -1 << false << false << false << -1;
    QTest::newRow("out of range checks none") << 3 << false << false << false << -1;
}

void CKelvaroDlgTest::CollisionIndex() {
    QFETCH(int, stored);
    m_pDlg->RunState().m_nCollision = stored;
    // false copies the run state to the controls, true copies the controls to the run state.
    m_pDlg->UpdateData(false);
    QTEST(Checked(kIdOverwrite), "overwrite");
    QTEST(Checked(kIdAutoRename), "autoRename");
    QTEST(Checked(kIdSkipIdentical), "skipIdentical");
    // A value that no row expects, so the result can only come from the buttons and not from what
    // was stored before.
    m_pDlg->RunState().m_nCollision = 99;
    m_pDlg->UpdateData(true);
    QTEST(static_cast<int>(m_pDlg->RunState().m_nCollision), "readBack");
}

void CKelvaroDlgTest::Drops_data() {
    QTest::addColumn<QStringList>("dropped");  // relative to the temporary tree; "http:" as it stands
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");

    QTest::newRow("folder sets both fields") << QStringList{"A"} << "A"
                                             << "A";
    // A file names only an input. The typed output therefore stays, which the "=" marks as a text
    // to compare literally.
    QTest::newRow("file sets its folder as input") << QStringList{"A/IMG_0001.JPG"} << "A"
                                                   << "=/typed";
    QTest::newRow("first of three folders") << QStringList{"A", "B", "C"} << "A"
                                            << "A";
    // The web address comes first and is passed over, so the first item that is a local path
    // decides, not the first in the list.
    QTest::newRow("first local item") << QStringList{"http://example.invalid/x", "B"} << "B"
                                      << "B";
}

void CKelvaroDlgTest::Drops() {
    QFETCH(QStringList, dropped);
    m_pTree->MakeFile("A/IMG_0001.JPG", "jpeg", kMay1);
    m_pTree->MakeFolder("B");
    m_pTree->MakeFolder("C");
    // What the user typed and clicked before the drop; a drop changes only the fields it names.
    QTest::keyClicks(Field(kIdOutput), "/typed");
    QTest::mouseClick(m_pDlg->Control<QRadioButton>(kIdOverwrite), Qt::LeftButton);

    QList<QUrl> urls;
    for (const QString& strItem : dropped) {
        // Paths in the tree go through FileUrl() to keep their bytes; a web address is used as it
        // stands.
        urls << (strItem.startsWith("http:") ? QUrl(strItem) : FileUrl(m_pTree->Path(strItem.toStdString())));
    }
    QVERIFY(Drop(*m_pDlg, urls));

    // "=" marks a text expected as it stands, anything else a path in the tree.
    const auto expected = [&](const QString& strText) {
        return strText.startsWith('=') ? strText.mid(1) : QString::fromStdString(m_pTree->Path(strText.toStdString()));
    };
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(Field(kIdInput)->text(), expected(input));
    QCOMPARE(Field(kIdOutput)->text(), expected(output));
    QVERIFY(Checked(kIdOverwrite));
}

void CKelvaroDlgTest::DroppedFolderKeepsItsBytes() {
    // Not UTF-8: shown with a replacement character, but the run must get the real name.
    const std::string strFolder = m_pTree->MakeFolder(
        "ph\xff"
        "oto");
    m_pTree->MakeFile(
        "ph\xff"
        "oto/a.jpg",
        "jpeg", kMay1);
    // A folder dropped in the middle of the dialog sets both fields, so this run reads from and
    // writes to the same folder.
    QVERIFY(Drop(*m_pDlg, {FileUrl(strFolder)}));
    Click(*m_pDlg, kIdOk);
    // What the run got, byte for byte. Taken from the field's text, the name would have a
    // replacement character where 0xFF belongs and no folder would be found.
    QCOMPARE(m_pDlg->RunState().m_strInput, strFolder);
    // The output is the input folder: the run meets its own copy again, already in place.
    QVERIFY(ShownLog(*m_pDlg).contains("Files copied: 1"));
    QCOMPARE(ReadFile(strFolder + "/2023-05-01/a.jpg"), std::string("jpeg"));
}

void CKelvaroDlgTest::RunShowsLogLines() {
    // Ten files are chosen so that the last poll point, after the eighth, does not fall on the end
    // of the run.
    for (int i = 1; i <= 10; ++i) {
        m_pTree->MakeFile("in/file" + std::to_string(i) + ".jpg", "x", kMay1);
    }
    QTest::keyClicks(Field(kIdInput), QString::fromStdString(m_pTree->Path("in")));
    QTest::keyClicks(Field(kIdOutput), QString::fromStdString(m_pTree->Path("out")));
    Click(*m_pDlg, kIdOk);

    // The folder's line is renewed in steps of four files, so it last shows 8; the two files after
    // that appear only in the total of 10.
    QCOMPARE(ShownLog(*m_pDlg), (QStringList{"2023-05-01 (8)", "Done!", "Files copied: 10"}));
    QVERIFY(Field(kIdStatus)->text().startsWith("file"));
    // The last of the three lines is the current one, so the result is in view without scrolling.
    QCOMPARE(m_pDlg->Control<QListView>(kIdLog)->currentIndex().row(), 2);
    // Ten sources and ten copies: nothing was moved, and no temporary file is left.
    QCOMPARE(m_pTree->Files().size(), 20u);
    QVERIFY(Button(kIdOk)->isEnabled());
    QCOMPARE(QApplication::focusWidget(), Button(kIdOk));
}

// Checks the three ways to a line that is too wide for the list: shortened in place, whole in the
// tooltip, and whole on the clipboard.
void CKelvaroDlgTest::LongLinesCanBeReadAndCopied() {
    auto* pList = m_pDlg->Control<QListView>(kIdLog);
    const QString strLine =
        "Cannot copy '/home/someone/Pictures/Holiday 2023/Camera roll/day two/IMG_0003.JPG' to "
        "'/media/backup/Sorted/2023-05-01/IMG_0003.JPG': Permission denied";
    m_pDlg->Log().Append(strLine.toStdString());
    m_pDlg->Log().Append("Files failed: 1");
    m_pDlg->Log().ShowLast();
    // Lets the list lay out the new rows first, as the checks below measure their rectangles.
    QCoreApplication::processEvents();

    // No horizontal scroll bar to hide the line's end; the paths give up their middles, the
    // reason and the file names stay.
    const QModelIndex first = pList->model()->index(0, 0);
    QCOMPARE(pList->horizontalScrollBar()->maximum(), 0);
    QVERIFY(pList->visualRect(first).right() < pList->viewport()->width());
    // Built by hand as the view builds it for painting. The delegate shortens the text to the font
    // and rectangle given here, so both must be those of the real row.
    QStyleOptionViewItem option;
    option.initFrom(pList->viewport());
    option.widget = pList;
    option.rect = pList->visualRect(first);
    auto* pDelegate = qobject_cast<CLogDelegate*>(pList->itemDelegateForIndex(first));
    QVERIFY(pDelegate != nullptr);
    const QString strShown = pDelegate->ShownText(option, first);
    QVERIFY2(strShown.endsWith("IMG_0003.JPG': Permission denied") && strShown.contains(QChar(0x2026)),
             qPrintable(strShown));
    // The closing quote is part of the search text, so both paths must have kept their file names
    // to the very end, with the gap somewhere before.
    QCOMPARE(strShown.count("IMG_0003.JPG'"), 2);
    // The shortened text has to fit within the row, or the reason at its end would be cut off
    // after all.
    QVERIFY(option.fontMetrics.horizontalAdvance(strShown) < option.rect.width());
    QCOMPARE(first.data(Qt::ToolTipRole).toString(), strLine);

    // Ctrl+C copies the selected lines whole; the context menu's "Copy Log" the whole log.
    pList->setFocus();
    pList->selectAll();
    QTest::keyClick(pList, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), strLine + "\nFiles failed: 1");

    // Added after the selection was copied, so the whole log now has a line more than the first
    // copy had, and the two commands can be told apart.
    m_pDlg->Log().Append("Files copied: 0");
    // Emptied so that the text from Ctrl+C cannot satisfy the next check.
    QGuiApplication::clipboard()->clear();
    WhenEventsFlow([] {
        if (QWidget* pMenu = QApplication::activePopupWidget()) {
            QTest::keyClick(pMenu, Qt::Key_L);  // the item's mnemonic
            // Closes whatever popup is still open after the choice, so that it does not hold the
            // keyboard in the tests that follow.
            WhenEventsFlow([] {
                if (QWidget* pLeft = QApplication::activePopupWidget()) {
                    pLeft->close();
                }
            });
        }
    });
    const QPoint pos = pList->visualRect(first).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, pList->viewport()->mapToGlobal(pos));
    // Goes to the viewport, the widget that gets mouse events in a scroll area; the position is in
    // its coordinates.
    QApplication::sendEvent(pList->viewport(), &event);
    // The menu opens without a loop of its own: its item is chosen once events flow.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), strLine + "\nFiles failed: 1\nFiles copied: 0");
}

void CKelvaroDlgTest::RunShowsItsProgressAsItGoes() {
    for (int i = 1; i <= 12; ++i) {
        m_pTree->MakeFile("in/f" + std::to_string(i), "x", kMay1);
    }
    // Sets the run state and copies it to the fields, a shorter way than typing. The click on
    // Process then reads the same paths back from the fields.
    m_pDlg->RunState().m_strInput = m_pTree->Path("in");
    m_pDlg->RunState().m_strOutput = m_pTree->Path("out");
    m_pDlg->UpdateData(false);

    // The controls follow the run at most every 50 ms: a poll point that comes later than that
    // after the run's start shows the log and the status as they are then.
    QStringList shownAtSecondPoll;
    QString statusAtSecondPoll;
    WhenEventsFlow([&] {
        // Blocks without letting events through, so no further poll point is served during the
        // wait and the next one is certain to be over 50 ms late.
        QTest::qSleep(60);
        WhenEventsFlow([&] {
            // Copied at that moment, as the log goes on changing until the run ends.
            shownAtSecondPoll = ShownLog(*m_pDlg);
            statusAtSecondPoll = Field(kIdStatus)->text();
        });
    });
    Click(*m_pDlg, kIdOk);

    // The second poll point comes after eight of the twelve files, and the log must already say so
    // in the middle of the run.
    QCOMPARE(shownAtSecondPoll, QStringList{"2023-05-01 (8)"});
    QVERIFY(statusAtSecondPoll.startsWith("f"));
    QCOMPARE(ShownLog(*m_pDlg), (QStringList{"2023-05-01 (12)", "Done!", "Files copied: 12"}));
}

// The same clash for each choice: a name taken by a file of other contents. "old" and "new" are
// equally long, so comparing sizes would not show that they differ.
void CKelvaroDlgTest::CollisionChoiceReachesTheRun_data() {
    QTest::addColumn<int>("radio");
    QTest::addColumn<std::string>("taken");     // the taken name's contents afterwards
    QTest::addColumn<std::string>("numbered");  // IMG_0001_0001.JPG's, "" when absent

    QTest::newRow("Overwrite copies over") << kIdOverwrite << std::string("new") << std::string();
    QTest::newRow("Auto-Rename numbers") << kIdAutoRename << std::string("old") << std::string("new");
    QTest::newRow("Skip Identical numbers different bytes")
        << kIdSkipIdentical << std::string("old") << std::string("new");
}

void CKelvaroDlgTest::CollisionChoiceReachesTheRun() {
    QFETCH(int, radio);
    m_pTree->MakeFile("in/IMG_0001.JPG", "new", kMay1);
    m_pTree->MakeFile("out/2023-05-01/IMG_0001.JPG", "old", kMay1);
    m_pDlg->RunState().m_strInput = m_pTree->Path("in");
    m_pDlg->RunState().m_strOutput = m_pTree->Path("out");
    m_pDlg->UpdateData(false);
    // Clicked after UpdateData(false), which would set the button back to the choice held in the
    // run state.
    QTest::mouseClick(m_pDlg->Control<QRadioButton>(radio), Qt::LeftButton);
    Click(*m_pDlg, kIdOk);

    const auto files = m_pTree->Files();
    QTEST(files.at("out/2023-05-01/IMG_0001.JPG"), "taken");
    // Looked up with find() because the numbered file is missing in the Overwrite row; at() would
    // throw there.
    const auto it = files.find("out/2023-05-01/IMG_0001_0001.JPG");
    QTEST(it == files.end() ? std::string() : it->second, "numbered");
}

// Follows the tick in both directions: from the box to the run state only when a run starts, and
// from the run state to the box at UpdateData(false).
void CKelvaroDlgTest::DateTakenCheckBox() {
    QCheckBox* pBox = m_pDlg->Control<QCheckBox>(kIdDateTaken);
    QVERIFY(pBox != nullptr);
    QCOMPARE(pBox->text(), QString("Use the date &taken (photos, videos)"));
    QCOMPARE(pBox->isVisible(), DateTakenAvailable());
    QVERIFY(!pBox->isChecked());
    QVERIFY(!m_pDlg->RunState().m_bDateTaken);
    if (!DateTakenAvailable()) {
        QSKIP("this build reads no photo or video metadata: the check box is hidden");
    }

    // Ticked, it reaches the member only when a run starts, as the other controls do.
    QTest::keyClick(m_pDlg.get(), Qt::Key_T, Qt::AltModifier);
    // A mnemonic presses the box with a short animation, so the tick comes a little later than the
    // key.
    QTRY_VERIFY(pBox->isChecked());
    QVERIFY(!m_pDlg->RunState().m_bDateTaken);
    // No such folder is made, so the run below ends at once and still goes through the exchange
    // with the controls.
    m_pDlg->RunState().m_strInput = m_pTree->Path("missing");
    m_pDlg->UpdateData(false);
    QVERIFY(!pBox->isChecked());  // the member goes back to the control
    pBox->setChecked(true);
    Click(*m_pDlg, kIdOk);  // a run that finds no input writes the members back
    QVERIFY(m_pDlg->RunState().m_bDateTaken);
    QVERIFY(pBox->isChecked());
    m_pDlg->RunState().m_bDateTaken = false;
    m_pDlg->UpdateData(false);
    QVERIFY(!pBox->isChecked());
}

void CKelvaroDlgTest::DateTakenReachesTheRun() {
#ifdef KELVARO_MEDIA_FIXTURES
    // The photo carries a day in 2019 while its file time is in May 2023, so the folder it lands
    // in shows which of the two dates was used.
    const std::string strPhoto = PhotoBytes(EPhoto::Jpeg, {"2019:07:04 10:00:00", "", "", ""});
    m_pTree->MakeFile("in/IMG_0001.JPG", strPhoto, kMay1);
    m_pTree->MakeFile("in/notes.txt", "notes", kMay1);
    m_pDlg->RunState().m_strInput = m_pTree->Path("in");
    m_pDlg->RunState().m_strOutput = m_pTree->Path("out");
    m_pDlg->UpdateData(false);
    // After UpdateData(false) on purpose, since that call sets the box from the run state, where
    // the choice is still off.
    QTest::mouseClick(m_pDlg->Control<QCheckBox>(kIdDateTaken), Qt::LeftButton);
    Click(*m_pDlg, kIdOk);

    const auto files = m_pTree->Files();
    QCOMPARE(files.at("out/2019-07-04/IMG_0001.JPG"), strPhoto);
    // A text file has no date taken, so it falls back to its last write time, and the log counts
    // it as one such file.
    QCOMPARE(files.at("out/2023-05-01/notes.txt"), std::string("notes"));
    QCOMPARE(ShownLog(*m_pDlg).last(), QString("Files dated by last write (no date taken): 1"));
#else
    QSKIP("built without exiv2: no photos to sort");
#endif
}

void CKelvaroDlgTest::LayoutAndPhotosOnlyReachTheRun_data() {
    QTest::addColumn<int>("downs");  // Down presses in the layouts' drop-down, reached with Alt+D
    QTest::addColumn<bool>("photosOnly");
    QTest::addColumn<QStringList>("files");  // in the output afterwards
    QTest::addColumn<QString>("lastLine");

    // The first row leaves every choice alone, the second changes both, and the third changes only
    // the layout. Three presses of Down from the first row of the list reach the fourth,
    // "YYYY/MM".
    QTest::newRow("the default, every file")
        << 0 << false << QStringList{"2023-05-01/IMG_0001.JPG", "2023-05-01/notes.txt"} << "Files copied: 2";
    QTest::newRow("YYYY/MM/DD, photos and videos only")
        << 1 << true << QStringList{"2023/05/01/IMG_0001.JPG"} << "Left out (not photos or videos): 1";
    QTest::newRow("YYYY/MM, every file") << 3 << false << QStringList{"2023/05/IMG_0001.JPG", "2023/05/notes.txt"}
                                         << "Files copied: 2";
}

void CKelvaroDlgTest::LayoutAndPhotosOnlyReachTheRun() {
    auto* pLayouts = m_pDlg->Control<QComboBox>(kIdLayout);
    QStringList rows;
    for (int i = 0; i < pLayouts->count(); ++i) {
        rows << pLayouts->itemText(i);
    }
    // The order is part of the contract: the run state stores the row's index, so an entry put in
    // between would change the meaning of the later ones.
    QCOMPARE(rows, (QStringList{"YYYY-MM-DD", "YYYY/MM/DD", "YYYY/YYYY-MM-DD", "YYYY/MM"}));
    QCOMPARE(pLayouts->currentIndex(), 0);
    QVERIFY(!m_pDlg->Control<QCheckBox>(kIdMediaOnly)->isChecked());

    m_pTree->MakeFile("in/IMG_0001.JPG", "photo", kMay1);
    m_pTree->MakeFile("in/notes.txt", "notes", kMay1);
    QTest::keyClicks(Field(kIdInput), QString::fromStdString(m_pTree->Path("in")));
    QTest::keyClicks(Field(kIdOutput), QString::fromStdString(m_pTree->Path("out")));
    // From the keyboard, as a user picks them.
    QTest::keyClick(m_pDlg.get(), Qt::Key_D, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), pLayouts);
    QFETCH(int, downs);
    for (int i = 0; i < downs; ++i) {
        QTest::keyClick(pLayouts, Qt::Key_Down);
    }
    QFETCH(bool, photosOnly);
    if (photosOnly) {
        // Toggles the box, so it is pressed only in rows that want it on; the box starts without a
        // tick.
        QTest::keyClick(m_pDlg.get(), Qt::Key_P, Qt::AltModifier);
    }
    // Waits for the tick to arrive after the mnemonic's animation. A run started earlier would
    // still see the box off.
    QTRY_COMPARE(m_pDlg->Control<QCheckBox>(kIdMediaOnly)->isChecked(), photosOnly);
    Click(*m_pDlg, kIdOk);

    QStringList files;
    for (const auto& [strPath, strContents] : m_pTree->Files()) {
        if (strPath.starts_with("out/")) {
            // Cuts off the four characters of "out/", which leaves paths like those in the table.
            files << QString::fromStdString(strPath.substr(4));
        }
    }
    QTEST(files, "files");
    QTEST(ShownLog(*m_pDlg).last(), "lastLine");
    // The choices stay as the user left them.
    QCOMPARE(pLayouts->currentIndex(), downs);
    // The index has reached the run state unchanged: the row number in the list is the stored
    // layout.
    QCOMPARE(m_pDlg->RunState().m_nLayout, downs);
}

void CKelvaroDlgTest::EnterInAFieldStartsARun() {
    QTest::keyClicks(Field(kIdOutput), QString::fromStdString(m_pTree->Path("missing")));
    // Enter in a field presses the default button, Process. The input is empty, so the run ends at
    // once with one line, and the dialog must stay open.
    QTest::keyClick(Field(kIdOutput), Qt::Key_Return);
    QCOMPARE(ShownLog(*m_pDlg), QStringList{"Folder does not exist"});
    QVERIFY(m_pDlg->isVisible());
}

// Clicks Stop in the middle of a run and follows the effect: the walk ends at that poll point,
// what was copied stays, and the log still gets its closing lines.
void CKelvaroDlgTest::StopTakesEffectAtTheNextPollPoint() {
    for (int i = 1; i <= 6; ++i) {
        m_pTree->MakeFile("in/f" + std::to_string(i), "x", kMay1);
    }
    // Lies deeper than the six files, so a run stopped after the fourth does not reach it; its
    // folder also serves as the drop that must be refused.
    m_pTree->MakeFile("in/sub/g1", "x", kMay1);
    m_pDlg->RunState().m_strInput = m_pTree->Path("in");
    m_pDlg->RunState().m_strOutput = m_pTree->Path("out");
    m_pDlg->UpdateData(false);

    // Dispatched at the run's first poll point, after its fourth file.
    bool bRunControlsOff = false;
    bool bDropRefused = false;
    WhenEventsFlow([&] {
        bRunControlsOff = !Button(kIdOk)->isEnabled() && !Button(kIdBrowseInput)->isEnabled() &&
                          !Button(kIdBrowseOutput)->isEnabled() && Button(kIdStop)->isEnabled() &&
                          Button(kIdCancel)->isEnabled();
        // A drop taken during the run would change the input under it. The run state's path is
        // compared again at the end.
        bDropRefused = !Drop(*m_pDlg, {FileUrl(m_pTree->Path("in/sub"))});
        Click(*m_pDlg, kIdStop);
    });
    Click(*m_pDlg, kIdOk);

    QVERIFY(bRunControlsOff);
    QVERIFY(bDropRefused);
    // Four of the seven files, then both closing lines: a stopped run still reports its count.
    QCOMPARE(ShownLog(*m_pDlg), (QStringList{"2023-05-01 (4)", "Stopped!", "Done!", "Files copied: 4"}));
    QCOMPARE(m_pTree->Files().size(), 7u + 4u);
    QCOMPARE(m_pDlg->RunState().m_strInput, m_pTree->Path("in"));
    QVERIFY(Button(kIdOk)->isEnabled() && Button(kIdBrowseInput)->isEnabled() && Button(kIdBrowseOutput)->isEnabled());
}

void CKelvaroDlgTest::ProgressBarAndTitleFollowTheRun_data() {
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("text");

    QTest::newRow("full at Done!") << false << "40 of 40 files";
    QTest::newRow("Stopped") << true << "Stopped: 0 ";  // at the first poll point, before any file
}

// Samples the title and the bar at one poll point after another until the run ends, or clicks Stop
// at the first one, and then checks what was gathered.
void CKelvaroDlgTest::ProgressBarAndTitleFollowTheRun() {
    QFETCH(bool, stop);
    for (int i = 0; i < 40; ++i) {
        // Spreads the files over the folders d0 to d3, with sizes from 0 to 3900 bytes, so the
        // first file is empty and progress by files and by bytes would differ.
        m_pTree->MakeFile("in/d" + std::to_string(i % 4) + "/f" + std::to_string(i), std::string(i * 100, 'x'), kMay1);
    }
    m_pDlg->RunState().m_strInput = m_pTree->Path("in");
    m_pDlg->RunState().m_strOutput = m_pTree->Path("out");
    m_pDlg->UpdateData(false);
    auto* pBar = m_pDlg->Control<QProgressBar>(kIdProgress);
    pBar->setValue(55);  // left by an earlier run: each run starts from an empty bar
    QStringList titles;
    QList<int> values;
    // A std::function, because a lambda cannot name itself: it queues itself again for the next
    // poll point and stops doing so once the run is over.
    std::function<void()> watch = [&] {
        if (!m_pDlg->IsRunning()) {
            return;
        }
        titles << m_pDlg->windowTitle();
        values << pBar->value();
        if (stop) {
            Click(*m_pDlg, kIdStop);
        } else if (m_pDlg->IsRunning()) {
            WhenEventsFlow(watch);
        }
    };
    WhenEventsFlow(watch);
    Click(*m_pDlg, kIdOk);
    QCoreApplication::processEvents();  // a watch still queued runs now, while what it fills exists

    QVERIFY(!values.isEmpty());
    // The first sample must lie below the 55 set above, which shows that the old value was dropped
    // at the start.
    QVERIFY(values.front() < 55);
    for (const QString& strTitle : titles) {
        // Accepts "12% - Sort into DATE folders" and the plain title, but no other form.
        QVERIFY2(QRegularExpression("^(\\d+% - )?Sort into DATE folders$").match(strTitle).hasMatch(),
                 qPrintable(strTitle));
    }
    QFETCH(QString, text);
    QVERIFY2(pBar->format().startsWith(text), qPrintable(pBar->format()));
    // A full bar belongs to a complete run only: 100 must be there after "Done!" and must not be
    // there after Stop.
    QCOMPARE(pBar->value() == 100, !stop);
    QCOMPARE(m_pDlg->windowTitle(), QString("Sort into DATE folders"));
}

// Drives a run by the keyboard alone, with keys sent at two poll points. At the first, Tab and its
// reverse move between the buttons that are still on and Enter does nothing; at the second, Space
// presses Stop.
void CKelvaroDlgTest::KeyboardWorksDuringARun() {
    for (int i = 1; i <= 12; ++i) {
        m_pTree->MakeFile("in/f" + std::to_string(i), "x", kMay1);
    }
    m_pDlg->RunState().m_strInput = m_pTree->Path("in");
    m_pDlg->RunState().m_strOutput = m_pTree->Path("out");
    m_pDlg->UpdateData(false);

    QWidget* pFocusAtStart = nullptr;
    QWidget* pAfterTab = nullptr;
    QWidget* pAfterBacktab = nullptr;
    WhenEventsFlow([&] {  // the run's first poll point, after its fourth file
        // The pointers are stored and compared after the run, since a check that failed in here
        // would return only from the lambda.
        pFocusAtStart = QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        pAfterTab = QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        pAfterBacktab = QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The next poll point, after the eighth file: the Enter neither stopped the run nor started another.
        WhenEventsFlow([&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); });
    });
    Field(kIdOutput)->setFocus();
    // Enter in the field starts the run, so the focus begins in a control that the run disables.
    // It has to move to Stop and come back at the end.
    QTest::keyClick(Field(kIdOutput), Qt::Key_Return);

    QCOMPARE(pFocusAtStart, Button(kIdStop));
    QCOMPARE(pAfterTab, Button(kIdCancel));  // past the disabled Process
    QCOMPARE(pAfterBacktab, Button(kIdStop));
    // The 8 shows that the Enter at the fourth file had no effect and that the Space at the eighth
    // did. Unstopped, the run would have copied all 12.
    QCOMPARE(ShownLog(*m_pDlg), (QStringList{"2023-05-01 (8)", "Stopped!", "Done!", "Files copied: 8"}));
    QCOMPARE(QApplication::focusWidget(), Field(kIdOutput));
    QVERIFY(m_pDlg->isVisible());
}

void CKelvaroDlgTest::CloseDuringARunStopsIt_data() {
    QTest::addColumn<int>("how");  // 0: the Close button, 1: Escape, 2: the window's close box (or Alt+F4)

    QTest::newRow("Close") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
}

// Each of the three ways to close must first stop the run and let it end in order; only then may
// the dialog go away.
void CKelvaroDlgTest::CloseDuringARunStopsIt() {
    QFETCH(int, how);
    for (int i = 1; i <= 8; ++i) {
        m_pTree->MakeFile("in/f" + std::to_string(i), "x", kMay1);
        m_pTree->MakeFile("in/sub/g" + std::to_string(i), "x", kMay1);
    }
    m_pDlg->RunState().m_strInput = m_pTree->Path("in");
    m_pDlg->RunState().m_strOutput = m_pTree->Path("out");
    m_pDlg->UpdateData(false);

    bool bOpenWhileTheRunStops = false;
    // Two levels are needed: the outer function runs in the loop of exec() and starts the run, the
    // inner one, queued just before the click, waits for that run's first poll point.
    WhenEventsFlow([&] {
        WhenEventsFlow([&] {  // the run's first poll point, after its fourth file
            if (how == 0) {
                Click(*m_pDlg, kIdCancel);
            } else if (how == 1) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                m_pDlg->close();
            }
            // Read right after the request to close: the dialog is still open and the run still
            // marked as going, so closing waits for the run.
            bOpenWhileTheRunStops = m_pDlg->isVisible() && m_pDlg->IsRunning();
        });
        Click(*m_pDlg, kIdOk);
    });
    // Returns only when the dialog has closed. Coming back with Rejected shows that the request
    // made during the run was carried out after it.
    QCOMPARE(m_pDlg->exec(), int(QDialog::Rejected));

    QVERIFY(bOpenWhileTheRunStops);
    QVERIFY(!m_pDlg->isVisible());
    QCOMPARE(ShownLog(*m_pDlg), (QStringList{"2023-05-01 (4)", "Stopped!", "Done!", "Files copied: 4"}));
    // Whole copies only: the sixteen sources, four copies, no temporary file.
    QCOMPARE(m_pTree->Files().size(), 16u + 4u);
}

void CKelvaroDlgTest::StopActsWithinALargeFile_data() {
    QTest::addColumn<int>("how");  // 0: Stop, 1: Close, 2: Escape, 3: the close box

    QTest::newRow("Stop") << 0;
    QTest::newRow("Close") << 1;
    QTest::newRow("Escape") << 2;
    QTest::newRow("close box") << 3;
}

// One file large enough to take several steps: the click is seen while it is copied, the file
// is dropped whole (no temporary, no partial copy), and the bar counts no file.
void CKelvaroDlgTest::StopActsWithinALargeFile() {
    QFETCH(int, how);
    // 16 << 20 is 16,777,216 bytes, 16 MiB, enough for the copy to reach a poll point before it is
    // finished.
    m_pTree->MakeFile("in/large.mov", std::string(16 << 20, 'x'), kMay1);
    m_pDlg->RunState().m_strInput = m_pTree->Path("in");
    m_pDlg->RunState().m_strOutput = m_pTree->Path("out");
    m_pDlg->UpdateData(false);

    bool bInTheFile = false;
    WhenEventsFlow([&] {
        WhenEventsFlow([&] {  // the run's first poll point, within the file
            bInTheFile = m_pDlg->IsRunning() && m_pTree->Files().size() == 1u;  // nothing published yet
            if (how == 0) {
                Click(*m_pDlg, kIdStop);
            } else if (how == 1) {
                Click(*m_pDlg, kIdCancel);
            } else if (how == 2) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                m_pDlg->close();
            }
        });
        Click(*m_pDlg, kIdOk);
        // Stop ends the run but not the dialog, so the test closes it here, or exec() would not
        // return. The other three ways close it themselves.
        if (how == 0) {
            m_pDlg->reject();
        }
    });
    QCOMPARE(m_pDlg->exec(), int(QDialog::Rejected));

    QVERIFY(bInTheFile);
    // The file under way is not counted, and no line for its date folder appears, since no copy
    // was completed.
    QCOMPARE(ShownLog(*m_pDlg), (QStringList{"Stopped!", "Done!", "Files copied: 0"}));
    QCOMPARE(m_pTree->Files().size(), 1u);
    const QString strBar = m_pDlg->Control<QProgressBar>(kIdProgress)->format();
    QVERIFY2(strBar.startsWith("Stopped: 0 "), qPrintable(strBar));
}

void CKelvaroDlgTest::BoxesAndMenusNeverHoldARun_data() {
    QTest::addColumn<QString>("what");

    QTest::newRow("help") << "help";
    QTest::newRow("About") << "About";
    QTest::newRow("context menu") << "menu";
}

// Opened at the run's first poll point: the run goes on to its end while the box or the menu
// stays open, and the copies made meanwhile count.
void CKelvaroDlgTest::BoxesAndMenusNeverHoldARun() {
    QFETCH(QString, what);
    for (int i = 1; i <= 40; ++i) {
        m_pTree->MakeFile("in/f" + std::to_string(i), "x", kMay1);
    }
    m_pDlg->RunState().m_strInput = m_pTree->Path("in");
    m_pDlg->RunState().m_strOutput = m_pTree->Path("out");
    m_pDlg->UpdateData(false);

    std::size_t nAtOpen = 0;
    bool bHeld = false;
    // A QPointer turns null when the widget is destroyed, so the check after the run notices a box
    // that was deleted meanwhile and does not touch a dangling pointer.
    QPointer<QWidget> pOpen;
    WhenEventsFlow([&] {
        nAtOpen = m_pTree->Files().size();
        // A box or a menu with a loop of its own runs this in that loop: it holds the run.
        const int nLevel = QThread::currentThread()->loopLevel();
        // nLevel is captured by value because the outer function has returned by the time this
        // runs; the other captures are locals of the test, which is still waiting in the click.
        WhenEventsFlow([&, nLevel] {
            bHeld = QThread::currentThread()->loopLevel() > nLevel;
            // Closes the window that holds the run, so a failure shows as a failed check and not
            // as a test that hangs.
            if (bHeld) {
                QWidget* pModal = QApplication::activeModalWidget();
                (pModal != nullptr ? pModal : QApplication::activePopupWidget())->close();
            }
        });
        if (what == "help") {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
            if (what == "About") {
                if (QWidget* pMenu = QApplication::activePopupWidget()) {
                    QTest::keyClick(pMenu, Qt::Key_A);  // the item's mnemonic
                }
            }
        }
        // Finds the box or the menu without knowing its class: it is the visible top-level window
        // that is not the dialog.
        for (QWidget* pWidget : QApplication::topLevelWidgets()) {
            if (pWidget != m_pDlg.get() && pWidget->isVisible()) {
                pOpen = pWidget;
            }
        }
    });
    Click(*m_pDlg, kIdOk);

    QVERIFY(!bHeld);
    // The window was opened before the last copy was made, so the full count below shows that
    // copying went on while it was open.
    QVERIFY(nAtOpen < 40u + 40u);
    QCOMPARE(m_pTree->Files().size(), 40u + 40u);
    QVERIFY(pOpen != nullptr && pOpen->isVisible());
    QCOMPARE(ShownLog(*m_pDlg).back(), QString("Files copied: 40"));
    // The window stayed open through the run by design, so it is closed here before the next row.
    pOpen->close();
}

// Preview: the plan in the log, the same log a run would start with, and nothing written; the
// run after it does what it said.
void CKelvaroDlgTest::PreviewShowsThePlanAndWritesNothing() {
    m_pTree->MakeFile("in/a/IMG_1.JPG", "one", kMay1);
    m_pTree->MakeFile("in/b/IMG_1.JPG", "two", kMay1);
    // The third file has another day. The three files hold 3, 3 and 5 bytes, which gives the
    // plan's 11 bytes, 2 date folders and its span of dates.
    m_pTree->MakeFile("in/b/IMG_2.JPG", "three", UtcTime(2024, 2, 29));
    QTest::keyClicks(Field(kIdInput), QString::fromStdString(m_pTree->Path("in")));
    QTest::keyClicks(Field(kIdOutput), QString::fromStdString(m_pTree->Path("out")));
    QCOMPARE(Button(kIdPreview)->text(), QString("Pre&view"));
    Click(*m_pDlg, kIdPreview);

    const QStringList plan = ShownLog(*m_pDlg);
    // Two files named IMG_1.JPG fall on the same day: the first counts as new, the second needs a
    // number, and IMG_2.JPG is new in its own folder. That makes 2 new and 1 numbered.
    QCOMPARE(plan.mid(0, 2), (QStringList{"Preview: 3 files, 11 bytes in 2 date folders, 2023-05-01 to 2024-02-29",
                                          "Would copy: 2 new, 1 under a numbered name, 0 over an existing file"}));
    QVERIFY2(plan.size() == 3 && plan[2].startsWith("Output folder: "), qPrintable(plan.join('|')));
    // Not even the output folder may be made by a preview.
    QVERIFY(!QFile::exists(QString::fromStdString(m_pTree->Path("out"))));
    QVERIFY(Button(kIdPreview)->isEnabled());

    Click(*m_pDlg, kIdOk);
    QCOMPARE(ShownLog(*m_pDlg), (QStringList{"Done!", "Files copied: 3"}));
    // The number goes to the file from "in/b", so the run met the one from "in/a" first and kept
    // its name plain.
    QCOMPARE(ReadFile(m_pTree->Path("out/2023-05-01/IMG_1_0001.JPG")), std::string("two"));
}

// "Open Output Folder" in the log's menu hands the output folder to the file manager, the
// path's bytes kept; before the folder exists the status line says so instead.
void CKelvaroDlgTest::OpenOutputFolderFromTheMenu() {
    std::vector<QUrl> opened;
    // Stands in for the file manager: it keeps the URL and reports success, so no window opens on
    // the desktop.
    CKelvaroDlg::s_openFolder = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    // The bytes 0xE9 are not valid UTF-8 here, so the field cannot show the name truly, and the
    // URL must come from the bytes that were kept.
    const std::string strOut = m_pTree->Path("out \xe9t\xe9");
    m_pDlg->RunState().m_strOutput = strOut;
    m_pDlg->UpdateData(false);
    const auto openFromMenu = [&] {
        QTest::keyClick(m_pDlg->Control<QListView>(kIdLog), Qt::Key_F10, Qt::ShiftModifier);
        QWidget* pMenu = QApplication::activePopupWidget();
        QVERIFY(pMenu != nullptr);
        QTest::keyClick(pMenu, Qt::Key_O);  // the item's mnemonic
    };
    openFromMenu();
    // No URL was handed over while the folder was missing; the status line is the only answer.
    QVERIFY(opened.empty());
    QCOMPARE(Field(kIdStatus)->text(), QString("The output folder does not exist yet"));

    m_pTree->MakeFolder("out \xe9t\xe9");
    openFromMenu();
    QCOMPARE(opened.size(), std::size_t{1});
    // Both URLs are built from bytes, so they match only if "%E9" was kept in both places and did
    // not become a replacement character.
    QCOMPARE(opened[0], FileUrl(strOut));
}

// A run that ends while another window is in front is told by a notification; one watched to
// its end is not.
void CKelvaroDlgTest::ARunEndingBehindOtherWindowsIsTold() {
    std::vector<QString> told;
    CKelvaroDlg::s_notify = [&](const QString& strTitle, const QString& strText) {
        QCOMPARE(strTitle, QString("Sort into DATE folders"));
        told.push_back(strText);
    };
    m_pTree->MakeFile("in/a.jpg", "a", kMay1);
    m_pDlg->RunState().m_strInput = m_pTree->Path("in");
    m_pDlg->RunState().m_strOutput = m_pTree->Path("out");
    m_pDlg->UpdateData(false);
    // The dialog is still the active window for this run, so its end needs no notification.
    Click(*m_pDlg, kIdOk);
    QVERIFY(told.empty());

    // A plain second window takes the activation away. It stays in front for the run and the
    // preview that follow, so both must be reported.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QVERIFY(QTest::qWaitForWindowActive(&other));
    Click(*m_pDlg, kIdOk);
    QCOMPARE(told, (std::vector<QString>{"Done!\nFiles copied: 1"}));
    Click(*m_pDlg, kIdPreview);
    // A preview counts as a run here: it adds a second message, with the first line of the plan.
    QCOMPARE(told.size(), std::size_t{2});
    QVERIFY2(told[1].startsWith("Preview: 1 files, 1 bytes in 1 date folders"), qPrintable(told[1]));
}

// As the program's own main: a run by the date taken starts this program again as its
// metadata reader, which must not run the tests.
int main(int argc, char** argv) {
    // Tested before QApplication is built, so the reader process makes no connection to a display
    // and returns its own result.
    if (IsMetadataReaderCall(argc, argv)) {
        return RunMetadataReader();
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    CKelvaroDlgTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "KelvaroDlgTest.moc"
