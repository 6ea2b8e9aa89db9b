#include "engine/RunLog.h"

namespace kelvaro {
namespace {

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view key) {
    if (text.size() < key.size()) {
        return false;
    }
    for (size_t i = 0; i < key.size(); ++i) {
        if (FoldCase(text[i]) != FoldCase(key[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

void CRunLog::Clear() {
    m_lines.clear();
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
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (StartsWithNoCase(m_lines[i], key)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CRunLog::Delete(int nIndex) {
    if (nIndex < 0 || nIndex >= Count()) {
        return;
    }
    m_lines.erase(m_lines.begin() + nIndex);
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
    m_lines[static_cast<size_t>(nIndex)].assign(text);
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
    Select(Count() - 1);
    SetTop(Count() - 1);
}

}  // namespace kelvaro
