/*
 * Mirrors a run log's lines into a list box, with row numbers matching the log's line numbers.
 * Text is fetched from the log during insertion, so the log must already hold a line when its row
 * is inserted or updated.
 */
#include "win/LogListBox.h"

#include "platform/win32/Utf16.h"

namespace kelvaro {

int CLogListBox::Selection() const {
    return static_cast<int>(::SendMessageW(m_hList, LB_GETCURSEL, 0, 0));
}

void CLogListBox::ResetRows() {
    ::SendMessageW(m_hList, LB_RESETCONTENT, 0, 0);
    m_nExtent = 0;
    ::SendMessageW(m_hList, LB_SETHORIZONTALEXTENT, 0, 0);
}

void CLogListBox::InsertRows(int nFirst, int nLast) {
    for (int nRow = nFirst; nRow <= nLast; ++nRow) {
        ::SendMessageW(m_hList, LB_INSERTSTRING, static_cast<WPARAM>(nRow),
                       reinterpret_cast<LPARAM>(Widen(m_log.Line(nRow)).c_str()));
        WidenFor(nRow);
    }
}

// Leaves the sideways extent as it is, even if the longest line goes.
void CLogListBox::DeleteRow(int nRow) {
    ::SendMessageW(m_hList, LB_DELETESTRING, static_cast<WPARAM>(nRow), 0);
}

void CLogListBox::UpdateRows(int nFirst, int nLast) {
    for (int nRow = nFirst; nRow <= nLast; ++nRow) {
        // Deleting and reinserting at the same index keeps the later rows' numbers valid for the
        // next pass.
        DeleteRow(nRow);
        InsertRows(nRow, nRow);
    }
}

void CLogListBox::SelectRow(int nRow) {
    ::SendMessageW(m_hList, LB_SETCURSEL, static_cast<WPARAM>(nRow), 0);
}

void CLogListBox::ScrollToRow(int nRow) {
    ::SendMessageW(m_hList, LB_SETTOPINDEX, static_cast<WPARAM>(nRow), 0);
}

void CLogListBox::WidenFor(int nRow) {
    const HDC hDc = ::GetDC(m_hList);
    // A fresh device context has the system font; measuring needs the list's own.
    const HGDIOBJ hOld = ::SelectObject(hDc, reinterpret_cast<HFONT>(::SendMessageW(m_hList, WM_GETFONT, 0, 0)));
    const std::wstring strLine = Widen(m_log.Line(nRow));
    SIZE size{};
    ::GetTextExtentPoint32W(hDc, strLine.c_str(), static_cast<int>(strLine.size()), &size);
    ::SelectObject(hDc, hOld);
    ::ReleaseDC(m_hList, hDc);
    const int nWidth = size.cx + 8;
    // Grows only: at extent 250, a 300-pixel line gives 308; a 200-pixel one changes nothing.
    if (nWidth > m_nExtent) {
        m_nExtent = nWidth;
        ::SendMessageW(m_hList, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(m_nExtent), 0);
    }
}

}  // namespace kelvaro
