#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvaro {

// The run log: an ordered, never sorted list of text lines with a selection and a top line.
// The line rules live here; a dialog displays it through an observer, the command line
// prints it, tests inspect it. Lines are byte strings (a file name may be any bytes).
class CRunLog {
public:
    // Told of every change right after it happened, so a view can follow line by line.
    class CObserver {
    public:
        virtual ~CObserver() = default;
        virtual void OnLogReset() = 0;
        virtual void OnLineInserted(int nIndex) = 0;
        virtual void OnLineDeleted(int nIndex) = 0;
        // Line i has new text; nothing moved.
        virtual void OnLineReplaced(int nIndex) = 0;
        virtual void OnSelectionChanged(int nIndex) = 0;
        virtual void OnTopChanged(int nIndex) = 0;
    };

    void SetObserver(CObserver* pObserver) { m_pObserver = pObserver; }

    // Removes all lines; no selection, top line 0.
    void Clear();
    // Adds text as the new last line.
    void Append(std::string_view text);
    // Index of the first line, from the top, that begins with key compared without regard
    // to letter case; -1 when there is none.
    int FindPrefix(std::string_view key) const;
    // Removes line i; out of range does nothing.
    void Delete(int nIndex);
    // Inserts text so that it becomes line i (i = -1 or Count() appends); out of range does nothing.
    void Insert(int nIndex, std::string_view text);
    int Count() const { return static_cast<int>(m_lines.size()); }
    // Makes line i the selection (-1: none); out of range selects nothing.
    void Select(int nIndex);
    // Asks for line i to be the first visible line (the view scrolls as far as it can).
    void SetTop(int nIndex);

    // Line i takes the new text in its place: the same as Delete(i) then Insert(i, text), a
    // selection on it included (it goes), without moving the lines after it.
    void Replace(int nIndex, std::string_view text);

    // The line with the key's prefix takes the new text in its place, or text is appended.
    // Returns the index of the line written.
    int ReplaceOrAppend(std::string_view key, std::string_view text);
    // Selects the last line and scrolls it to the top.
    void ShowLast();

    const std::string& Line(int nIndex) const { return m_lines[static_cast<size_t>(nIndex)]; }
    const std::vector<std::string>& Lines() const { return m_lines; }
    int Selection() const { return m_nSelection; }
    int Top() const { return m_nTop; }
    // Grows with every change to the lines, so a writer can tell whether anyone else wrote
    // in between.
    std::uint64_t Revision() const { return m_nRevision; }

private:
    void IndexAppended(int nIndex);
    void DropIndex() { m_nIndexLength = 0; }

    std::vector<std::string> m_lines;
    // The first line for each prefix of one length (folded to lower case), so finding a date
    // key costs the same in a log of thousands of lines. Built on the first search for that
    // length, kept up by appends and same-prefix replacements, dropped by anything else.
    mutable std::unordered_map<std::string, int> m_firstLine;
    mutable size_t m_nIndexLength = 0;  // 0: no index
    int m_nSelection = -1;
    int m_nTop = 0;
    std::uint64_t m_nRevision = 0;
    CObserver* m_pObserver = nullptr;
};

}  // namespace kelvaro
