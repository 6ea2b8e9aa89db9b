#pragma once

#include <QAbstractListModel>

#include "engine/RunLog.h"

namespace kelvaro {

// Shows a run log in a list view, line by line as the log changes. The lines stay in the
// log; this adapter only tells the view and converts a line to display text (UTF-8) when it
// is drawn. Selection and scrolling are the view's business: they are passed on as signals.
class CLogModel : public QAbstractListModel, public CRunLog::CObserver {
    Q_OBJECT

public:
    // Observes log until destroyed; log must outlive it.
    explicit CLogModel(CRunLog& log, QObject* pParent = nullptr);
    ~CLogModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;

    void OnLogReset() override;
    void OnLineInserted(int nIndex) override;
    void OnLineDeleted(int nIndex) override;
    void OnLineReplaced(int nIndex) override;
    void OnSelectionChanged(int nIndex) override;
    void OnTopChanged(int nIndex) override;

signals:
    // The log selected line nRow (-1: none).
    void SelectionChanged(int nRow);
    // The log asked for line nRow to be the first visible one.
    void TopChanged(int nRow);

private:
    // The log line that row nRow shows; -1 for a row whose line is already gone.
    int LineOf(int nRow) const;

    CRunLog& m_log;
    // The log reports a change after making it, but a view asks about the rows around it before
    // being told (rowsAboutToBe...). Until then the model shows the log as it was: the rows the
    // view knows of, and the one line that has just come or gone.
    int m_nRows = 0;
    int m_nChangedRow = -1;
    int m_nChangeShift = 0;  // +1: a line came at m_nChangedRow; -1: the line there went
};

}  // namespace kelvaro
