#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "faults/FaultFixture.h"
#include "support/Command.h"
#include "support/FaultySysCalls.h"
#include "support/Tmpfs.h"

namespace kelvaro::test {
namespace {

using Lines = std::vector<std::string>;

std::string Pattern(size_t nSize, int nSeed) {
    std::mt19937 random(static_cast<unsigned>(nSeed));
    std::string str(nSize, '\0');
    for (char& c : str) {
        c = static_cast<char>('a' + random() % 26);
    }
    return str;
}

// --- no descriptor left -------------------------------------------------------------------

// One open finds no descriptor left (another part of the program, or another thread, holds them
// for a moment): the run gives back the folders it keeps open and its work ahead, and tries that
// file once more, whether the source, the date folder or the temporary copy could not be opened.
TEST_F(CFaultTest, AFileThatFindsNoDescriptorLeftIsTriedOnceMore) {
    const struct {
        const char* pszName;
        std::function<void(CFaultySysCalls&)> inject;
    } cases[] = {
        {"source", [](CFaultySysCalls& sys) { sys.Fail(ESys::OpenAt, EMFILE, 1, 1, O_PATH, "f6"); }},
        {"date folder", [](CFaultySysCalls& sys) { sys.Fail(ESys::OpenAt, EMFILE, 1, 1, 0, "2023-05-02"); }},
        {"copy", [](CFaultySysCalls& sys) { sys.Fail(ESys::OpenAt, EMFILE, 5, 1, O_TMPFILE); }},
    };
    for (int i = 0; i < 12; ++i) {
        m_tree.MakeFile("in/f" + std::to_string(i), Pattern(1000, i), i < 6 ? kMay1 : UtcTime(2023, 5, 2));
    }
    for (const auto& c : cases) {
        CFaultySysCalls sys;
        c.inject(sys);
        CFileSystem fs(sys);
        m_pFs = &fs;
        const std::string strOut = m_tree.Path(std::string("out-") + c.pszName);
        EXPECT_EQ(Run(strOut), (Lines{"2023-05-01 (6)", "2023-05-02 (6)", "Done!", "Files copied: 12"})) << c.pszName;
        ExpectPromiseKept(strOut);
    }
}

// --- a full disk --------------------------------------------------------------------------

TEST_F(CFaultTest, DiskFullInTheMiddleOfALargeFile) {
    CTmpfs disk(Out(), "size=1m");
    if (!disk.IsMounted()) {
        GTEST_SKIP() << disk.Why();
    }
    m_tree.MakeFile("in/a", Pattern(20000, 1), kMay1);
    m_tree.MakeFile("in/b", Pattern(3 << 20, 2), kMay1);
    m_tree.MakeFile("in/c", Pattern(20000, 3), kMay1);
    const Lines lines = Run(Out());
    EXPECT_EQ(lines, (Lines{"Cannot copy '" + In("/b") + "' to '" + Out("/2023-05-01/b") + "': No space left on device",
                            "Run ended: the output folder can take no more files (No space left on device)", "Stopped!",
                            "Done!", "Files copied: 1", "Files failed: 1"}));
    ExpectPromiseKept(Out());
    EXPECT_TRUE(std::filesystem::exists(Out("/2023-05-01/a")));
}

TEST_F(CFaultTest, DiskFullBetweenFiles) {
    CTmpfs disk(Out(), "size=64k");
    if (!disk.IsMounted()) {
        GTEST_SKIP() << disk.Why();
    }
    for (int i = 0; i < 8; ++i) {
        m_tree.MakeFile("in/f" + std::to_string(i), Pattern(16384, i), kMay1);  // four pages each
    }
    const Lines lines = Run(Out());
    ExpectPromiseKept(Out());
    EXPECT_TRUE(m_summary.bOutputFull);
    EXPECT_EQ(m_summary.nFailed, 1);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 3], "Done!");
    EXPECT_EQ(lines.back(), "Files failed: 1");
}

// A tree that cannot fit: the preview says so, and a run says so once its count is known, then
// copies what fits.
TEST_F(CFaultTest, ATreeTooLargeForTheOutputIsToldBeforeTheDiskFills) {
    CTmpfs disk(Out(), "size=1m");
    if (!disk.IsMounted()) {
        GTEST_SKIP() << disk.Why();
    }
    // Forty small files first: the run pumps every four of them, so it meets its count before
    // the large ones.
    for (int i = 0; i < 40; ++i) {
        m_tree.MakeFile("in/a" + std::to_string(10 + i), "a", kMay1);
    }
    for (int i = 0; i < 3; ++i) {
        m_tree.MakeFile("in/f" + std::to_string(i), Pattern(600000, i), kMay1);
    }
    m_host.m_strInputField = In();
    m_host.m_strOutputField = Out();
    CSortEngine preview(m_host, *m_pFs);
    preview.Preview();
    const Lines plan = m_host.m_log.Lines();
    ASSERT_GE(plan.size(), 2u);
    EXPECT_EQ(plan[plan.size() - 2], "Output folder: 1.0 MB free, the copies need 1.8 MB");
    EXPECT_EQ(plan.back(), "Not enough space: the copies need 751.5 KB more than is free");
    EXPECT_EQ(std::filesystem::is_empty(Out()), true);

    // The count is done long before the second pump, and the line comes at the first pump after
    // it, before the disk fills.
    m_host.m_bWantsProgress = true;
    m_host.m_nPumps = 0;  // the preview pumped too
    m_host.m_onPump = [](int nPump, const char*) {
        if (nPump == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    const Lines lines = Run(Out());
    const auto isSpaceLine = [](const std::string& strLine) {
        return strLine.rfind("Not enough space in the output folder: ", 0) == 0 &&
               strLine.find(" free, the copies need up to ") != std::string::npos;
    };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), isSpaceLine), 1) << ::testing::PrintToString(lines);
    const auto itFull = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& strLine) { return strLine.rfind("Cannot copy", 0) == 0; });
    EXPECT_LT(std::find_if(lines.begin(), lines.end(), isSpaceLine), itFull) << ::testing::PrintToString(lines);
    EXPECT_TRUE(m_summary.bOutputFull);
    ExpectPromiseKept(Out());
}

TEST_F(CFaultTest, ReadOnlyOutputFileSystem) {
    CTmpfs disk(m_tree.Path("ro"), "size=1m");
    if (!disk.IsMounted()) {
        GTEST_SKIP() << disk.Why();
    }
    m_tree.MakeFile("in/a", "a", kMay1);
    m_tree.MakeFile("in/b", "b", kMay1);
    std::filesystem::create_directory(m_tree.Path("ro/out"));
    if (!disk.MakeReadOnly()) {
        GTEST_SKIP() << disk.Why();
    }
    // One cause, one line: the run ends before any copy, as for a folder that cannot be made.
    EXPECT_EQ(Run(m_tree.Path("ro/out")),
              (Lines{"Cannot use the output folder '" + m_tree.Path("ro/out") + "': Read-only file system"}));
    EXPECT_EQ(Run(m_tree.Path("ro/new")),
              (Lines{"Cannot use the output folder '" + m_tree.Path("ro/new") + "': Read-only file system"}));
    ExpectPromiseKept(m_tree.Path("ro"));
}

// --- the tree changing under the run ------------------------------------------------------

TEST_F(CFaultTest, ASourceDeletedOrReplacedBetweenListingAndCopy) {
    for (const char* psz : {"a", "deleted", "replaced", "z"}) {
        m_tree.MakeFile(std::string("in/") + psz, psz, kMay1);
    }
    m_tree.MakeFile("impostor", "impostor", kMay1);
    CFaultySysCalls sys;
    sys.m_onCall = [&](ESys op, const char* pszPath) {
        if (op != ESys::OpenAt || pszPath == nullptr) {
            return;
        }
        if (std::string(pszPath) == "deleted") {
            std::filesystem::remove(In("/deleted"));
        } else if (std::string(pszPath) == "replaced") {
            std::filesystem::rename(m_tree.Path("impostor"), In("/replaced"));
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(Run(Out()), (Lines{"Cannot read '" + In("/deleted") + "': No such file or directory",
                                 "Skipped '" + In("/replaced") + "': it was replaced while being copied",
                                 "2023-05-01 (2)", "Done!", "Files copied: 2", "Files failed: 2"}));
    EXPECT_EQ(m_tree.Entries(), (Lines{"in/", "in/a", "in/replaced", "in/z", "out/", "out/2023-05-01/",
                                       "out/2023-05-01/a", "out/2023-05-01/z"}));
}

// Another process takes numbered names in the date folder while the run numbers its copies:
// none of its files may be overwritten, and every source still lands exactly once.
TEST_F(CFaultTest, AnotherProcessTakingTheNumberedNamesMeanwhile) {
    constexpr int kSources = 150;
    for (int i = 0; i < kSources; ++i) {
        m_tree.MakeFile("in/s" + std::to_string(1000 + i) + "/IMG.JPG", "source " + std::to_string(i), kMay1);
    }
    m_tree.MakeFile("out/2023-05-01/IMG.JPG", "already there", kMay1);
    std::atomic<bool> bGo{true};
    std::set<int> taken;
    std::thread racer([&] {
        for (int k = 1; k <= 2 * kSources && bGo; ++k) {
            char szName[32];
            std::snprintf(szName, sizeof szName, "/2023-05-01/IMG_%04d.JPG", k);
            const int nFd = ::open(Out(szName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (nFd >= 0) {
                EXPECT_EQ(::write(nFd, "racer", 5), 5);
                ::close(nFd);
                taken.insert(k);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    const Lines lines = Run(Out());
    bGo = false;
    racer.join();

    EXPECT_EQ(lines[lines.size() - 1], "Files copied: " + std::to_string(kSources));
    std::multiset<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(Out("/2023-05-01"))) {
        found.insert(ReadFile(entry.path().string()));
    }
    EXPECT_EQ(found.count("racer"), taken.size());
    EXPECT_EQ(found.count("already there"), 1u);
    for (int i = 0; i < kSources; ++i) {
        EXPECT_EQ(found.count("source " + std::to_string(i)), 1u) << i;
    }
    EXPECT_EQ(Snapshot(In()), m_sources);
}

// --- the process killed at random moments -------------------------------------------------

TEST_F(CFaultTest, KilledAtRandomMomentsThenRunAgain) {
    std::mt19937 random(20231215);
    for (int i = 0; i < 300; ++i) {
        const size_t nSize = random() % (256 * 1024);
        m_tree.MakeFile("in/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin", Pattern(nSize, i),
                        UtcTime(2023, 1 + i % 12, 1 + i % 28));
    }
    m_sources = Snapshot(In());
    ::setenv("TZ", "UTC0", 1);
    for (int nKill = 0; nKill < 20; ++nKill) {
        const char* pszMode = nKill % 2 == 0 ? "--overwrite" : "--rename";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int nNull = ::open("/dev/null", O_WRONLY);
            ::dup2(nNull, 1);
            ::dup2(nNull, 2);
            ::execl(KELVARO_SORT, KELVARO_SORT, pszMode, In().c_str(), Out().c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ::kill(pid, SIGKILL);
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        // A killed run may leave a hidden temporary file, never a partial one under a real name.
        for (const std::string& strProblem : CheckOutput(Out(), m_sources)) {
            EXPECT_EQ(strProblem.rfind("temporary file left", 0), 0u) << "after kill " << nKill << ": " << strProblem;
        }
    }
    const auto result = RunCommand({KELVARO_SORT, "--overwrite", In(), Out()});
    EXPECT_EQ(result.nExit, 0) << result.strOut;
    ExpectPromiseKept(Out());
    for (const auto& [strPath, state] : m_sources) {
        const std::string strName = std::filesystem::path(strPath).filename().string();
        bool bFound = false;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Out())) {
            bFound = bFound || (entry.path().filename() == strName && HashFile(entry.path().string()) == state.nHash);
        }
        EXPECT_TRUE(bFound) << strPath;
    }
}

// --- every way the bytes can travel, over a whole tree -----------------------------------

TEST_F(CFaultTest, InterruptedShortAndRefusedCopiesOverATree) {
    for (int i = 0; i < 12; ++i) {
        m_tree.MakeFile("in/f" + std::to_string(i), Pattern(static_cast<size_t>(i) * 37000, i), kMay1);
    }
    CFaultySysCalls sys;
    sys.m_nMaxTransfer = 5000;
    sys.Fail(ESys::CopyFileRange, EINTR, 1, 3);
    sys.Fail(ESys::CopyFileRange, EXDEV, 10, 20);
    sys.Fail(ESys::CopyFileRange, ENOSYS, 40);
    sys.Fail(ESys::Read, EINTR, 5, 3);
    sys.Fail(ESys::Write, EINTR, 7, 3);
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(Run(Out()), (Lines{"2023-05-01 (12)", "Done!", "Files copied: 12"}));
    ExpectPromiseKept(Out());
    EXPECT_EQ(Snapshot(Out()).size(), 12u);
}

// --- names --------------------------------------------------------------------------------

TEST_F(CFaultTest, ANameTooLongToNumberIsReportedNotCut) {
    const std::string strLong = std::string(251, 'n') + ".jpg";  // 255 bytes, the most a name can hold
    m_tree.MakeFile("in/a/" + strLong, "first", kMay1);
    m_tree.MakeFile("in/b/" + strLong, "second", kMay1);
    m_tree.MakeFile("in/c/x\\y\nz.\xFF", "odd", kMay1);
    m_tree.MakeFile("in/c/x\\y\nz.\xFE", "odd2", kMay1);
    EXPECT_EQ(Run(Out()), (Lines{"Cannot copy '" + In("/b/" + strLong) + "': '" + Out("/2023-05-01/" + strLong) +
                                     "' is taken and no numbered name fits within the name length limit",
                                 "Done!", "Files copied: 3", "Files failed: 1"}));
    EXPECT_EQ(ReadFile(Out("/2023-05-01/" + strLong)), "first");
    EXPECT_EQ(ReadFile(Out("/2023-05-01/x\\y\nz.\xFF")), "odd");
    ExpectPromiseKept(Out());
}

// The hidden temporary files in a folder, by name.
std::vector<std::string> TempsIn(const std::string& strFolder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
        const std::string strName = entry.path().filename().string();
        if (strName.rfind(".kelvaro-", 0) == 0) {
            names.push_back(strName);
        }
    }
    return names;
}

// A run in another process that is stopped right where it would rename its finished copy over
// a taken name (its temporary file then has its hidden name): with bDie the process ends there,
// as a killed run would; otherwise it stays there, alive, until the object goes.
class CStoppedRun {
public:
    CStoppedRun(const std::string& strInput, const std::string& strOutput, bool bDie) {
        int aPipe[2];
        EXPECT_EQ(::pipe(aPipe), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(aPipe[0]);
            CFaultySysCalls sys;
            sys.m_onCall = [&](ESys op, const char*) {
                if (op == ESys::RenameAt2) {
                    if (!bDie) {
                        (void)::write(aPipe[1], "x", 1);
                        ::pause();
                    }
                    ::_exit(0);
                }
            };
            CFileSystem fs(sys);
            CScriptedHost host;
            host.m_strInputField = strInput;
            host.m_strOutputField = strOutput;
            host.m_nCollisionField = kCollisionOverwrite;
            CSortEngine(host, fs).Sort();
            ::_exit(1);
        }
        ::close(aPipe[1]);
        char c = 0;
        if (bDie) {
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        } else {
            EXPECT_EQ(::read(aPipe[0], &c, 1), 1);
        }
        ::close(aPipe[0]);
    }
    ~CStoppedRun() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

// Only a temporary file that carries our mark, belongs to us and whose writer is gone is
// removed; never one of a live run (whatever its PID namespace: the lock says it), never a
// file that merely looks like one, never anything inside the input tree.
TEST_F(CFaultTest, OnlyALeftoverOfARunThatIsGoneIsRemoved) {
    m_tree.MakeFile("in/a", "new", kMay1);
    m_tree.MakeFile("out/2023-05-01/a", "old", kMay1);
    m_tree.MakeFile("live/in/a", "new", kMay1);
    m_tree.MakeFile("live/out/2023-05-01/a", "old", kMay1);
    m_tree.MakeFile("same/2023-05-01/a", "old", kMay1);  // later sorted with input and output the same
    m_tree.MakeFile("other/a", "new", kMay1);
    {
        CStoppedRun killed(In(), Out(), true);
        CStoppedRun killedInInput(m_tree.Path("other"), m_tree.Path("same"), true);
    }
    CStoppedRun live(m_tree.Path("live/in"), m_tree.Path("live/out"), false);
    const std::vector<std::string> leftover = TempsIn(Out("/2023-05-01"));
    ASSERT_EQ(leftover.size(), 1u);
    ASSERT_EQ(TempsIn(m_tree.Path("live/out/2023-05-01")).size(), 1u);
    ASSERT_EQ(TempsIn(m_tree.Path("same/2023-05-01")).size(), 1u);
    // Look-alikes: the old pattern of a process that is gone, and a mark copied onto another file.
    m_tree.MakeFile("out/2023-05-02/.kelvaro-999999-1.tmp", "mine", kMay1);
    m_tree.MakeFile("out/2023-05-02/" + leftover[0], "mine too", kMay1);
    m_tree.MakeFile("in/b", "b", UtcTime(2023, 5, 2));

    Run(Out());
    Run(m_tree.Path("live/out"));
    CSortFixture::Run(m_tree.Path("same"), m_tree.Path("same"));

    EXPECT_EQ(TempsIn(Out("/2023-05-01")), std::vector<std::string>{});
    EXPECT_EQ(TempsIn(m_tree.Path("live/out/2023-05-01")).size(), 1u);
    EXPECT_EQ(TempsIn(m_tree.Path("same/2023-05-01")).size(), 1u);
    EXPECT_EQ(ReadFile(Out("/2023-05-02/.kelvaro-999999-1.tmp")), "mine");
    EXPECT_EQ(ReadFile(Out("/2023-05-02/" + leftover[0])), "mine too");
}

// A run killed between making a temporary file and locking it leaves the file empty under its
// first name (".kelvaro-new-PID-N.tmp"; on FUSE that is several round trips, not microseconds).
// The next run removes it; a first name that holds bytes, that a live run holds locked, or that
// is not ours by its name stays.
TEST_F(CFaultTest, AnEmptyFirstNameLeftByAKilledRunIsRemoved) {
    m_tree.MakeFile("in/a", "a", kMay1);
    // The killed run: no unnamed files there (as on FUSE), and it dies right after its create.
    const pid_t nPid = ::fork();
    if (nPid == 0) {
        CFaultySysCalls sys;
        sys.Fail(ESys::OpenAt, EOPNOTSUPP, 1, -1, O_TMPFILE);
        sys.m_onCall = [](ESys op, const char*) {
            if (op == ESys::FcntlLock) {
                ::_exit(0);
            }
        };
        CFileSystem fs(sys);
        CScriptedHost host;
        host.m_strInputField = In();
        host.m_strOutputField = Out();
        CSortEngine(host, fs).Sort();
        ::_exit(1);
    }
    int nStatus = 0;
    ASSERT_EQ(::waitpid(nPid, &nStatus, 0), nPid);
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    ASSERT_EQ(TempsIn(Out("/2023-05-01")).size(), 1u);
    m_tree.MakeFile("out/2023-05-01/.kelvaro-new-1-2.tmp", "bytes", kMay1);
    m_tree.MakeFile("out/2023-05-01/.kelvaro-new-3-4.tmp", "", kMay1);
    m_tree.MakeFile("out/2023-05-01/.kelvaro-new-x-5.tmp", "", kMay1);
    const int nLive = ::open(Out("/2023-05-01/.kelvaro-new-3-4.tmp").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(nLive, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(nLive, F_OFD_SETLK, &lock), 0);

    Run(Out());
    ::close(nLive);
    std::vector<std::string> after = TempsIn(Out("/2023-05-01"));
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after,
              (std::vector<std::string>{".kelvaro-new-1-2.tmp", ".kelvaro-new-3-4.tmp", ".kelvaro-new-x-5.tmp"}));
    EXPECT_EQ(ReadFile(Out("/2023-05-01/a")), "a");
}

// Another run's clean-up may take a temporary file's first name for a leftover before its
// writer has locked it (holding its lock for a moment, then removing it): the copy is then
// made under a new first name, and nothing fails.
TEST_F(CFaultTest, AFirstNameTakenByAnotherRunsCleanUpIsMadeAgain) {
    m_tree.MakeFile("in/a", "a", kMay1);
    m_tree.MakeFolder("out/2023-05-01");
    CFaultySysCalls sys;
    sys.Fail(ESys::OpenAt, EOPNOTSUPP, 1, -1, O_TMPFILE);
    int nCleanUp = -1;
    std::string strTaken;
    sys.m_onCall = [&](ESys op, const char*) {
        if (op == ESys::FcntlLock && nCleanUp < 0) {
            strTaken = Out("/2023-05-01/" + TempsIn(Out("/2023-05-01")).at(0));
            nCleanUp = ::open(strTaken.c_str(), O_WRONLY | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(::fcntl(nCleanUp, F_OFD_SETLK, &lock), 0);
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(Run(Out()), (Lines{"Done!", "Files copied: 1"}));
    ASSERT_GE(nCleanUp, 0);
    std::filesystem::remove(strTaken);  // as the clean-up goes on to do
    ::close(nCleanUp);
    ExpectPromiseKept(Out());
}

}  // namespace
}  // namespace kelvaro::test
