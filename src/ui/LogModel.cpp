#include "ui/LogModel.h"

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

void CLogModel::OnLogReset() {
    beginResetModel();
    m_nRows = m_log.Count();
    endResetModel();
}

void CLogModel::OnLineInserted(int nIndex) {
    m_nChangedRow = nIndex;
    m_nChangeShift = 1;
    beginInsertRows(QModelIndex(), nIndex, nIndex);
    m_nChangedRow = -1;
    ++m_nRows;
    endInsertRows();
}

void CLogModel::OnLineDeleted(int nIndex) {
    m_nChangedRow = nIndex;
    m_nChangeShift = -1;
    beginRemoveRows(QModelIndex(), nIndex, nIndex);
    m_nChangedRow = -1;
    --m_nRows;
    endRemoveRows();
}

void CLogModel::OnLineReplaced(int nIndex) {
    emit dataChanged(index(nIndex), index(nIndex));
}

void CLogModel::OnSelectionChanged(int nIndex) {
    emit SelectionChanged(nIndex);
}

void CLogModel::OnTopChanged(int nIndex) {
    emit TopChanged(nIndex);
}

}  // namespace kelvaro
