#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/RunState.h"
#include "engine/SortEngine.h"
#include "support/ScriptedHost.h"
#include "support/TempTree.h"
#include "support/TreeCheck.h"

namespace kelvaro::test {

// A sort against a fault: the sources are snapshotted before the run and checked after it,
// and the output is checked for partial and temporary files.
class CFaultTest : public ::testing::Test {
protected:
    std::vector<std::string> Run(const std::string& strOutput, int nCollision = kCollisionAutoRename) {
        m_sources = Snapshot(In());
        m_host.m_strInputField = In();
        m_host.m_strOutputField = strOutput;
        m_host.m_nCollisionField = nCollision;
        CSortEngine engine(m_host, *m_pFs);
        engine.OnProcess();
        m_summary = engine.Summary();
        return m_host.m_log.Lines();
    }

    // The promise: sources untouched, every output file a whole copy, no temporary file.
    void ExpectPromiseKept(const std::string& strOutput) {
        EXPECT_EQ(Snapshot(In()), m_sources) << "a source changed";
        EXPECT_EQ(CheckOutput(strOutput, m_sources), std::vector<std::string>{});
    }

    std::string In(const std::string& strRelative = "") const { return m_tree.Path("in" + strRelative); }
    std::string Out(const std::string& strRelative = "") const { return m_tree.Path("out" + strRelative); }

    CTimeZone m_tz{"UTC0"};
    CTempTree m_tree;
    CScriptedHost m_host;
    CFileSystem m_realFs;
    CFileSystem* m_pFs = &m_realFs;
    CRunSummary m_summary;
    std::map<std::string, CFileState> m_sources;
};

inline const std::int64_t kMay1 = UtcTime(2023, 5, 1);

}  // namespace kelvaro::test
