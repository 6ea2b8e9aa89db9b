// The log list's model: every change of the run log reaches the view row by row.

#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include "ui/LogModel.h"

using namespace kelvaro;

class CLogModelTest : public QObject {
    Q_OBJECT

private slots:
    void FollowsEveryChange();
    void ShowsUtf8AtDisplay();
    void PassesSelectionAndTopOn();
};

void CLogModelTest::FollowsEveryChange() {
    CRunLog log;
    log.Append("before");
    CLogModel model(log);
    // Fails the test on any notification that does not match the rows the model reports.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    const auto shown = [&] {
        QStringList lines;
        for (int i = 0; i < model.rowCount(); ++i) {
            lines << model.index(i).data().toString();
        }
        return lines;
    };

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
