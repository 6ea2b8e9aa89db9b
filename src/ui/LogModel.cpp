#include "ui/LogModel.h"

#include <algorithm>

namespace kelvaro {

CLogModel::CLogModel(CRunLog& log, QObject* pParent) : QAbstractListModel(pParent), m_log(log) {
    m_nRows = m_log.Count();
    m_log.SetObserver(this);
}

CLogModel::~CLogModel() {
    m_log.SetObserver(nullptr);
}

int CLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nRows;
}

int CLogModel::LineOf(int nRow) const {
    if (m_nChangedRow < 0 || nRow < m_nChangedRow) {
        return nRow;
    }
    if (m_nChangeShift < 0) {
        return nRow == m_nChangedRow ? -1 : nRow - 1;
    }
    return nRow + 1;
}

QVariant CLogModel::data(const QModelIndex& index, int nRole) const {
    // The tip holds the whole line, for one too long for the list's width.
    if ((nRole != Qt::DisplayRole && nRole != Qt::ToolTipRole) || !index.isValid() || index.row() >= m_nRows) {
        return {};
    }
    const int nLine = LineOf(index.row());
    if (nLine < 0 || nLine >= m_log.Count()) {
        return {};
    }
    // Invalid bytes of a file name show as replacement characters; the log keeps them.
    return QString::fromUtf8(m_log.Line(nLine));
}

void CLogModel::Hold(bool bHold) {
    if (!bHold) {
        Flush();
    }
    m_bHeld = bHold;
}

void CLogModel::Flush() {
    FlushReplaced();
    if (m_log.Count() > m_nRows) {
        beginInsertRows(QModelIndex(), m_nRows, m_log.Count() - 1);
        m_nRows = m_log.Count();
        endInsertRows();
    }
}

void CLogModel::FlushReplaced() {
    if (m_nReplacedFirst < 0) {
        return;
    }
    const int nFirst = m_nReplacedFirst;
    const int nLast = m_nReplacedLast;
    m_nReplacedFirst = m_nReplacedLast = -1;
    emit dataChanged(index(nFirst), index(nLast));
}

void CLogModel::OnLogReset() {
    m_nReplacedFirst = m_nReplacedLast = -1;
    beginResetModel();
    m_nRows = m_log.Count();
    endResetModel();
}

void CLogModel::OnLineInserted(int nIndex) {
    if (m_bHeld && nIndex >= m_nRows) {
        return;  // among the held lines
    }
    m_nChangedRow = nIndex;
    m_nChangeShift = 1;
    // Rewritten rows are told at the places the view knows, before the rows below them move.
    FlushReplaced();
    beginInsertRows(QModelIndex(), nIndex, nIndex);
    m_nChangedRow = -1;
    ++m_nRows;
    endInsertRows();
}

void CLogModel::OnLineDeleted(int nIndex) {
    if (m_bHeld && nIndex >= m_nRows) {
        return;
    }
    m_nChangedRow = nIndex;
    m_nChangeShift = -1;
    FlushReplaced();
    beginRemoveRows(QModelIndex(), nIndex, nIndex);
    m_nChangedRow = -1;
    --m_nRows;
    endRemoveRows();
}

void CLogModel::OnLineReplaced(int nIndex) {
    if (!m_bHeld) {
        emit dataChanged(index(nIndex), index(nIndex));
    } else if (nIndex < m_nRows) {
        m_nReplacedFirst = m_nReplacedFirst < 0 ? nIndex : std::min(m_nReplacedFirst, nIndex);
        m_nReplacedLast = std::max(m_nReplacedLast, nIndex);
    }
}

void CLogModel::OnSelectionChanged(int nIndex) {
    // The line selected may be one the view has not been told of yet.
    Flush();
    emit SelectionChanged(nIndex);
}

void CLogModel::OnTopChanged(int nIndex) {
    Flush();
    emit TopChanged(nIndex);
}

}  // namespace kelvaro
