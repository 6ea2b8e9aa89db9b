// The log list's model: every change of the run log reaches the view row by row, or in one batch while held.

#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include "ui/LogModel.h"

using namespace kelvaro;

namespace {

// A model over a log, shown in a real list view; any notification that does not match the
// rows the model reports fails the test.
struct CViewedModel {
    explicit CViewedModel(CRunLog& log) : model(log) {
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

    model.Hold(true);
    log.Append("2023-05-01 (4)");
    log.Append("2023-05-02 (4)");
    log.Replace(0, "2023-05-01 (8)");
    QCOMPARE(model.rowCount(), 0);
    model.Flush();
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
    model.Hold(false);
    log.Append("Files copied: 12");
    log.Replace(0, "first");
    QCOMPARE(shown(), (QStringList{"first", "2023-05-02 (8)", "2023-05-03 (4)", "Done!", "Files copied: 12"}));
}

void CLogModelTest::ShowsUtf8AtDisplay() {
    CRunLog log;
    CLogModel model(log);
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

QTEST_MAIN(CLogModelTest)
#include "LogModelTest.moc"
