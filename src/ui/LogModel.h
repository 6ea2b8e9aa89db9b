#pragma once

#include <QAbstractListModel>

#include "engine/RunLog.h"

namespace kelvaro {

// Shows a run log in a list view, line by line as the log changes. The lines stay in the
// log; this adapter only tells the view and converts a line to display text (UTF-8) when it
// is drawn. Selection and scrolling are the view's business: they are passed on as signals.
// While held, the view hears of new and rewritten lines only at Flush, in one batch.
class CLogModel : public QAbstractListModel, public CRunLog::CObserver {
    Q_OBJECT

public:
    // Observes log until destroyed; log must outlive it.
    explicit CLogModel(CRunLog& log, QObject* pParent = nullptr);
    ~CLogModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;

    // Held (true): lines appended and lines rewritten in place reach the view at the next Flush,
    // as one insertion and one change, instead of line by line; a view then lays its rows out
    // once a flush rather than once a line. Everything else (a reset, a line inserted or deleted
    // among the rows the view knows, a selection, a top line) still reaches it at once, after
    // what is held. Released (false): flushes, then follows line by line again.
    void Hold(bool bHold);
    // Tells the view what is held; nothing when nothing is.
    void Flush();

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
    void FlushReplaced();

    CRunLog& m_log;
    // The log reports a change after making it, but a view asks about the rows around it before
    // being told (rowsAboutToBe...). Until then the model shows the log as it was: the rows the
    // view knows of, and the one line that has just come or gone.
    int m_nRows = 0;
    int m_nChangedRow = -1;
    int m_nChangeShift = 0;  // +1: a line came at m_nChangedRow; -1: the line there went
    // While held, the log's first m_nRows lines are the rows the view knows, and the lines after
    // them are held back; rows m_nReplacedFirst to m_nReplacedLast (-1: none) have new text.
    bool m_bHeld = false;
    int m_nReplacedFirst = -1;
    int m_nReplacedLast = -1;
};

}  // namespace kelvaro
