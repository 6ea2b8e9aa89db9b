#pragma once

#include <map>
#include <string>

#include "datetaken/DateTakenReader.h"

namespace kelvaro::test {

// Answers from a table by file name (a reason for a file that cannot be read), and counts
// the questions.
class CScriptedDateTaken : public CDateTakenReader {
public:
    bool Read(CFileSystem& /*fs*/, const CSourceFile& /*source*/, const std::string& strName,
              CDateTaken& taken) override {
        ++m_nReads;
        const auto it = m_dates.find(strName);
        if (it == m_dates.end()) {
            const auto itWhy = m_whyNot.find(strName);
            taken.strWhyNot = itWhy == m_whyNot.end() ? "" : itWhy->second;
            return false;
        }
        taken = it->second;
        return true;
    }
    void EndRun() override { ++m_nRunsEnded; }

    std::map<std::string, CDateTaken> m_dates;
    std::map<std::string, std::string> m_whyNot;
    int m_nReads = 0;
    int m_nRunsEnded = 0;
};

// A camera's clock reading, as its metadata writes it.
inline CDateTaken WallClock(int nYear, int nMonth, int nDay) {
    CDateTaken taken;
    taken.kind = CDateTaken::EKind::WallClock;
    taken.date = {nYear, nMonth, nDay};
    return taken;
}

}  // namespace kelvaro::test
