#pragma once

#include <windows.h>

#include "engine/RunLog.h"
#include "front/LogView.h"

namespace kelvaro {

// The log list of the Win32 dialog: a list box (control 1004) that shows a run log's lines as
// the log's feed tells it, one list-box message a row. A long line is shown whole: the list
// scrolls sideways as far as its longest line, so that a failure's file name and reason can be
// read.
class CLogListBox : public CLogView {
public:
    // Reads the lines of log, which must outlive it.
    explicit CLogListBox(const CRunLog& log) : m_log(log) {}

    // The list box, once the dialog has made it.
    void Attach(HWND hList) { m_hList = hList; }
    HWND GetSafeHwnd() const { return m_hList; }
    // The selected row; -1 for none.
    int Selection() const;

    void ResetRows() override;
    void InsertRows(int nFirst, int nLast) override;
    void DeleteRow(int nRow) override;
    void UpdateRows(int nFirst, int nLast) override;
    void SelectRow(int nRow) override;
    void ScrollToRow(int nRow) override;

private:
    // Lets the list scroll sideways as far as row nRow needs.
    void WidenFor(int nRow);

    const CRunLog& m_log;
    HWND m_hList = nullptr;
    int m_nExtent = 0;  // how far the list scrolls sideways, in pixels
};

}  // namespace kelvaro
