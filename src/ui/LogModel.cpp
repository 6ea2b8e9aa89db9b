/*
 * Answers a view from a row count kept here, which can lag behind the log. Inserts and deletes
 * have two phases: until the begin call returns, LineOf translates the old rows to the log's new
 * line numbers; after it, rows and lines match again, and the count changes before the end call.
 */
#include "ui/LogModel.h"

namespace kelvaro {

CLogModel::CLogModel(const CRunLog& log, QObject* pParent) : QAbstractListModel(pParent), m_log(log) {}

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
    return nRow + m_nChangeShift;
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

void CLogModel::ResetRows() {
    beginResetModel();
    m_nRows = 0;
    endResetModel();
}

void CLogModel::InsertRows(int nFirst, int nLast) {
    m_nChangedRow = nFirst;
    m_nChangeShift = nLast - nFirst + 1;
    beginInsertRows(QModelIndex(), nFirst, nLast);
    // Cleared before the end call, because views then ask by the new numbering.
    m_nChangedRow = -1;
    m_nRows += nLast - nFirst + 1;
    endInsertRows();
}

void CLogModel::DeleteRow(int nRow) {
    m_nChangedRow = nRow;
    m_nChangeShift = -1;
    beginRemoveRows(QModelIndex(), nRow, nRow);
    m_nChangedRow = -1;
    --m_nRows;
    endRemoveRows();
}

void CLogModel::UpdateRows(int nFirst, int nLast) {
    emit dataChanged(index(nFirst), index(nLast));
}

void CLogModel::SelectRow(int nRow) {
    emit SelectionChanged(nRow);
}

void CLogModel::ScrollToRow(int nRow) {
    emit TopChanged(nRow);
}

}  // namespace kelvaro
