#include "engine/DateTally.h"

#include <algorithm>
#include <cstdio>

#include "engine/RunLog.h"

namespace kelvaro {

void CDateTally::Add(const std::string& strKey) {
    auto [it, bNew] = m_index.try_emplace(strKey, m_keys.size());
    if (bNew) {
        m_keys.push_back(strKey);
        m_counts.push_back(0);
        m_written.push_back(0);
        m_lines.push_back(-1);
    }
    const std::size_t i = it->second;
    if (m_counts[i] == m_written[i]) {
        m_dirty.push_back(i);  // was clean until now
    }
    ++m_counts[i];
}

void CDateTally::AppendTo(CRunLog& log, std::string_view text) {
    const bool bInStep = m_nLogRevision == log.Revision();
    log.Append(text);
    if (bInStep) {
        m_nLogRevision = log.Revision();
    }
}

void CDateTally::WriteTo(CRunLog& log) {
    // Lines this tally wrote and whose count has not changed since would be rewritten with the
    // same text at the same place: skip them, unless someone else changed the log meanwhile.
    // While nobody else has, a line this tally wrote is still where it wrote it and still the
    // first that starts with its key (no other line starts with a date key, and a tally only
    // replaces in place or appends): it can be replaced there without a search.
    std::vector<std::size_t> order;
    const bool bInStep = m_nLogRevision == log.Revision();
    if (!bInStep) {
        order.resize(m_keys.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
    } else {
        order.swap(m_dirty);
        std::sort(order.begin(), order.end());
    }
    m_dirty.clear();
    for (const std::size_t i : order) {
        char szCount[32];
        std::snprintf(szCount, sizeof szCount, " (%u)", m_counts[i]);
        const std::string strLine = m_keys[i] + szCount;
        if (bInStep && m_lines[i] >= 0) {
            log.Replace(m_lines[i], strLine);
        } else {
            m_lines[i] = log.ReplaceOrAppend(m_keys[i], strLine);
        }
        m_written[i] = m_counts[i];
    }
    m_nLogRevision = log.Revision();
}

}  // namespace kelvaro
