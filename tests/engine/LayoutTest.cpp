// Folder layouts: the folders a date goes to below the output root, made and held like the date
// folders of the default layout. Built for Linux and, through KELVARO_SHARED_TESTS, for Windows.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/SortEngine.h"
#include "engine/TargetNames.h"
#include "support/SortFixture.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using Lines = std::vector<std::string>;
using test::kMay1;
using test::UtcTime;

struct CLayoutCase {
    const char* pszName;
    std::int32_t nLayout;
    const char* pszJanuary;  // where 2023-01-06 goes, folders joined with '/'
    const char* pszMay;      // and 2023-05-01
    friend void PrintTo(const CLayoutCase& c, std::ostream* pOut) { *pOut << c.pszName; }
};

// A path written with '/' in the system's form.
std::string Native(const std::string& strPath) {
    std::string strNative;
    for (const char c : strPath) {
        strNative += c == '/' ? kPathSeparator : c;
    }
    return strNative;
}

class LayoutTest : public test::CSortFixture, public ::testing::WithParamInterface<CLayoutCase> {
protected:
    // A run or its preview in the case's layout, and where each file went or would go.
    std::vector<std::tuple<std::string, std::string, EPlacement>> Go(bool bPreview) {
        m_host.m_strInputField = In();
        m_host.m_strOutputField = Out();
        m_host.m_state.m_nLayout = GetParam().nLayout;
        m_host.m_placements.clear();
        CSortEngine engine(m_host, *m_pFs);
        bPreview ? engine.Preview() : engine.Sort();
        m_summary = engine.Summary();
        std::vector<std::tuple<std::string, std::string, EPlacement>> placements;
        for (const CPlacement& placement : m_host.m_placements) {
            placements.emplace_back(placement.strSource, placement.strTarget, placement.kind);
        }
        return placements;
    }
};

// Each layout puts a date's files in its folders, the log names them as the layout makes them,
// the collision choice acts in the last of them, and the preview says all of it first.
TEST_P(LayoutTest, PutsEachDateInItsFolders) {
    const std::int64_t kJanuary6 = UtcTime(2023, 1, 6);
    for (int i = 0; i < 4; ++i) {
        m_tree.MakeFile("in/IMG_" + std::to_string(i) + ".JPG", "january " + std::to_string(i), kJanuary6);
    }
    m_tree.MakeFile("in/sub/IMG_0.JPG", "another", kJanuary6);  // the same name, the same day
    m_tree.MakeFile("in/may.txt", "may", kMay1);
    const auto plan = Go(true);
    EXPECT_FALSE(std::filesystem::exists(Out()));
    const auto done = Go(false);
    EXPECT_EQ(plan, done);
    const std::string strJanuary = Native(GetParam().pszJanuary);
    EXPECT_EQ(m_host.m_log.Lines(), (Lines{strJanuary + " (4)", "Done!", "Files copied: 6"}));
    // Joined rather than added up: "/" + a string sets off a false -Wrestrict in the Windows g++ 12.
    EXPECT_EQ(test::ReadFile(Out(kPathSeparator + JoinPath(strJanuary, "IMG_0_0001.JPG"))), "another");
    EXPECT_EQ(test::ReadFile(Out(kPathSeparator + JoinPath(Native(GetParam().pszMay), "may.txt"))), "may");
    EXPECT_EQ(std::get<1>(done.back()), JoinPath(strJanuary, "IMG_0_0001.JPG"));
    EXPECT_EQ(std::get<2>(done.back()), EPlacement::Numbered);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest,
                         ::testing::Values(CLayoutCase{"Day", kLayoutDay, "2023-01-06", "2023-05-01"},
                                           CLayoutCase{"YearMonthDay", kLayoutYearMonthDay, "2023/01/06", "2023/05/01"},
                                           CLayoutCase{"YearDay", kLayoutYearDay, "2023/2023-01-06", "2023/2023-05-01"},
                                           CLayoutCase{"YearMonth", kLayoutYearMonth, "2023/01", "2023/05"}),
                         [](const ::testing::TestParamInfo<CLayoutCase>& param) {
                             return std::string(param.param.pszName);
                         });

#ifndef _WIN32
class LayoutFaultTest : public test::CSortFixture {
protected:
    Lines Run(std::int32_t nLayout) {
        m_host.m_state.m_nLayout = nLayout;
        return CSortFixture::Run(In(), Out());
    }
};

// A folder of the layout above the date folder is a link (planted in a shared output): nothing
// is written through it, and the files say which folder it is.
TEST_F(LayoutFaultTest, AYearFolderThatIsALinkIsNotFollowed) {
    m_tree.MakeFile("in/a.jpg", "a", kMay1);
    m_tree.MakeFolder("elsewhere");
    m_tree.MakeFolder("out");
    std::filesystem::create_directory_symlink(m_tree.Path("elsewhere"), Out("/2023"));
    EXPECT_EQ(Run(kLayoutYearMonthDay), (Lines{"Cannot copy '" + In("/a.jpg") + "': the date folder '" + Out("/2023") +
                                                   "' is a link; nothing is written through it",
                                               "Done!", "Files copied: 0", "Files failed: 1"}));
    EXPECT_TRUE(std::filesystem::is_empty(m_tree.Path("elsewhere")));
}

// A month folder moved away during the run takes its day's copies along: the run says so, and
// the files after it go into folders made again at the names, not into the moved ones.
TEST_F(LayoutFaultTest, AMonthFolderMovedAwayMidRunIsFound) {
    for (int i = 0; i < 8; ++i) {
        m_tree.MakeFile("in/f" + std::to_string(i), "file " + std::to_string(i), kMay1);
    }
    m_tree.MakeFolder("elsewhere");
    m_host.m_onPump = [&](int nPump, const char*) {
        if (nPump == 1) {  // after the first four copies, whose folder was found in place
            std::filesystem::rename(Out("/2023/05"), m_tree.Path("elsewhere/05"));
        }
    };
    EXPECT_EQ(Run(kLayoutYearMonthDay), (Lines{"2023/05/01 (8)",
                                               "The date folder '" + Out("/2023/05/01") +
                                                   "' was moved away during the run: 8 copies are not in the output",
                                               "Done!", "Files copied: 0", "Files failed: 8"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_tree.Path("elsewhere/05/01")),
                            std::filesystem::directory_iterator()),
              8);
    EXPECT_FALSE(std::filesystem::exists(Out("/2023/05")));
}
#endif

}  // namespace
}  // namespace kelvaro
