// The log list's model: every change of the run log reaches the view row by row, or in one batch while held.

#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include "front/LogFeed.h"
#include "ui/LogDelegate.h"
#include "ui/LogModel.h"

using namespace kelvaro;

namespace {

// A model over a log, told by the log's feed as in the dialog, shown in a real list view; any
// notification that does not match the rows the model reports fails the test.
struct CViewedModel {
    explicit CViewedModel(CRunLog& log) : model(log), feed(log) {
        feed.SetView(&model);
        view.setUniformItemSizes(true);
        view.setModel(&model);
    }

    // The rows the view knows, top to bottom.
    QStringList Shown() const {
        QStringList lines;
        for (int i = 0; i < model.rowCount(); ++i) {
            lines << model.index(i).data().toString();
        }
        return lines;
    }

    CLogModel model;
    CLogFeed feed;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QListView view;
};

}  // namespace

class CLogModelTest : public QObject {
    Q_OBJECT

private slots:
    void FollowsEveryChange();
    void HeldChangesReachTheViewAtFlush();
    void ShowsUtf8AtDisplay();
    void PassesSelectionAndTopOn();
    void FitLineShortensPathsNotReasons_data();
    void FitLineShortensPathsNotReasons();
};

void CLogModelTest::FollowsEveryChange() {
    CRunLog log;
    log.Append("before");
    CViewedModel viewed(log);
    CLogModel& model = viewed.model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const auto shown = [&] { return viewed.Shown(); };

    log.Clear();
    QCOMPARE(reset.count(), 1);
    log.Append("2023-05-01 (4)");
    log.Append("2023-05-02 (4)");
    log.ReplaceOrAppend("2023-05-01", "2023-05-01 (8)");
    QCOMPARE(shown(), (QStringList{"2023-05-01 (8)", "2023-05-02 (4)"}));
    // One row per change: a replaced line changes in place, the rows after it stay put.
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).toModelIndex().row(), 0);

    log.Insert(1, "middle");
    log.Delete(2);
    log.Delete(7);
    QCOMPARE(shown(), (QStringList{"2023-05-01 (8)", "middle"}));
    log.Clear();
    QCOMPARE(shown(), QStringList());
    QCOMPARE(reset.count(), 2);
}

void CLogModelTest::HeldChangesReachTheViewAtFlush() {
    CRunLog log;
    CViewedModel viewed(log);
    CLogModel& model = viewed.model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    int nRowsAtSelection = -1;  // the rows the view knows when the selection reaches it
    connect(&model, &CLogModel::SelectionChanged, &model, [&](int) { nRowsAtSelection = model.rowCount(); });
    const auto shown = [&] { return viewed.Shown(); };

    viewed.feed.Hold(true);
    log.Append("2023-05-01 (4)");
    log.Append("2023-05-02 (4)");
    log.Replace(0, "2023-05-01 (8)");
    QCOMPARE(model.rowCount(), 0);
    viewed.feed.Flush();
    QCOMPARE(shown(), (QStringList{"2023-05-01 (8)", "2023-05-02 (4)"}));
    QCOMPARE(inserted.count(), 1);  // both lines in one batch
    QCOMPARE(changed.count(), 0);   // the rewrite came before the view knew the line

    // Rewrites of known rows are one change; lines held after them stay held.
    log.Replace(1, "2023-05-02 (8)");
    log.Replace(0, "2023-05-01 (12)");
    log.Append("2023-05-03 (4)");
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model.rowCount(), 2);
    // A line inserted and one deleted among the known rows reach the view at once, the held
    // rewrites first, and the held tail keeps waiting.
    log.Insert(1, "middle");
    QCOMPARE(changed.count(), 1);
    log.Delete(0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(shown(), (QStringList{"middle", "2023-05-02 (8)"}));
    // A line deleted from the held tail never reaches the view.
    log.Append("gone");
    log.Delete(3);
    log.Append("Done!");

    // Showing the last line first shows what is held.
    log.ShowLast();
    QCOMPARE(shown(), (QStringList{"middle", "2023-05-02 (8)", "2023-05-03 (4)", "Done!"}));
    QCOMPARE(nRowsAtSelection, 4);

    // Released: line by line again.
    viewed.feed.Hold(false);
    log.Append("Files copied: 12");
    log.Replace(0, "first");
    QCOMPARE(shown(), (QStringList{"first", "2023-05-02 (8)", "2023-05-03 (4)", "Done!", "Files copied: 12"}));
}

void CLogModelTest::ShowsUtf8AtDisplay() {
    CRunLog log;
    CLogModel model(log);
    CLogFeed feed(log);
    feed.SetView(&model);
    log.Append("Skipped \"/in/F\xc3\xaate.jpg\"");
    log.Append("Skipped \"/in/ph\xff.jpg\"");
    QCOMPARE(model.index(0).data().toString(), QString::fromUtf8(u8"Skipped \"/in/Fête.jpg\""));
    QCOMPARE(model.index(1).data().toString(), QString("Skipped \"/in/ph") + QChar(0xFFFD) + ".jpg\"");
    QCOMPARE(model.index(0).data(Qt::ToolTipRole), model.index(0).data());
    QVERIFY(!model.index(0).data(Qt::EditRole).isValid());
}

void CLogModelTest::PassesSelectionAndTopOn() {
    CRunLog log;
    CLogModel model(log);
    CLogFeed feed(log);
    feed.SetView(&model);
    QSignalSpy selection(&model, &CLogModel::SelectionChanged);
    QSignalSpy top(&model, &CLogModel::TopChanged);
    log.Append("Done!");
    log.Append("Files copied: 0");
    log.ShowLast();
    QCOMPARE(selection.count(), 1);
    QCOMPARE(selection.last().at(0).toInt(), 1);
    QCOMPARE(top.count(), 1);
    QCOMPARE(top.last().at(0).toInt(), 1);
}

void CLogModelTest::FitLineShortensPathsNotReasons_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("room");         // a text as wide as the room the line gets
    QTest::addColumn<QStringList>("kept");     // parts that stay whole, in this order
    QTest::addColumn<QStringList>("dropped");  // parts that go

    const QString strDeep = "/home/someone/Pictures/Holiday 2023/Camera roll/day two/";
    const QString strCopy =
        "Cannot copy '" + strDeep + "IMG_0003.JPG' to '/out/2023-05-01/IMG_0003.JPG': Permission denied";
    QTest::newRow("fits as it is") << "Cannot read folder '/in/a': Permission denied" << QString(80, 'M')
                                   << QStringList{"Cannot read folder '/in/a': Permission denied"} << QStringList{};
    QTest::newRow("the longer path gives up its middle")
        << strCopy << strCopy.left(strCopy.size() - 25)
        << QStringList{"Cannot copy '/home", "/IMG_0003.JPG' to '/out/2023-05-01/IMG_0003.JPG': Permission denied"}
        << QStringList{"Holiday 2023"};
    QTest::newRow("both paths give up their middles, not their file names")
        << strCopy << strCopy.left(70)
        << QStringList{"Cannot copy '/", "/IMG_0003.JPG' to '/", "/IMG_0003.JPG': Permission denied"}
        << QStringList{"Camera roll", "2023-05-01"};
    QTest::newRow("an escaped quote stays inside its path")
        << "Skipped folder '/in/it\\'s a very long folder name indeed/and a longer one still': it leads back into a "
           "folder above it"
        << QString("Skipped folder '/in/it's a': it leads back into a folder above it")
        << QStringList{"Skipped folder '", "still': it leads back into a folder above it"} << QStringList{"very long"};
    QTest::newRow("a lone apostrophe is text") << "Can't " + QString(200, 'x') << QString(20, 'x')
                                               << QStringList{"Can't " + QString(200, 'x')} << QStringList{};
}

void CLogModelTest::FitLineShortensPathsNotReasons() {
    QFETCH(QString, line);
    QFETCH(QString, room);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, dropped);
    const QFontMetrics metrics(QApplication::font());
    const int nWidth = metrics.horizontalAdvance(room);

    const QString strShown = CLogDelegate::FitLine(line, metrics, nWidth);
    qsizetype nPos = 0;
    for (const QString& strPart : kept) {
        nPos = strShown.indexOf(strPart, nPos);
        QVERIFY2(nPos >= 0, qPrintable(strShown));
        nPos += strPart.size();
    }
    for (const QString& strPart : dropped) {
        QVERIFY2(!strShown.contains(strPart), qPrintable(strShown));
    }
    if (strShown != line) {
        QVERIFY2(metrics.horizontalAdvance(strShown) <= nWidth, qPrintable(strShown));
        QVERIFY(strShown.contains(QChar(0x2026)));
    }
}

QTEST_MAIN(CLogModelTest)
#include "LogModelTest.moc"
