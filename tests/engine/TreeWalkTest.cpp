// The one walk the run and the count of its tree share (CTreeWalk): the count meets what the run
// meets through links, loops, unreadable and moved folders, and Stop ends a count within the
// listing of one large folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "engine/TreeCounter.h"
#include "support/CaseName.h"
#include "support/FaultySysCalls.h"
#include "support/SortFixture.h"

namespace kelvaro {
namespace {

using test::CFaultySysCalls;
using test::ESys;
using test::kMay1;
using namespace std::chrono_literals;

void WaitFinal(const CTreeCounter& counter) {
    for (int i = 0; i < 1000 && !counter.IsFinal(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
}

// A file system over the system-call seam, kept alive by whoever holds it (a count may
// outlive its owner's wait).
struct CSeamFileSystem {
    CFaultySysCalls sys;
    CFileSystem fs{sys};
};

// Files and bytes of the whole tree, every entry that is not a folder counted as a file (the
// run meets them all), through a folder link once and never round a loop.
TEST(TreeCounter, CountsFilesAndBytesOfTheWholeTree) {
    test::CTempTree tree;
    tree.MakeFile("in/a", std::string(1000, 'a'), kMay1);
    tree.MakeFile("in/sub/b", std::string(24, 'b'), kMay1);
    tree.MakeFile("in/sub/deeper/c", "", kMay1);
    tree.MakeFile("elsewhere/d", std::string(100, 'd'), kMay1);
    ASSERT_EQ(::symlink(tree.Path("elsewhere").c_str(), tree.Path("in/link").c_str()), 0);
    ASSERT_EQ(::symlink(tree.Path("in").c_str(), tree.Path("in/sub/loop").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree.Path("in/fifo").c_str(), 0644), 0);
    CTreeCounter counter;
    counter.Start(tree.Path("in"));
    WaitFinal(counter);
    ASSERT_TRUE(counter.IsFinal());
    EXPECT_EQ(counter.Files(), 5);
    EXPECT_EQ(counter.Bytes(), 1124);

    CTreeCounter missing;
    missing.Start(tree.Path("missing"));
    WaitFinal(missing);
    EXPECT_EQ(missing.Files(), 0);
}

// Moves in/a/b to in/b-moved (and renames in/a, with bParentToo) while the listing that holds
// f classifies it, once per seam.
void MoveAtTheListingOfF(test::CTempTree& tree, CFaultySysCalls& sys, bool bParentToo) {
    auto pDone = std::make_shared<bool>(false);
    sys.m_onCall = [&tree, pDone, bParentToo](ESys op, const char* pszPath) {
        // Where the walk first meets f: the count looks at it in the listing, the run (whose
        // listing types it) when it opens it.
        if ((op == ESys::FStatAt || op == ESys::OpenAt) && pszPath != nullptr && std::string(pszPath) == "f" &&
            !*pDone) {
            *pDone = true;
            std::filesystem::rename(tree.Path("in/a/b"), tree.Path("in/b-moved"));
            if (bParentToo) {
                std::filesystem::rename(tree.Path("in/a"), tree.Path("in/a-renamed"));
            }
        }
    };
}

void PutBack(test::CTempTree& tree, bool bParentToo) {
    if (bParentToo) {
        std::filesystem::rename(tree.Path("in/a-renamed"), tree.Path("in/a"));
    }
    std::filesystem::rename(tree.Path("in/b-moved"), tree.Path("in/a/b"));
}

// A tree, and what happens to it while it is walked: the same for the run and for the count.
struct CWalkCase {
    const char* pszName;
    friend void PrintTo(const CWalkCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::function<void(test::CTempTree& tree)> make;
    // Arranges the faults or changes of one walk on its seam (called once for the run's file
    // system and once for the count's); undo puts the tree back between the two walks.
    std::function<void(test::CTempTree& tree, CFaultySysCalls& sys)> during;
    std::function<void(test::CTempTree& tree)> undo;
    std::int64_t nFiles;  // what both meet
};

class TheCountMeetsWhatTheRunMeets : public test::CSortFixture, public ::testing::WithParamInterface<CWalkCase> {};

TEST_P(TheCountMeetsWhatTheRunMeets, FileForFile) {
    const CWalkCase& walk = GetParam();
    walk.make(m_tree);

    // The run, with the files it met as its progress counts them.
    CSeamFileSystem run;
    walk.during(m_tree, run.sys);
    m_pFs = &run.fs;
    m_host.m_bWantsProgress = true;
    Run(In(), Out());
    ASSERT_FALSE(m_host.m_progress.empty());
    const CRunProgress& last = m_host.m_progress.back();
    EXPECT_FALSE(last.bStopped);
    EXPECT_EQ(last.nFilesDone, walk.nFiles);
    walk.undo(m_tree);

    // The count, alone, through a file system of the same faults.
    auto pCount = std::make_shared<CSeamFileSystem>();
    walk.during(m_tree, pCount->sys);
    CTreeCounter counter;
    counter.Start(In(), std::shared_ptr<CFileSystem>(pCount, &pCount->fs));
    WaitFinal(counter);
    ASSERT_TRUE(counter.IsFinal());
    EXPECT_EQ(counter.Files(), last.nFilesDone);
    EXPECT_EQ(counter.Bytes(), last.nBytesDone);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TheCountMeetsWhatTheRunMeets,
    ::testing::Values(
        // Two links to one folder, a link out of the tree, a link back to the root, a FIFO, a
        // dangling link and a folder that cannot be read (its open refused, as for a folder
        // without permission; root ignores permission bits).
        CWalkCase{"LinksALoopAndAnUnreadableFolder",
                  [](test::CTempTree& tree) {
                      tree.MakeFile("in/a", std::string(10, 'a'), kMay1);
                      tree.MakeFile("in/d/b", std::string(20, 'b'), kMay1);
                      tree.MakeFile("in/d/c", std::string(30, 'c'), kMay1);
                      tree.MakeFile("in/locked/x", "x", kMay1);
                      tree.MakeFile("elsewhere/e", std::string(40, 'e'), kMay1);
                      ASSERT_EQ(::symlink("d", tree.Path("in/l1").c_str()), 0);
                      ASSERT_EQ(::symlink("d", tree.Path("in/l2").c_str()), 0);
                      ASSERT_EQ(::symlink("../elsewhere", tree.Path("in/out-of-tree").c_str()), 0);
                      ASSERT_EQ(::symlink("..", tree.Path("in/d/up").c_str()), 0);
                      ASSERT_EQ(::symlink("nowhere", tree.Path("in/dangling").c_str()), 0);
                      ASSERT_EQ(::mkfifo(tree.Path("in/fifo").c_str(), 0644), 0);
                  },
                  [](test::CTempTree&, CFaultySysCalls& sys) { sys.Fail(ESys::OpenAt, EACCES, 1, -1, 0, "locked"); },
                  [](test::CTempTree&) {}, 6},
        // A folder moved away while its files are listed: the way back up is found again by
        // names, and the rest of its parent is walked.
        CWalkCase{"AFolderMovedAwayWhileWalked",
                  [](test::CTempTree& tree) {
                      tree.MakeFile("in/a/b/f", "f", kMay1);
                      tree.MakeFile("in/a/c/g", "g", kMay1);
                      tree.MakeFile("in/z/h", "h", kMay1);
                  },
                  [](test::CTempTree& tree, CFaultySysCalls& sys) { MoveAtTheListingOfF(tree, sys, false); },
                  [](test::CTempTree& tree) { PutBack(tree, false); }, 3},
        // The same, and its parent renamed: the way back is lost, and the rest of the parent
        // with it; the other folders are walked.
        CWalkCase{"AFolderMovedAwayAndItsParentRenamed",
                  [](test::CTempTree& tree) {
                      tree.MakeFile("in/a/b/f", "f", kMay1);
                      tree.MakeFile("in/a/c/g", "g", kMay1);
                      tree.MakeFile("in/z/h", "h", kMay1);
                  },
                  [](test::CTempTree& tree, CFaultySysCalls& sys) { MoveAtTheListingOfF(tree, sys, true); },
                  [](test::CTempTree& tree) { PutBack(tree, true); }, 2}),
    test::CCaseName());

// Stop ends a count at the next entry of the listing it is in, however large the folder: here
// one of 300,000 entries. The count is held in the middle of that listing while Stop is
// pressed, then let go; what it lists after that is counted, so no clock is needed.
TEST(TreeCounter, StopEndsTheCountWithinTheListingOfALargeFolder) {
    constexpr int kEntries = 300000;
    constexpr int kHeldAt = 1000;
    test::CTempTree tree;
    tree.MakeFolder("in/large");
    tree.MakeFile("in/z/after", "x", kMay1);
    {
        // Hard links to a few files: 300,000 entries in a second, and few inodes (ext4 allows
        // 65,000 links to one).
        const int nFolder = ::open(tree.Path("in/large").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(nFolder, 0);
        std::string strFile;
        for (int i = 0; i < kEntries; ++i) {
            if (i % 50000 == 0) {
                strFile = tree.MakeFile("file" + std::to_string(i), "x", kMay1);
            }
            const std::string strName = "f" + std::to_string(i);
            ASSERT_EQ(::linkat(AT_FDCWD, strFile.c_str(), nFolder, strName.c_str(), 0), 0) << i;
        }
        ::close(nFolder);
    }

    // Shared with the counting thread, which may outlive this test's wait if Stop fails.
    struct CGate {
        std::mutex mutex;
        std::condition_variable changed;
        int nListed = 0;
        bool bHeld = false;
        bool bOpen = false;
        int nListedAfter = 0;  // entries read after the gate opened
    };
    auto pGate = std::make_shared<CGate>();
    auto pCount = std::make_shared<CSeamFileSystem>();
    pCount->sys.m_onCall = [pGate](ESys op, const char*) {
        if (op != ESys::ReadDir) {
            return;
        }
        std::unique_lock<std::mutex> lock(pGate->mutex);
        if (pGate->bOpen) {
            ++pGate->nListedAfter;
        } else if (++pGate->nListed == kHeldAt) {
            pGate->bHeld = true;
            pGate->changed.notify_all();
            pGate->changed.wait(lock, [&] { return pGate->bOpen; });
        }
    };
    const std::weak_ptr<CSeamFileSystem> ended = pCount;
    CTreeCounter counter;
    counter.Start(tree.Path("in"), std::shared_ptr<CFileSystem>(pCount, &pCount->fs));
    pCount.reset();
    {
        std::unique_lock<std::mutex> lock(pGate->mutex);
        ASSERT_TRUE(pGate->changed.wait_for(lock, 60s, [&] { return pGate->bHeld; }));
    }
    counter.Stop();  // the count is held at the gate: Stop gives up waiting for it and leaves it
    {
        std::lock_guard<std::mutex> lock(pGate->mutex);
        pGate->bOpen = true;
        pGate->changed.notify_all();
    }
    for (int i = 0; i < 6000 && !ended.expired(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(ended.expired()) << "the count did not end";
    std::lock_guard<std::mutex> lock(pGate->mutex);
    EXPECT_LE(pGate->nListedAfter, 1) << "entries listed after Stop";
    EXPECT_FALSE(counter.IsFinal());
    EXPECT_LT(counter.Files(), kEntries);
}

}  // namespace
}  // namespace kelvaro
