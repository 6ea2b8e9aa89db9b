// The engine on Linux: what only POSIX can set up (FIFOs, hard links, permission bits, names
// that are no UTF-8, time zones by TZ) and faults injected through the system-call seam. The
// scenarios both platforms share are in SortScenarioTest.cpp.

#include "engine/SortEngine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "support/CaseName.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/TargetNames.h"
#include "engine/TreeCounter.h"
#include "support/FaultySysCalls.h"
#include "support/ScriptedHost.h"
#include "support/SortFixture.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using test::CFaultySysCalls;
using test::CScriptedHost;
using test::CTempTree;
using test::CTimeZone;
using test::ESys;
using test::ReadFile;
using test::UtcTime;
using Lines = std::vector<std::string>;

using SortEngineTest = test::CSortFixture;
using test::kMay1;

TEST_F(SortEngineTest, AHardLinkOfTheSourceAtTheTargetIsLeftAlone) {
    const std::string strSource = m_tree.MakeFile("in/photo.jpg", "precious", kMay1);
    m_tree.MakeFolder("out/2023-05-01");
    ASSERT_EQ(::link(strSource.c_str(), Out("/2023-05-01/photo.jpg").c_str()), 0);
    for (int nCollision : {kCollisionOverwrite, kCollisionAutoRename}) {
        EXPECT_EQ(Run(In(), Out(), nCollision), (Lines{"Done!", "Files copied: 0", "Files already in place: 1"}));
    }
    EXPECT_EQ(ReadFile(strSource), "precious");
    EXPECT_EQ(m_tree.Files().size(), 2u);
}

TEST_F(SortEngineTest, SpecialFilesAreSkippedWithoutBlocking) {
    m_tree.MakeFile("in/a", "a", kMay1);
    ASSERT_EQ(::mkfifo(In("/pipe").c_str(), 0600), 0);
    ::alarm(30);  // a FIFO opened for reading would block until a writer appears
    const Lines lines = Run(In(), Out());
    ::alarm(0);
    EXPECT_EQ(lines, (Lines{"Skipped '" + In("/pipe") + "': a FIFO", "Done!", "Files copied: 1",
                            "Files skipped (not regular files): 1"}));
}

TEST_F(SortEngineTest, AFileLinkIsCopiedAndADanglingOneReported) {
    m_tree.MakeFile("real", "real", kMay1);
    m_tree.MakeFolder("in");
    ASSERT_EQ(::symlink(m_tree.Path("real").c_str(), In("/link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", In("/dangling").c_str()), 0);
    EXPECT_EQ(Run(In(), Out()), (Lines{"Cannot read '" + In("/dangling") + "': it is a link to a missing file", "Done!",
                                       "Files copied: 1", "Files failed: 1"}));
    EXPECT_EQ(ReadFile(Out("/2023-05-01/link")), "real");
}

TEST_F(SortEngineTest, NamesAreCopiedByteForByte) {
    const std::string strName = "caf\xE9 \\ new\nline.jpg";
    m_tree.MakeFile("in/" + strName, "bytes", kMay1);
    for (int i = 0; i < 3; ++i) {
        m_tree.MakeFile("in/z" + std::to_string(i), "z", kMay1);
    }
    EXPECT_EQ(Run(In(), Out()), (Lines{"2023-05-01 (4)", "Done!", "Files copied: 4"}));
    EXPECT_EQ(ReadFile(Out("/2023-05-01/" + strName)), "bytes");
    EXPECT_EQ(m_host.m_strStatus, "z2");
}

TEST_F(SortEngineTest, CopiesKeepContentsTimesAndPermissionBitsButNoSpecialBits) {
    struct {
        const char* pszName;
        mode_t nMode;
        mode_t nExpected;
    } const cases[] = {{"private", 0600, 0600}, {"script", 0755, 0755},    {"setuid", 04755, 0755},
                       {"none", 0, 0},          {"shared", 0666, 0666},    {"all", 0777, 0777},
                       {"sticky", 01775, 0775}, {"write-only", 0222, 0222}};
    for (const auto& c : cases) {
        m_tree.MakeFile(std::string("in/") + c.pszName, c.pszName, kMay1);
        ASSERT_EQ(::chmod(In(std::string("/") + c.pszName).c_str(), c.nMode), 0);
    }
    struct timespec aTimes[2] = {{0, UTIME_OMIT}, {kMay1, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, In("/script").c_str(), aTimes, 0), 0);
    // Whatever the umask takes from a new file's bits, the copy has its source's.
    for (const mode_t nUmask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        const mode_t nOld = ::umask(nUmask);
        const std::string strOut = Out(std::to_string(nUmask));
        Run(In(), strOut);
        ::umask(nOld);
        for (const auto& c : cases) {
            struct stat st {};
            ASSERT_EQ(::stat((strOut + "/2023-05-01/" + c.pszName).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.nExpected) << c.pszName << ", umask " << nUmask;
            EXPECT_EQ(ReadFile(strOut + "/2023-05-01/" + c.pszName), c.pszName);
        }
    }
    struct stat st {};
    ASSERT_EQ(::stat(Out(std::to_string(mode_t{022}) + "/2023-05-01/script").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kMay1);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST_F(SortEngineTest, DatesFollowTheProcessTimeZone) {
    m_tree.MakeFile("in/late", "x", UtcTime(2023, 1, 6, 23, 30));
    {
        CTimeZone east("UTC-1");
        Run(In(), Out());
    }
    {
        CTimeZone west("UTC+1");
        Run(In(), Out());
    }
    EXPECT_EQ(m_tree.Entries(), (Lines{"in/", "in/late", "out/", "out/2023-01-06/", "out/2023-01-06/late",
                                       "out/2023-01-07/", "out/2023-01-07/late"}));
}

// Whatever stands at a date folder's name that is not a folder (a file, or a link planted in
// a shared output folder) fails each copy into it with one reason, and nothing is written
// through a link.
TEST_F(SortEngineTest, ADateFolderThatIsAFileOrALinkFailsEachCopyIntoIt) {
    m_tree.MakeFile("in/a", "a", kMay1);
    m_tree.MakeFile("in/c", "c", kMay1);
    m_tree.MakeFile("in/b", "b", UtcTime(2023, 5, 2));
    m_tree.MakeFolder("elsewhere");
    m_tree.MakeFile("out/2023-05-01", "in the way", kMay1);
    ASSERT_EQ(::symlink(m_tree.Path("elsewhere").c_str(), Out("/2023-05-02").c_str()), 0);
    EXPECT_EQ(Run(In(), Out()),
              (Lines{"Cannot copy '" + In("/a") + "': the date folder '" + Out("/2023-05-01") + "' is not a folder",
                     "Cannot copy '" + In("/b") + "': the date folder '" + Out("/2023-05-02") +
                         "' is a link; nothing is written through it",
                     "Cannot copy '" + In("/c") + "': the date folder '" + Out("/2023-05-01") + "' is not a folder",
                     "Done!", "Files copied: 0", "Files failed: 3"}));
    EXPECT_TRUE(std::filesystem::is_empty(m_tree.Path("elsewhere")));
    EXPECT_EQ(ReadFile(Out("/2023-05-01")), "in the way");
}

TEST_F(SortEngineTest, ASourceReplacedBetweenListingAndCopyIsReportedNotCopied) {
    m_tree.MakeFile("in/a", "a", kMay1);
    m_tree.MakeFile("in/victim", "original", kMay1);
    m_tree.MakeFile("other", "impostor", kMay1);
    CFaultySysCalls sys;
    sys.m_onCall = [&](ESys op, const char* pszPath) {
        if (op == ESys::OpenAt && pszPath != nullptr && std::string(pszPath) == "victim") {
            std::rename(m_tree.Path("other").c_str(), In("/victim").c_str());
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(Run(In(), Out()), (Lines{"Skipped '" + In("/victim") + "': it was replaced while being copied", "Done!",
                                       "Files copied: 1", "Files failed: 1"}));
    EXPECT_FALSE(std::filesystem::exists(Out("/2023-05-01/victim")));
}

// By default the run hands files to its workers as long as files take long: after a stretch of
// quick ones (which it copies alone), files that wait on every call, as on a share, go to the
// workers again.
TEST_F(SortEngineTest, FilesThatTakeLongGoToTheWorkersAgain) {
    char szName[16];
    for (int i = 0; i < 120; ++i) {
        std::snprintf(szName, sizeof szName, "in/q%03d", i);
        m_tree.MakeFile(szName, "quick", kMay1);
    }
    for (int i = 0; i < 40; ++i) {
        std::snprintf(szName, sizeof szName, "in/s%03d", i);
        m_tree.MakeFile(szName, "slow", kMay1);
    }
    CFaultySysCalls sys;
    const std::thread::id runThread = std::this_thread::get_id();
    std::atomic<int> nSlowOnWorkers{0};
    sys.m_onCall = [&](ESys op, const char* pszPath) {
        if (op == ESys::OpenAt && pszPath != nullptr && pszPath[0] == 's' && std::strlen(pszPath) == 4) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (std::this_thread::get_id() != runThread) {
                ++nSlowOnWorkers;
            }
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    m_host.m_state.m_nJobs = 0;  // the default, whatever the suite asks for
    const Lines lines = Run(In(), Out());
    EXPECT_EQ(lines.back(), "Files copied: 160") << ::testing::PrintToString(lines);
    EXPECT_GT(nSlowOnWorkers.load(), 20);
}

// A second run with "Skip Identical" has its workers ask for what its comparisons will read,
// the source and the file of its name in the output, so on a cold disk or a share those reads
// overlap; a preview of it too. Nothing else is read ahead: a file of another size is not
// compared, and the result is that of one file after the other.
TEST_F(SortEngineTest, SkipIdenticalReadsAheadWhatItWillCompare) {
    char szName[16];
    for (int i = 0; i < 60; ++i) {
        std::snprintf(szName, sizeof szName, "in/f%02d", i);
        m_tree.MakeFile(szName, "bytes of " + std::string(szName), kMay1);
    }
    m_host.m_state.m_nJobs = 1;
    ASSERT_EQ(Run(In(), Out()).back(), "Files copied: 60");
    m_tree.MakeFile("out/2023-05-01/f59", "another size", kMay1);
    const Lines expected = Run(In(), Out(), kCollisionSkipIdentical);
    ASSERT_EQ(expected.back(), "Files already there (identical): 59");
    ASSERT_EQ(::unlink(Out("/2023-05-01/f59_0001").c_str()), 0);
    for (const bool bPreview : {true, false}) {
        SCOPED_TRACE(bPreview ? "preview" : "run");
        CFaultySysCalls sys;
        const std::thread::id runThread = std::this_thread::get_id();
        std::set<std::string> ahead;
        sys.m_onCall = [&](ESys op, const char* pszPath) {
            if (op == ESys::FAdvise && std::this_thread::get_id() != runThread) {
                ahead.insert(pszPath);
            }
        };
        CFileSystem fs(sys);
        m_host.m_state.m_nJobs = 8;
        if (bPreview) {
            CSortEngine engine(m_host, fs);
            engine.Preview();
            EXPECT_EQ(engine.Summary().nIdentical, 59);
        } else {
            m_pFs = &fs;
            EXPECT_EQ(Run(In(), Out(), kCollisionSkipIdentical), expected);
            m_pFs = &m_realFs;
        }
        // The first files of the pass are opened before the run has opened their date folder.
        int nBoth = 0;
        for (int i = 0; i < 59; ++i) {
            std::snprintf(szName, sizeof szName, "/f%02d", i);
            nBoth += static_cast<int>(ahead.count(In(szName)) + ahead.count(Out("/2023-05-01") + szName) == 2);
        }
        EXPECT_GT(nBoth, 30);
        EXPECT_EQ(ahead.count(Out("/2023-05-01/f59")), 0u);
        EXPECT_EQ(ahead.size(), 2u * static_cast<std::size_t>(nBoth));
    }
}

TEST_F(SortEngineTest, AFullDiskEndsTheRunLikeAStopAndLeavesNoPartialFile) {
    m_tree.MakeFile("in/a", std::string(5000, 'a'), kMay1);
    m_tree.MakeFile("in/b", std::string(5000, 'b'), kMay1);
    m_tree.MakeFile("in/c", std::string(5000, 'c'), kMay1);
    m_tree.MakeFile("in/sub/d", "d", kMay1);
    CFaultySysCalls sys;
    sys.m_nMaxTransfer = 1000;
    sys.Fail(ESys::CopyFileRange, ENOSPC, 7);  // in the middle of b, copied one after the other
    CFileSystem fs(sys);
    m_pFs = &fs;
    m_host.m_state.m_nJobs = 1;
    EXPECT_EQ(Run(In(), Out()),
              (Lines{"Cannot copy '" + In("/b") + "' to '" + Out("/2023-05-01/b") + "': No space left on device",
                     "Run ended: the output folder can take no more files (No space left on device)", "Stopped!",
                     "Done!", "Files copied: 1", "Files failed: 1"}));
    EXPECT_EQ(m_tree.Entries(), (Lines{"in/", "in/a", "in/b", "in/c", "in/sub/", "in/sub/d", "out/", "out/2023-05-01/",
                                       "out/2023-05-01/a"}));
    EXPECT_TRUE(m_summary.bOutputFull);

    // Copies made at once share the disk: which file meets the full disk first depends on
    // their order, but the run ends the same way, and what is in the output is whole.
    CFaultySysCalls sysAtOnce;
    sysAtOnce.m_nMaxTransfer = 1000;
    sysAtOnce.Fail(ESys::CopyFileRange, ENOSPC, 7);
    CFileSystem fsAtOnce(sysAtOnce);
    m_pFs = &fsAtOnce;
    m_host.m_state.m_nJobs = 8;
    const Lines lines = Run(In(), m_tree.Path("again"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "Run ended: the output folder can take no more files (No space left on device)");
    EXPECT_EQ(lines[2], "Stopped!");
    EXPECT_EQ(m_summary.nFailed, 1);
    EXPECT_TRUE(m_summary.bOutputFull);
    for (const auto& [strPath, strBytes] : m_tree.Files()) {
        if (strPath.rfind("again/", 0) == 0) {
            EXPECT_EQ(strBytes, std::string(5000, strPath.back())) << strPath;
        }
    }
}

// On a slow disk (4 MiB of a large file take far more than 100 ms) the window still answers
// between two steps of the copy, and a Stop seen there drops the file: nothing is left of it,
// and the copy reads no further.
TEST_F(SortEngineTest, OnASlowDiskAStopIsSeenBetweenTwoStepsOfAFile) {
    m_tree.MakeFile("in/large", std::string(8 << 20, 'x'), kMay1);
    m_host.m_state.m_nPumpMillis = kPumpMillis;
    CFaultySysCalls sys;
    sys.m_nMaxTransfer = 1 << 20;
    std::atomic<int> nSteps = 0;
    sys.m_onCall = [&](ESys op, const char*) {
        if (op == ESys::CopyFileRange) {
            ++nSteps;
            std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a slow memory card
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    // The pump after the first step comes anyway; the one after the second only because that
    // step took longer than the window may wait (a slow start may pump before the file, too).
    m_host.m_onPump = [&](int, const char*) {
        if (nSteps == 2) {
            m_host.m_state.m_bStop = true;
        }
    };
    EXPECT_EQ(Run(In(), Out()), (Lines{"Stopped!", "Done!", "Files copied: 0"}));
    EXPECT_EQ(nSteps, 2);
    EXPECT_EQ(m_tree.Entries(), (Lines{"in/", "in/large", "out/", "out/2023-05-01/"}));
}

// A folder whose listing takes long (many thousand entries, a slow share): the window answers
// within the listing, and a Stop there ends the run before the listing is done.
TEST_F(SortEngineTest, AStopWithinALongListingEndsTheRunThere) {
    for (int i = 0; i < 100; ++i) {
        m_tree.MakeFile("in/f" + std::to_string(i), "x", kMay1);
    }
    m_host.m_state.m_nPumpMillis = kPumpMillis;
    CFaultySysCalls sys;
    sys.Fail(ESys::FStatFs, ENOSYS);  // a share: its listing looks at each entry
    int nClassified = 0;
    sys.m_onCall = [&](ESys op, const char*) {
        if (op == ESys::FStatAt) {
            ++nClassified;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow share
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    m_host.m_onPump = [&](int nPump, const char*) {
        if (nPump == 2) {
            m_host.m_state.m_bStop = true;
        }
    };
    EXPECT_EQ(Run(In(), Out()), (Lines{"Stopped!", "Done!", "Files copied: 0"}));
    EXPECT_EQ(m_host.m_nPumps, 2);
    EXPECT_LT(nClassified, 50);  // the listing went no further than the Stop
}

// Whether the output lies inside the input cannot be told (the walk up from it fails): it is
// taken to lie inside, so "Overwrite" never replaces an original that stands there.
TEST_F(SortEngineTest, AnOutputThatMayLieInsideTheInputIsTakenToLieInside) {
    m_tree.MakeFile("in/out/2023-05-01/photo.jpg", "original", kMay1);
    m_tree.MakeFile("in/sub/photo.jpg", "another", kMay1);
    CFaultySysCalls sys;
    sys.Fail(ESys::OpenAt, EIO, 1, 1, 0, "..");  // the first step up from the output root
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(Run(In(), In("/out"), kCollisionOverwrite),
              (Lines{"Done!", "Files copied: 1", "Files already in place: 1"}));
    EXPECT_EQ(ReadFile(In("/out/2023-05-01/photo.jpg")), "original");
    EXPECT_EQ(ReadFile(In("/out/2023-05-01/photo_0001.jpg")), "another");
}

// The listing of a folder's subfolders fails after its files were sorted (its read permission
// taken away meanwhile, an I/O error): one line names the folder and the run counts it.
TEST_F(SortEngineTest, ASubfolderListingThatFailsIsReported) {
    m_tree.MakeFile("in/big.bin", "big", kMay1);
    m_tree.MakeFile("in/sub/a.txt", "a", kMay1);
    m_tree.MakeFile("in/sub/deeper/b.txt", "b", kMay1);
    CFaultySysCalls sys;
    sys.Fail(ESys::FdOpenDir, EACCES, 2, 1);  // the root's second listing
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(Run(In(), Out()), (Lines{"Cannot read folder '" + In() + "': Permission denied", "Done!",
                                       "Files copied: 1", "Files failed: 1"}));
    EXPECT_EQ(m_summary.nFailed, 1);
}

// A system-call seam whose folder listings wait at a gate until it is opened: a count that
// hangs in the kernel, as on a network or FUSE mount that stopped answering.
class CGatedSysCalls : public CSysCalls {
public:
    struct dirent* ReadDir(DIR* pDir) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_nWaiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_bOpen; });
        return CSysCalls::ReadDir(pDir);
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_changed.notify_all();
    }
    bool WaitForAListing() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_nWaiting > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nWaiting = 0;
    bool m_bOpen = false;
};

struct CGatedFileSystem {
    CGatedSysCalls sys;
    CFileSystem fs{sys};
};

// With progress shown, the run counts the tree on a second thread. When that count hangs, the
// run still ends, and so do Stop and a full disk: nothing waits for the count.
TEST_F(SortEngineTest, ARunNeverWaitsForItsCount) {
    for (int i = 0; i < 9; ++i) {
        m_tree.MakeFile("in/d" + std::to_string(i % 3) + "/f" + std::to_string(i), "x", kMay1);
    }
    auto pGated = std::make_shared<CGatedFileSystem>();
    const std::weak_ptr<CGatedFileSystem> gone = pGated;
    m_host.m_bWantsProgress = true;
    m_host.m_strInputField = In();
    m_host.m_strOutputField = Out();
    CGatedSysCalls& gate = pGated->sys;
    m_host.m_onPump = [&](int nPump, const char*) {
        if (nPump == 3) {
            // Stop pressed while the count hangs (on a loaded machine its thread may start late:
            // it is waited for, so the run cannot end before the count has begun).
            gate.WaitForAListing();
            m_host.m_state.m_bStop = true;
        }
    };
    auto pEngine = std::make_shared<CSortEngine>(m_host, m_realFs);
    pEngine->SetCountingFileSystem(std::shared_ptr<CFileSystem>(pGated, &pGated->fs));
    pGated.reset();
    bool bEnded = false;
    {
        auto run = std::async(std::launch::async, [pEngine] { pEngine->Sort(); });
        EXPECT_TRUE(gate.WaitForAListing());
        bEnded = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        gate.Open();  // let the count go, so it can end before the test does
    }
    pEngine.reset();
    EXPECT_TRUE(bEnded) << "the run waited for its count";
    const Lines lines = m_host.m_log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Stopped!"), lines.end());
    EXPECT_FALSE(m_host.m_progress.back().bRunning);
    for (int i = 0; i < 2000 && !gone.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone.expired()) << "the count never ended";
}

// "Done!" means the copies are on the disk: the file system is flushed before the closing
// lines of a run that copied anything, and a flush that fails is said, never "Done!" alone.
TEST_F(SortEngineTest, TheOutputIsFlushedBeforeDone) {
    m_tree.MakeFile("in/a", "a", kMay1);
    CFaultySysCalls sys;
    std::vector<Lines> logAtFlush;
    sys.m_onCall = [&](ESys op, const char*) {
        if (op == ESys::SyncFs) {
            logAtFlush.push_back(m_host.m_log.Lines());
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(Run(In(), Out()), (Lines{"Done!", "Files copied: 1"}));
    ASSERT_EQ(logAtFlush.size(), 1u);
    EXPECT_EQ(logAtFlush[0], Lines{});
    EXPECT_FALSE(m_summary.bNotFlushed);

    // Nothing copied (all there already): nothing to flush.
    EXPECT_EQ(Run(In(), Out(), kCollisionSkipIdentical),
              (Lines{"Done!", "Files copied: 0", "Files already there (identical): 1"}));
    EXPECT_EQ(logAtFlush.size(), 1u);

    sys.Fail(ESys::SyncFs, EIO);
    EXPECT_EQ(Run(In(), m_tree.Path("out2")),
              (Lines{"Cannot flush the output folder: Input/output error", "Done!", "Files copied: 1"}));
    EXPECT_TRUE(m_summary.bNotFlushed);
    EXPECT_EQ(m_summary.failures, Lines{"Cannot flush the output folder: Input/output error"});
}

}  // namespace
}  // namespace kelvaro
