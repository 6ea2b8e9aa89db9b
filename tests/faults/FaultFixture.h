#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/SortFixture.h"
#include "support/TreeCheck.h"

namespace kelvaro::test {

// A sort against a fault: the sources are snapshotted before the run and checked after it,
// and the output is checked for partial and temporary files.
class CFaultTest : public CSortFixture {
protected:
    std::vector<std::string> Run(const std::string& strOutput, int nCollision = kCollisionAutoRename) {
        m_sources = Snapshot(In());
        return CSortFixture::Run(In(), strOutput, nCollision);
    }

    // The promise: sources untouched, every output file a whole copy, no temporary file.
    void ExpectPromiseKept(const std::string& strOutput) {
        EXPECT_EQ(Snapshot(In()), m_sources) << "a source changed";
        EXPECT_EQ(CheckOutput(strOutput, m_sources), std::vector<std::string>{});
    }

    std::map<std::string, CFileState> m_sources;
};

}  // namespace kelvaro::test
