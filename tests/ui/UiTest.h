#pragma once

// Helpers for driving the dialogs through their real widgets.

#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/KelvaroDlg.h"

namespace kelvaro::test {

// The lines the log list shows, top to bottom.
inline QStringList ShownLog(const CKelvaroDlg& dlg) {
    const QAbstractItemModel* pModel = dlg.Control<QListView>(kIdLog)->model();
    QStringList lines;
    for (int i = 0; i < pModel->rowCount(); ++i) {
        lines << pModel->index(i, 0).data().toString();
    }
    return lines;
}

// A left click on the control, delivered like a user's, through the application.
inline void Click(const CTemplateDlg& dlg, int nId) {
    QTest::mouseClick(dlg.Control<QAbstractButton>(nId), Qt::LeftButton);
}

// Runs action once the current handler lets events through: inside a modal loop, or at a
// run's next poll point.
inline void WhenEventsFlow(std::function<void()> action) {
    QTimer::singleShot(0, qApp, std::move(action));
}

}  // namespace kelvaro::test
