#pragma once

namespace kelvaro {

// A dialog's log list, as the run log's feed (CLogFeed) tells it what to show. Row i shows line
// i of the log the feed follows, from the moment the row is told; the list reads the line's text
// there (UTF-8, possibly with bytes that are not) whenever it draws it.
class CLogView {
public:
    virtual ~CLogView() = default;

    // Every row goes.
    virtual void ResetRows() = 0;
    // Rows nFirst to nLast come (lines inserted there, or appended); the rows from nFirst on
    // move down behind them.
    virtual void InsertRows(int nFirst, int nLast) = 0;
    // Row nRow goes; the rows after it move up.
    virtual void DeleteRow(int nRow) = 0;
    // Rows nFirst to nLast have new text; nothing moved.
    virtual void UpdateRows(int nFirst, int nLast) = 0;
    // Row nRow is the selection (-1: none).
    virtual void SelectRow(int nRow) = 0;
    // Row nRow is to be the first one visible (the list scrolls as far as it can).
    virtual void ScrollToRow(int nRow) = 0;
};

}  // namespace kelvaro
