/*
 * Edits a list of text lines and tells the observer, where one is set, once the change is stored.
 * Append goes through Insert, and ReplaceOrAppend chains FindPrefix with Replace or Append.
 * FindPrefix caches the first line for each folded prefix of one key length, so code that alters
 * m_lines must keep that cache true or call DropIndex. Changes to the lines raise the revision;
 * selecting and scrolling do not.
 */
#include "engine/RunLog.h"

namespace kelvaro {
namespace {

char FoldCase(char c) {
    // Folds ASCII letters alone, so the bytes of names in other encodings compare exactly,
    // whatever the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string FoldedPrefix(std::string_view text, size_t nLength) {
    std::string str(text.substr(0, nLength));
    for (char& c : str) {
        c = FoldCase(c);
    }
    return str;
}

}  // namespace

void CRunLog::Clear() {
    m_lines.clear();
    DropIndex();
    m_nSelection = -1;
    m_nTop = 0;
    ++m_nRevision;
    if (m_pObserver != nullptr) {
        m_pObserver->OnLogReset();
    }
}

void CRunLog::Append(std::string_view text) {
    Insert(Count(), text);
}

int CRunLog::FindPrefix(std::string_view key) const {
    if (key.empty()) {
        return m_lines.empty() ? -1 : 0;
    }
    if (m_nIndexLength != key.size()) {
        m_firstLine.clear();
        for (size_t i = m_lines.size(); i-- > 0;) {
            if (m_lines[i].size() >= key.size()) {
                m_firstLine[FoldedPrefix(m_lines[i], key.size())] = static_cast<int>(i);
            }
        }
        m_nIndexLength = key.size();
    }
    const auto it = m_firstLine.find(FoldedPrefix(key, key.size()));
    return it == m_firstLine.end() ? -1 : it->second;
}

void CRunLog::IndexAppended(int nIndex) {
    const std::string& strLine = m_lines[static_cast<size_t>(nIndex)];
    if (m_nIndexLength != 0 && strLine.size() >= m_nIndexLength) {
        m_firstLine.try_emplace(FoldedPrefix(strLine, m_nIndexLength), nIndex);  // an earlier line stays first
    }
}

void CRunLog::Delete(int nIndex) {
    if (nIndex < 0 || nIndex >= Count()) {
        return;
    }
    m_lines.erase(m_lines.begin() + nIndex);
    DropIndex();
    // The selection follows its line; a deleted selected line leaves none.
    if (m_nSelection == nIndex) {
        m_nSelection = -1;
    } else if (m_nSelection > nIndex) {
        --m_nSelection;
    }
    ++m_nRevision;
    if (m_pObserver != nullptr) {
        m_pObserver->OnLineDeleted(nIndex);
    }
}

void CRunLog::Insert(int nIndex, std::string_view text) {
    if (nIndex == -1) {
        nIndex = Count();
    }
    if (nIndex < 0 || nIndex > Count()) {
        return;
    }
    m_lines.emplace(m_lines.begin() + nIndex, text);
    // The list has already grown, so this is true only for a line added at the end, which leaves
    // the indexed positions valid.
    if (nIndex == Count() - 1) {
        IndexAppended(nIndex);
    } else {
        DropIndex();  // every line after it moved
    }
    if (m_nSelection >= nIndex) {
        ++m_nSelection;
    }
    ++m_nRevision;
    if (m_pObserver != nullptr) {
        m_pObserver->OnLineInserted(nIndex);
    }
}

void CRunLog::Select(int nIndex) {
    m_nSelection = (nIndex >= 0 && nIndex < Count()) ? nIndex : -1;
    if (m_pObserver != nullptr) {
        m_pObserver->OnSelectionChanged(m_nSelection);
    }
}

void CRunLog::SetTop(int nIndex) {
    if (nIndex < 0 || nIndex >= Count()) {
        return;
    }
    m_nTop = nIndex;
    if (m_pObserver != nullptr) {
        m_pObserver->OnTopChanged(nIndex);
    }
}

void CRunLog::Replace(int nIndex, std::string_view text) {
    if (nIndex < 0 || nIndex >= Count()) {
        return;
    }
    std::string& strLine = m_lines[static_cast<size_t>(nIndex)];
    // The index survives only if old and new text share the indexed prefix; otherwise its entry
    // could point at a line that no longer matches.
    if (m_nIndexLength != 0 && (strLine.size() < m_nIndexLength || text.size() < m_nIndexLength ||
                                FoldedPrefix(strLine, m_nIndexLength) != FoldedPrefix(text, m_nIndexLength))) {
        DropIndex();
    }
    strLine.assign(text);
    ++m_nRevision;
    if (m_pObserver != nullptr) {
        m_pObserver->OnLineReplaced(nIndex);
    }
    if (m_nSelection == nIndex) {
        Select(-1);
    }
}

int CRunLog::ReplaceOrAppend(std::string_view key, std::string_view text) {
    const int nIndex = FindPrefix(key);
    if (nIndex == -1) {
        Append(text);
        return Count() - 1;
    }
    Replace(nIndex, text);
    return nIndex;
}

void CRunLog::ShowLast() {
    // In an empty log this passes -1: Select clears the selection and SetTop does nothing.
    Select(Count() - 1);
    SetTop(Count() - 1);
}

}  // namespace kelvaro
