// The engine's scenarios, written once and run on both platforms (this file is built into the
// Linux engine tests and into the Windows tests run under Wine): the worked examples, the
// collision choices, Skip Identical, the output inside the input, links to folders. A row a
// platform cannot show is skipped with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/SortEngine.h"
#include "engine/TargetNames.h"
#include "engine/TreeCounter.h"
#include "support/CaseName.h"
#include "support/SortFixture.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using test::ReadFile;
using test::UtcTime;
using Lines = std::vector<std::string>;

using SortEngineTest = test::CSortFixture;
using test::kMay1;

TEST_F(SortEngineTest, TenFilesOfOneDayShowTheCountOfTheEighth) {
    for (int i = 0; i < 10; ++i) {
        m_tree.MakeFile("in/f" + std::to_string(i), "file " + std::to_string(i), kMay1);
    }
    EXPECT_EQ(Run(In(), Out(), kCollisionOverwrite), (Lines{"2023-05-01 (8)", "Done!", "Files copied: 10"}));
    EXPECT_EQ(m_host.m_strStatus, "f7");
    EXPECT_EQ(m_host.m_log.Selection(), 2);
    EXPECT_EQ(ReadFile(Out("/2023-05-01/f9")), "file 9");
    EXPECT_EQ(m_host.m_updates, (std::vector<bool>{true}));
}

TEST_F(SortEngineTest, EachFolderShowsItsOwnCountOnTheSharedLine) {
    for (int i = 0; i < 5; ++i) {
        m_tree.MakeFile("in/A/a" + std::to_string(i), "a", kMay1);
    }
    for (int i = 0; i < 4; ++i) {
        m_tree.MakeFile("in/B/b" + std::to_string(i), "b", kMay1);
    }
    std::vector<int> counts;
    m_host.m_onPump = [&](int, const char* pszKind) {
        if (std::string(pszKind) == "raw") {
            counts.push_back(static_cast<int>(m_host.m_log.Lines().size()));
        }
    };
    EXPECT_EQ(Run(In(), Out()), (Lines{"2023-05-01 (4)", "Done!", "Files copied: 9"}));
    EXPECT_EQ(counts, (std::vector<int>{1, 1}));  // B replaced A's line rather than adding one
}

TEST_F(SortEngineTest, StopDuringAEndsAtItsNextPollPointAndSkipsB) {
    for (int i = 0; i < 5; ++i) {
        m_tree.MakeFile("in/A/a" + std::to_string(i), "a", kMay1);
    }
    for (int i = 0; i < 4; ++i) {
        m_tree.MakeFile("in/B/b" + std::to_string(i), "b", kMay1);
    }
    // Pump 1 is the root's pump after its (empty) file pass; the click lands while A copies.
    m_host.m_onPump = [&](int nPump, const char*) {
        if (nPump == 1) {
            m_host.m_state.m_bStop = true;
        }
    };
    EXPECT_EQ(Run(In(), Out()), (Lines{"Stopped!", "Done!", "Files copied: 0"}));

    m_host.m_onPump = [&](int nPump, const char*) {
        if (nPump == 2) {
            m_host.m_state.m_bStop = true;
        }
    };
    std::filesystem::remove_all(Out());
    m_host.m_nPumps = 0;
    EXPECT_EQ(Run(In(), Out()), (Lines{"2023-05-01 (4)", "Stopped!", "Done!", "Files copied: 4"}));
    EXPECT_EQ(m_tree.Files().size(), 9u + 4u);  // the 4 copies of A, nothing of B
    EXPECT_FALSE(std::filesystem::exists(Out("/2023-05-01/a4")));
    EXPECT_EQ(m_host.m_log.Selection(), 3);
}

// A Stop or Close while one large file is copied, or compared with a file already there, is
// seen within the file: the file is dropped (no temporary, no partial copy, an existing target
// untouched), and the bar counts neither it nor its bytes.
class StopWithinAFileTest : public SortEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StopWithinAFileTest, DropsTheFileInFlight) {
    const bool bCompare = GetParam();
    const std::string strLarge(8 << 20, 'x');
    m_tree.MakeFile("in/large", strLarge, kMay1);
    if (bCompare) {
        m_tree.MakeFile("out/2023-05-01/large", strLarge, kMay1);
    }
    m_host.m_bWantsProgress = true;
    std::int64_t nBytesInFlight = 0;
    m_host.m_onPump = [&](int nPump, const char*) {
        if (nPump == 1) {
            nBytesInFlight = m_host.m_progress.back().nBytesDone;
            m_host.m_state.m_bStop = true;
        }
    };
    EXPECT_EQ(Run(In(), Out(), bCompare ? kCollisionSkipIdentical : kCollisionAutoRename),
              (Lines{"Stopped!", "Done!", "Files copied: 0"}));
    EXPECT_GT(nBytesInFlight, 0);
    EXPECT_LT(nBytesInFlight, std::int64_t{8} << 20);
    const CRunProgress& last = m_host.m_progress.back();
    EXPECT_TRUE(last.bStopped);
    EXPECT_EQ(last.nFilesDone, 0);
    EXPECT_EQ(last.nBytesDone, 0);
    EXPECT_EQ(m_tree.Entries(), bCompare ? (Lines{"in/", "in/large", "out/", "out/2023-05-01/", "out/2023-05-01/large"})
                                         : (Lines{"in/", "in/large", "out/", "out/2023-05-01/"}));
    if (bCompare) {
        EXPECT_EQ(ReadFile(Out("/2023-05-01/large")), strLarge);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, StopWithinAFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? std::string("Comparison") : std::string("Copy");
                         });

TEST_F(SortEngineTest, RunsThatCannotStartSayWhyInOneLine) {
    m_tree.MakeFile("in/x", "x", kMay1);
    m_tree.MakeFile("afile", "x", kMay1);
    m_host.m_state.m_nFilesCopied = 7;

    EXPECT_EQ(Run("", Out()), (Lines{"Folder does not exist"}));
    EXPECT_EQ(m_host.m_updates.back(), false);  // the fields get the run state back
    EXPECT_EQ(m_host.m_state.m_nFilesCopied, 7);

    EXPECT_EQ(Run(In(), m_tree.Path("afile")),
              (Lines{"Cannot use the output folder '" + m_tree.Path("afile") + "': Not a directory"}));
    EXPECT_EQ(Run(In(), m_tree.Path("no/such")),
              (Lines{"Cannot use the output folder '" + m_tree.Path("no/such") + "': No such file or directory"}));
    EXPECT_EQ(Run(In(), ""), (Lines{"Cannot use the output folder '': No such file or directory"}));
    EXPECT_FALSE(m_summary.bStarted);
    EXPECT_EQ(m_tree.Files().size(), 2u);

    // A preview fails as the run would.
    for (const std::string& strOutput : {m_tree.Path("afile"), m_tree.Path("no/such"), std::string()}) {
        const Lines run = Run(In(), strOutput);
        EXPECT_EQ(Run(In(), strOutput, kCollisionAutoRename, true), run) << "'" << strOutput << "'";
        EXPECT_FALSE(m_summary.bStarted);
    }
}

TEST_F(SortEngineTest, AnEmptyTreeMakesOnlyTheOutputRoot) {
    m_tree.MakeFolder("in/empty/deeper");
    EXPECT_EQ(Run(In(), Out("///")), (Lines{"Done!", "Files copied: 0"}));
    EXPECT_EQ(m_tree.Entries(), (Lines{"in/", "in/empty/", "in/empty/deeper/", "out/"}));
}

// An input that is a file exists, so the run starts; its folder pass reports that it cannot be
// read, and the summary tells the command line it was no input to use.
TEST_F(SortEngineTest, AnInputRootThatIsAFileIsReported) {
    const std::string strFile = m_tree.MakeFile("in", "x", kMay1);
    EXPECT_EQ(Run(strFile, Out()), (Lines{"Cannot read folder '" + strFile + "': Not a directory", "Done!",
                                          "Files copied: 0", "Files failed: 1"}));
    EXPECT_TRUE(m_summary.bInputUnreadable);
}

struct CCollisionCase {
    const char* pszName;
    friend void PrintTo(const CCollisionCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    int nCollision;
    Lines expected;  // "name=contents" in the date folder
};

class CollisionTest : public SortEngineTest, public ::testing::WithParamInterface<CCollisionCase> {};

TEST_P(CollisionTest, SameNameFromTwoFolders) {
    m_tree.MakeFile("in/A/IMG_0001.JPG", "first", kMay1);
    m_tree.MakeFile("in/B/IMG_0001.JPG", "second", kMay1);
    m_tree.MakeFile("in/C/IMG_0001.JPG", "third", kMay1);
    m_tree.MakeFile("out/2023-05-01/IMG_0001_0002.JPG", "someone else's", kMay1);
    Run(In(), Out(), GetParam().nCollision);
    Lines found;
    for (const auto& [strPath, strContents] : m_tree.Files()) {
        if (strPath.rfind("out/", 0) == 0) {
            found.push_back(std::filesystem::path(strPath).filename().string() + "=" + strContents);
        }
    }
    EXPECT_EQ(found, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Policies, CollisionTest,
    ::testing::Values(
        CCollisionCase{"Overwrite", kCollisionOverwrite, {"IMG_0001.JPG=third", "IMG_0001_0002.JPG=someone else's"}},
        CCollisionCase{"AutoRenameTakesTheFirstFreeNumber",
                       kCollisionAutoRename,
                       {"IMG_0001.JPG=first", "IMG_0001_0001.JPG=second", "IMG_0001_0002.JPG=someone else's",
                        "IMG_0001_0003.JPG=third"}},
        CCollisionCase{"NoButtonCheckedNeverOverwrites",
                       -1,
                       {"IMG_0001.JPG=first", "IMG_0001_0001.JPG=second", "IMG_0001_0002.JPG=someone else's",
                        "IMG_0001_0003.JPG=third"}}),
    test::CCaseName());

struct CSkipCase {
    const char* pszName;
    friend void PrintTo(const CSkipCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::string strSource;  // in/IMG.JPG
    Lines existing;         // "name=contents" in the date folder before the run
    Lines expected;         // "name=contents" in the date folder after it
    int nCopied;
    int nIdentical;
};

class SkipIdenticalTest : public SortEngineTest, public ::testing::WithParamInterface<CSkipCase> {
protected:
    Lines DateFolder() const {
        Lines found;
        for (const auto& [strPath, strContents] : m_tree.Files()) {
            if (strPath.rfind("out/2023-05-01/", 0) == 0) {
                found.push_back(strPath.substr(15) + "=" + strContents);
            }
        }
        return found;
    }
};

// At every taken name, in order (the name, _0001, _0002, ...): the same bytes end the search
// with nothing copied; other bytes go on to the next number; a free name gets the copy.
TEST_P(SkipIdenticalTest, CopiesOnlyWhatIsNotAlreadyThere) {
    m_tree.MakeFile("in/IMG.JPG", GetParam().strSource, kMay1);
    m_tree.MakeFolder("out/2023-05-01");
    for (const std::string& strFile : GetParam().existing) {
        const auto nEq = strFile.find('=');
        m_tree.MakeFile("out/2023-05-01/" + strFile.substr(0, nEq), strFile.substr(nEq + 1), kMay1);
    }
    const Lines lines = Run(In(), Out(), kCollisionSkipIdentical);
    EXPECT_EQ(m_host.m_state.m_nFilesCopied, GetParam().nCopied);
    EXPECT_EQ(m_summary.nIdentical, GetParam().nIdentical);
    EXPECT_EQ(m_summary.nFailed, 0);
    if (GetParam().nIdentical > 0) {
        EXPECT_EQ(lines.back(), "Files already there (identical): 1");
    }
    EXPECT_EQ(DateFolder(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipIdenticalTest,
    ::testing::Values(
        CSkipCase{"FreeName", "photo", {}, {"IMG.JPG=photo"}, 1, 0},
        CSkipCase{"Identical", "photo", {"IMG.JPG=photo"}, {"IMG.JPG=photo"}, 0, 1},
        CSkipCase{"DifferentThenIdenticalNumbered",
                  "photo",
                  {"IMG.JPG=other", "IMG_0001.JPG=photo"},
                  {"IMG.JPG=other", "IMG_0001.JPG=photo"},
                  0,
                  1},
        CSkipCase{"DifferentThenFree", "photo", {"IMG.JPG=other"}, {"IMG.JPG=other", "IMG_0001.JPG=photo"}, 1, 0},
        CSkipCase{"TwoDifferentThenFree",
                  "photo",
                  {"IMG.JPG=other", "IMG_0001.JPG=third"},
                  {"IMG.JPG=other", "IMG_0001.JPG=third", "IMG_0002.JPG=photo"},
                  1,
                  0},
        CSkipCase{"SameSizeDifferentBytes", "photo", {"IMG.JPG=phot0"}, {"IMG.JPG=phot0", "IMG_0001.JPG=photo"}, 1, 0},
        CSkipCase{"LongerThenIdentical",
                  "photo",
                  {"IMG.JPG=photo and more", "IMG_0001.JPG=photo"},
                  {"IMG.JPG=photo and more", "IMG_0001.JPG=photo"},
                  0,
                  1},
        CSkipCase{"EmptyFiles", "", {"IMG.JPG="}, {"IMG.JPG="}, 0, 1},
        // A numbered name deleted since: the bytes stand at a later number all the same.
        CSkipCase{"IdenticalPastAGap",
                  "photo",
                  {"IMG.JPG=other", "IMG_0002.JPG=photo"},
                  {"IMG.JPG=other", "IMG_0002.JPG=photo"},
                  0,
                  1},
        CSkipCase{
            "DifferentPastAGapThenTheFirstFree",
            "photo",
            {"IMG.JPG=other", "IMG_0002.JPG=third", "IMG_0002_0001.JPG=photo", "IMG_2.JPG=photo"},
            {"IMG.JPG=other", "IMG_0001.JPG=photo", "IMG_0002.JPG=third", "IMG_0002_0001.JPG=photo", "IMG_2.JPG=photo"},
            1,
            0}),
    test::CCaseName());

// Bytes beyond one read buffer are compared too, and a difference in the last byte counts.
TEST_F(SortEngineTest, SkipIdenticalComparesLargeFilesToTheLastByte) {
    std::string strBig(600 * 1024, 'x');
    m_tree.MakeFile("in/a/big", strBig, kMay1);
    m_tree.MakeFile("in/b/big", strBig, kMay1);
    strBig.back() = 'y';
    m_tree.MakeFile("in/c/big", strBig, kMay1);
    EXPECT_EQ(Run(In(), Out(), kCollisionSkipIdentical),
              (Lines{"Done!", "Files copied: 2", "Files already there (identical): 1"}));
    EXPECT_EQ(ReadFile(Out("/2023-05-01/big_0001")), strBig);
}

// The same-file rule comes first: a source that is its own target is already in place.
TEST_F(SortEngineTest, SkipIdenticalLeavesASourceThatIsItsOwnTarget) {
    m_tree.MakeFile("in/IMG.JPG", "photo", kMay1);
    Run(In(), In(), kCollisionSkipIdentical);
    EXPECT_EQ(Run(In(), In(), kCollisionSkipIdentical),
              (Lines{"Done!", "Files copied: 0", "Files already in place: 1", "Files already there (identical): 1"}));
    EXPECT_EQ(m_tree.Entries(), (Lines{"in/", "in/2023-05-01/", "in/2023-05-01/IMG.JPG", "in/IMG.JPG"}));
}

TEST_F(SortEngineTest, OutputInsideTheInputNeverCopiesACopyNorTouchesASource) {
    m_tree.MakeFile("in/a.jpg", "a", kMay1);
    m_tree.MakeFile("in/sub/b.jpg", "b", UtcTime(2022, 2, 2));
    const auto sources = m_tree.Files();
    for (int nRun = 0; nRun < 2; ++nRun) {
        Run(In(), In(), kCollisionOverwrite);
        EXPECT_EQ(m_summary.nFailed, 0);
    }
    // The second run meets the first run's copies as files of the input: "Overwrite" does not
    // replace them, so the sources get numbered copies; every copy is already in place.
    EXPECT_EQ(m_host.m_log.Lines(), (Lines{"Done!", "Files copied: 2", "Files already in place: 3"}));
    for (int nRun = 0; nRun < 2; ++nRun) {
        Run(In(), In(), kCollisionAutoRename);
    }
    auto files = m_tree.Files();
    for (const auto& [strPath, strContents] : sources) {
        EXPECT_EQ(files[strPath], strContents) << strPath;
    }
    // Each run numbers new copies of the sources; none is a copy of a copy (no _0001_0001).
    for (const auto& [strPath, strContents] : files) {
        EXPECT_EQ(strPath.find("_0001_"), std::string::npos) << strPath;
    }
    EXPECT_TRUE(files.count("in/2023-05-01/a_0002.jpg"));
}

TEST_F(SortEngineTest, AFolderLinkBackIntoAnAncestorIsNotEntered) {
    m_tree.MakeFile("in/a/x", "x", kMay1);
    for (const auto& [pszLink, pszTarget] : {std::pair{"in/a/up", ".."}, std::pair{"in/a/self", "../a"}}) {
        if (const std::string strWhyNot = m_tree.MakeFolderLink(pszLink, pszTarget); !strWhyNot.empty()) {
            GTEST_SKIP() << strWhyNot;
        }
    }
    const Lines lines = Run(In(), Out());
    EXPECT_EQ(lines, (Lines{"Skipped folder '" + In("/a/self") + "': it leads back into a folder above it",
                            "Skipped folder '" + In("/a/up") + "': it leads back into a folder above it", "Done!",
                            "Files copied: 1"}));
}

// The tally lines written only when their count changed must end up line for line as if
// every line were rewritten at every fourth file, also when someone else edits the log.
TEST_F(SortEngineTest, TallyLinesMatchAFullRewriteEvenWhenTheLogIsEditedMeanwhile) {
    const int aDays[] = {3, 1, 3, 2, 5, 1, 1, 4, 3, 6, 7, 2, 2, 1, 5, 5, 8, 1, 3, 9, 9, 9, 2, 1, 6, 6, 7, 1, 3, 2};
    std::vector<std::string> keys;
    for (size_t i = 0; i < std::size(aDays); ++i) {
        const std::string strName = (i < 10 ? "f0" : "f") + std::to_string(i);
        m_tree.MakeFile("in/" + strName, "x", UtcTime(2023, 5, aDays[i]));
        keys.push_back(DateKey(UtcTime(2023, 5, aDays[i])));
    }
    auto edit = [](CRunLog& log, int nPump) {
        if (nPump == 2) {
            log.Insert(0, "2023-05-01 typed by hand");
        } else if (nPump == 4) {
            log.Delete(1);
        }
    };
    // At the second and fourth pump of the tally (after f07 and f15), whatever other pumps a
    // slow machine adds within a listing or a file.
    std::string strLastStatus;
    m_host.m_onPump = [&](int, const char*) {
        if (m_host.m_strStatus != strLastStatus) {
            strLastStatus = m_host.m_strStatus;
            edit(m_host.m_log, strLastStatus == "f07" ? 2 : strLastStatus == "f15" ? 4 : 0);
        }
    };
    const Lines lines = Run(In(), Out());

    CRunLog expected;
    std::vector<std::string> tallyKeys;
    std::vector<int> tallyCounts;
    int nPump = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto it = std::find(tallyKeys.begin(), tallyKeys.end(), keys[i]);
        if (it == tallyKeys.end()) {
            tallyKeys.push_back(keys[i]);
            tallyCounts.push_back(1);
        } else {
            ++tallyCounts[static_cast<size_t>(it - tallyKeys.begin())];
        }
        if ((i + 1) % 4 == 0) {
            for (size_t k = 0; k < tallyKeys.size(); ++k) {
                expected.ReplaceOrAppend(tallyKeys[k], tallyKeys[k] + " (" + std::to_string(tallyCounts[k]) + ")");
            }
            edit(expected, ++nPump);
        }
    }
    edit(expected, ++nPump);
    expected.Append("Done!");
    expected.Append("Files copied: 30");
    EXPECT_EQ(lines, expected.Lines());
}

// 23 folders, one inside the next, each also reached by two links from its parent: 3^22 ways
// through the tree, no loop. Each folder is sorted once, and a second way to it says so once.
TEST_F(SortEngineTest, EachFolderIsSortedOnceHoweverManyLinksLeadToIt) {
    std::string strFolder = "in";
    for (int i = 0; i < 23; ++i) {
        m_tree.MakeFile(strFolder + "/f" + std::to_string(i), "file " + std::to_string(i), kMay1);
        if (i < 22) {
            m_tree.MakeFolder(strFolder + "/d");
            for (const char* pszLink : {"/l1", "/l2"}) {
                if (const std::string strWhyNot = m_tree.MakeFolderLink(strFolder + pszLink, "d"); !strWhyNot.empty()) {
                    GTEST_SKIP() << strWhyNot;
                }
            }
            strFolder += "/d";
        }
    }
    // A run that walks the ways, not the folders, would pump millions of times: stop it early.
    m_host.m_onPump = [&](int nPump, const char*) {
        if (nPump > 1000) {
            m_host.m_state.m_bStop = true;
        }
    };
    const Lines lines = Run(In(), Out());
    EXPECT_EQ(m_host.m_state.m_nFilesCopied, 23);
    EXPECT_FALSE(m_summary.bStopped);
    EXPECT_EQ(m_summary.nFailed, 0);
    // The root's link l1 leads to d, sorted just before (with everything below it).
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Folder '" + In("/l1") + "' was already sorted through '" + In("/d") + "'"),
              lines.end());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& s) { return s.find("was already sorted through") != s.npos; }),
              22);
    // The count follows the same rule, so the totals match what the run met.
    CTreeCounter counter;
    counter.Start(In());
    for (int i = 0; i < 2000 && !counter.IsFinal(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(counter.IsFinal());
    EXPECT_EQ(counter.Files(), 23);
}

// Files copied at once name, log and count every file as one file after the other would: the
// same tree (names and bytes), the same log line for line, whatever the collision choice, with
// names clashing across folders, over what the output already holds, and over days.
TEST_F(SortEngineTest, ManyFilesAtOnceDoWhatOneAtATimeDoes) {
    const std::int64_t kDays[] = {kMay1, UtcTime(2023, 5, 2), UtcTime(2021, 1, 1), UtcTime(1999, 12, 31)};
    for (int nFolder = 0; nFolder < 6; ++nFolder) {
        for (int i = 0; i < 40; ++i) {
            // IMG_i.JPG in every folder, on a day of its own; a third of them the same bytes.
            std::string strPath = "in/";
            strPath += static_cast<char>('a' + nFolder);
            strPath += "/IMG_";
            strPath += std::to_string(i);
            strPath += ".JPG";
            std::string strBytes(static_cast<std::size_t>(i) * 97, 'x');
            if (i % 3 == 0) {
                strBytes += "same ";
            } else {
                strBytes += "f";
                strBytes += std::to_string(nFolder);
                strBytes += " i";
            }
            strBytes += std::to_string(i);
            m_tree.MakeFile(strPath, strBytes, kDays[(i + nFolder) % 4]);
        }
    }
    // What an earlier run left: a name taken by other bytes, one by the same bytes.
    m_tree.MakeFile("start/2023-05-01/IMG_0.JPG", "other", kMay1);
    m_tree.MakeFile("start/2023-05-02/IMG_3.JPG", std::string(3 * 97, 'x') + "same 3", kMay1);
    for (const int nCollision : {kCollisionOverwrite, kCollisionAutoRename, kCollisionSkipIdentical}) {
        std::map<std::string, std::string> trees[2];
        Lines logs[2];
        for (const int nJobs : {1, 8}) {
            const std::string strOut = "out-" + std::to_string(nCollision) + "-" + std::to_string(nJobs);
            std::filesystem::copy(m_tree.Path("start"), m_tree.Path(strOut), std::filesystem::copy_options::recursive);
            m_host.m_state.m_nJobs = nJobs;
            Lines lines = Run(In(), m_tree.Path(strOut), nCollision);
            for (std::string& strLine : lines) {
                const auto nAt = strLine.find(strOut);
                if (nAt != std::string::npos) {
                    strLine.replace(nAt, strOut.size(), "out");
                }
            }
            std::map<std::string, std::string> files;
            for (const auto& [strPath, strBytes] : m_tree.Files()) {
                if (strPath.rfind(strOut + "/", 0) == 0) {
                    files[strPath.substr(strOut.size())] = strBytes;
                }
            }
            trees[nJobs == 8] = std::move(files);
            logs[nJobs == 8] = std::move(lines);
        }
        EXPECT_EQ(logs[1], logs[0]) << "collision choice " << nCollision;
        EXPECT_EQ(trees[1], trees[0]) << "collision choice " << nCollision;
        EXPECT_GT(trees[0].size(), 150u);  // names were taken and numbered, not a run that copied nothing
    }
}

}  // namespace
}  // namespace kelvaro
