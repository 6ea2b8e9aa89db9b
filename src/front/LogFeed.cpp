/*
 * Keeps a log list in step with the run log by counting in m_nRows the lines the list has been
 * told of. Each observer callback passes its change on at once or, while held, may leave it to
 * Flush, which tells rewritten rows before appended ones. The count moves on without a view too,
 * and SetView starts it again from zero for the new list.
 */
#include "front/LogFeed.h"

#include <algorithm>

#include "front/LogView.h"

namespace kelvaro {

CLogFeed::CLogFeed(CRunLog& log) : m_log(log) {
    m_log.SetObserver(this);
}

CLogFeed::~CLogFeed() {
    m_log.SetObserver(nullptr);
}

void CLogFeed::SetView(CLogView* pView) {
    m_pView = pView;
    // While held, the new list stays empty until the next Flush.
    OnLogReset();
}

void CLogFeed::Hold(bool bHold) {
    if (!bHold) {
        Flush();
    }
    m_bHeld = bHold;
}

void CLogFeed::Flush() {
    FlushReplaced();
    if (m_log.Count() > m_nRows) {
        const int nFirst = m_nRows;
        // Counted before the view is called, so that a Flush reached from inside InsertRows would
        // not tell the same rows twice.
        m_nRows = m_log.Count();
        if (m_pView != nullptr) {
            m_pView->InsertRows(nFirst, m_nRows - 1);
        }
    }
}

void CLogFeed::FlushReplaced() {
    if (m_nReplacedFirst < 0) {
        return;
    }
    const int nFirst = m_nReplacedFirst;
    const int nLast = m_nReplacedLast;
    m_nReplacedFirst = m_nReplacedLast = -1;
    if (m_pView != nullptr) {
        m_pView->UpdateRows(nFirst, nLast);
    }
}

void CLogFeed::OnLogReset() {
    m_nReplacedFirst = m_nReplacedLast = -1;
    m_nRows = 0;
    if (m_pView != nullptr) {
        m_pView->ResetRows();
    }
    if (!m_bHeld) {
        Flush();
    }
}

void CLogFeed::OnLineInserted(int nIndex) {
    // With 10 rows told and 15 lines in the log, a held insert at 12 waits for Flush, while one at
    // 4 is told now and makes m_nRows 11.
    if (m_bHeld && nIndex >= m_nRows) {
        return;  // among the held lines
    }
    // Rewritten rows are told at the places the list knows, before the rows below them move.
    FlushReplaced();
    ++m_nRows;
    if (m_pView != nullptr) {
        m_pView->InsertRows(nIndex, nIndex);
    }
}

void CLogFeed::OnLineDeleted(int nIndex) {
    if (m_bHeld && nIndex >= m_nRows) {
        return;
    }
    FlushReplaced();
    --m_nRows;
    if (m_pView != nullptr) {
        m_pView->DeleteRow(nIndex);
    }
}

void CLogFeed::OnLineReplaced(int nIndex) {
    if (!m_bHeld) {
        if (m_pView != nullptr) {
            m_pView->UpdateRows(nIndex, nIndex);
        }
    } else if (nIndex < m_nRows) {
        // The rewritten rows are kept as one span: 3 and then 9 give 3 to 9, and the rows between
        // are updated needlessly but harmlessly. A row past m_nRows needs no note, as InsertRows
        // will bring it with its current text.
        m_nReplacedFirst = m_nReplacedFirst < 0 ? nIndex : std::min(m_nReplacedFirst, nIndex);
        m_nReplacedLast = std::max(m_nReplacedLast, nIndex);
    }
}

void CLogFeed::OnSelectionChanged(int nIndex) {
    // The line selected may be one the list has not been told of yet.
    Flush();
    if (m_pView != nullptr) {
        m_pView->SelectRow(nIndex);
    }
}

void CLogFeed::OnTopChanged(int nIndex) {
    Flush();
    if (m_pView != nullptr) {
        m_pView->ScrollToRow(nIndex);
    }
}

}  // namespace kelvaro
