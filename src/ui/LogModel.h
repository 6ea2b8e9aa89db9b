#pragma once

#include <QAbstractListModel>

#include "engine/RunLog.h"
#include "front/LogView.h"

namespace kelvaro {

// Shows a run log in a list view, as the log's feed (CLogFeed) tells it. The lines stay in the
// log; this adapter only tells the view and converts a line to display text (UTF-8) when it is
// drawn. Selection and scrolling are the view's business: they are passed on as signals.
class CLogModel : public QAbstractListModel, public CLogView {
    Q_OBJECT

public:
    // Reads the lines of log, which must outlive it; shows no rows until told.
    explicit CLogModel(const CRunLog& log, QObject* pParent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;

    void ResetRows() override;
    void InsertRows(int nFirst, int nLast) override;
    void DeleteRow(int nRow) override;
    void UpdateRows(int nFirst, int nLast) override;
    void SelectRow(int nRow) override;
    void ScrollToRow(int nRow) override;

signals:
    // The log selected line nRow (-1: none).
    void SelectionChanged(int nRow);
    // The log asked for line nRow to be the first visible one.
    void TopChanged(int nRow);

private:
    // The log line that row nRow shows; -1 for a row whose line is already gone.
    int LineOf(int nRow) const;

    const CRunLog& m_log;
    // The log has changed before the model is told, but a view asks about the rows around a
    // change before it is told (rowsAboutToBe...). Until then the model shows the log as it was:
    // the rows the view knows of, and the lines that have just come or gone.
    int m_nRows = 0;
    int m_nChangedRow = -1;
    int m_nChangeShift = 0;  // +n: n lines came at m_nChangedRow; -1: the line there went
};

}  // namespace kelvaro
