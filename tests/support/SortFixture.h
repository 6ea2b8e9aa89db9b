#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/RunState.h"
#include "engine/SortEngine.h"
#include "support/ScriptedHost.h"
#include "support/TempTree.h"

namespace kelvaro::test {

inline const std::int64_t kMay1 = UtcTime(2023, 5, 1);

// A run of the engine on a real temporary tree ("in" and "out" below its root), hosted by a
// scripted window, in UTC.
class CSortFixture : public ::testing::Test {
protected:
    // Runs the engine as the Process button would (or Preview), with the fields as given.
    std::vector<std::string> Run(const std::string& strInput, const std::string& strOutput,
                                 int nCollision = kCollisionAutoRename, bool bPreview = false) {
        m_host.m_strInputField = strInput;
        m_host.m_strOutputField = strOutput;
        m_host.m_nCollisionField = nCollision;
        CSortEngine engine(m_host, *m_pFs);
        bPreview ? engine.Preview() : engine.Sort();
        m_summary = engine.Summary();
        return m_host.m_log.Lines();
    }

    std::string In(const std::string& strRelative = "") const { return m_tree.Path("in" + strRelative); }
    std::string Out(const std::string& strRelative = "") const { return m_tree.Path("out" + strRelative); }

    CTimeZone m_tz{"UTC0"};
    CTempTree m_tree;
    CScriptedHost m_host;
    CFileSystem m_realFs;
    CFileSystem* m_pFs = &m_realFs;  // point it at a faulty file system to inject faults
    CRunSummary m_summary;
};

}  // namespace kelvaro::test
