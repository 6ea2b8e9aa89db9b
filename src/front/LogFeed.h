#pragma once

#include "engine/RunLog.h"

namespace kelvaro {

class CLogView;

// Hands every change of a run log to a dialog's log list, the same in every dialog: line by line,
// or, while held (during a run), the lines appended and the lines rewritten in place in one batch
// at each Flush, so that the list lays its rows out once a flush rather than once a line.
// Everything else (a reset, a line inserted or deleted among the rows the list shows, a selection,
// a top line) reaches the list at once, after what was held.
class CLogFeed : private CRunLog::CObserver {
public:
    // Follows log until destroyed; log must outlive it.
    explicit CLogFeed(CRunLog& log);
    ~CLogFeed() override;
    CLogFeed(const CLogFeed&) = delete;
    CLogFeed& operator=(const CLogFeed&) = delete;

    // The list to tell from now on (nullptr: none), which is first shown the log as it stands.
    void SetView(CLogView* pView);
    // Held (true): appended and rewritten lines wait for the next Flush. Released (false):
    // flushes, then tells every change as it comes again.
    void Hold(bool bHold);
    // Tells the list what is held; nothing when nothing is.
    void Flush();

private:
    void OnLogReset() override;
    void OnLineInserted(int nIndex) override;
    void OnLineDeleted(int nIndex) override;
    void OnLineReplaced(int nIndex) override;
    void OnSelectionChanged(int nIndex) override;
    void OnTopChanged(int nIndex) override;
    void FlushReplaced();

    CRunLog& m_log;
    CLogView* m_pView = nullptr;
    // The list shows the log's first m_nRows lines; while held, the lines after them wait, and
    // rows m_nReplacedFirst to m_nReplacedLast (-1: none) have new text the list has not been told.
    int m_nRows = 0;
    bool m_bHeld = false;
    int m_nReplacedFirst = -1;
    int m_nReplacedLast = -1;
};

}  // namespace kelvaro
