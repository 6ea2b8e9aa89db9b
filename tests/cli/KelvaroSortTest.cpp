#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <ostream>
#include <string>
#include <vector>

#include "support/CaseName.h"
#include "support/Command.h"
#include "support/TempTree.h"
#include "support/Tmpfs.h"
#include "support/TreeCheck.h"

namespace kelvaro {
namespace {

using test::CTempTree;
using test::ReadFile;
using test::RunCommand;
using test::UtcTime;

const std::int64_t kMay1 = UtcTime(2023, 5, 1);

struct CUsageCase {
    const char* pszName;
    friend void PrintTo(const CUsageCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::vector<std::string> args;
    int nExit;
    const char* pszOut;  // expected at the start of stdout
    const char* pszErr;  // expected at the start of stderr
};

class UsageTest : public ::testing::TestWithParam<CUsageCase> {};

TEST_P(UsageTest, AnswersWithoutRunning) {
    std::vector<std::string> args{KELVARO_SORT};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto result = RunCommand(args);
    EXPECT_EQ(result.nExit, GetParam().nExit);
    EXPECT_EQ(result.strOut.rfind(GetParam().pszOut, 0), 0u) << result.strOut;
    EXPECT_EQ(result.strErr.rfind(GetParam().pszErr, 0), 0u) << result.strErr;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageTest,
    ::testing::Values(
        CUsageCase{"Version", {"--version"}, 0, "kelvaro-sort 1.0.0.1\n", ""},
        CUsageCase{"Help", {"--help"}, 0, "Usage: kelvaro-sort", ""},
        CUsageCase{"NoOperands", {}, 2, "", "kelvaro-sort: expected an INPUT and an OUTPUT folder\nUsage:"},
        CUsageCase{"OneOperand", {"/in"}, 2, "", "kelvaro-sort: expected"},
        CUsageCase{"ThreeOperands", {"a", "b", "c"}, 2, "", "kelvaro-sort: expected"},
        CUsageCase{"UnknownOption", {"--fast", "a", "b"}, 2, "", "kelvaro-sort: unknown option --fast\n"},
        CUsageCase{"UnknownDate", {"--date=exif", "a", "b"}, 2, "", "kelvaro-sort: unknown option --date"},
        CUsageCase{
            "JobsZero", {"--jobs", "0", "a", "b"}, 2, "", "kelvaro-sort: --jobs takes a number from 1 to 64, not 0\n"},
        CUsageCase{"JobsTooMany", {"--jobs=65", "a", "b"}, 2, "", "kelvaro-sort: --jobs takes a number from 1 to 64"},
        CUsageCase{"JobsNoNumber", {"--jobs=8x", "a", "b"}, 2, "", "kelvaro-sort: --jobs takes a number from 1 to 64"},
        CUsageCase{"JobsMissing", {"a", "b", "--jobs"}, 2, "", "kelvaro-sort: --jobs needs a number\n"},
        CUsageCase{"JobsOne", {"--jobs", "1", "/no/such/folder", "/tmp"}, 2, "Folder does not exist\n", ""},
        CUsageCase{"UnknownLayout", {"--layout=YYYY-MM", "a", "b"}, 2, "", "kelvaro-sort: unknown layout YYYY-MM\n"},
        // '\\' is a character of a name here, not a separator.
        CUsageCase{"BackslashLayout", {"--layout", "YYYY\\MM", "a", "b"}, 2, "", "kelvaro-sort: unknown layout"},
        CUsageCase{"LayoutMissing", {"a", "b", "--layout"}, 2, "", "kelvaro-sort: --layout needs a layout\n"},
        CUsageCase{"VerboseAlone", {"--verbose", "a", "b"}, 2, "", "kelvaro-sort: --verbose goes with --dry-run\n"},
        CUsageCase{"VerboseQuiet", {"-n", "--verbose", "--quiet", "a", "b"}, 2, "", "kelvaro-sort: --verbose and"},
        CUsageCase{"DryRunMissingInput", {"-n", "/no/such/folder", "/tmp"}, 2, "Folder does not exist\n", ""},
        CUsageCase{"MissingInput", {"/no/such/folder", "/tmp"}, 2, "Folder does not exist\n", ""},
        CUsageCase{"InputIsAFile",
                   {KELVARO_SORT, "/tmp"},
                   2,
                   "Cannot read folder '" KELVARO_SORT "': Not a directory\nDone!\nFiles copied: 0\nFiles failed: 1\n",
                   ""}),
    test::CCaseName());

TEST(KelvaroSort, PrintsTheLogAndSortsEveryFileOfATree) {
    CTempTree tree;
    // 24 folders of 17 files over 30 days: partial groups of four, shared dates across folders.
    int nFile = 0;
    for (int nFolder = 0; nFolder < 24; ++nFolder) {
        for (int i = 0; i < 17; ++i, ++nFile) {
            tree.MakeFile("in/d" + std::to_string(nFolder % 6) + "/e" + std::to_string(nFolder) + "/f" +
                              std::to_string(i) + ".jpg",
                          std::to_string(nFile), UtcTime(2023, 4, 1 + nFile % 30, 12));
        }
    }
    ::setenv("TZ", "UTC0", 1);
    const auto result = RunCommand({KELVARO_SORT, tree.Path("in"), tree.Path("out")});
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    EXPECT_EQ(result.strErr, "");
    EXPECT_NE(result.strOut.find("\nDone!\nFiles copied: 408\n"), std::string::npos) << result.strOut;
    // Each source sits under its own date with its own contents; numbered names for the rest.
    const auto files = tree.Files();
    int nCopies = 0;
    for (const auto& [strPath, strContents] : files) {
        if (strPath.rfind("out/", 0) == 0) {
            const int n = std::stoi(strContents);
            char szDate[16];
            std::snprintf(szDate, sizeof szDate, "2023-04-%02d", 1 + n % 30);
            EXPECT_EQ(strPath.substr(4, 10), szDate) << strPath;
            ++nCopies;
        }
    }
    EXPECT_EQ(nCopies, 408);

    // One file at a time: the same log, the same tree.
    const auto serial = RunCommand({KELVARO_SORT, "--jobs", "1", tree.Path("in"), tree.Path("one")});
    EXPECT_EQ(serial.nExit, 0);
    EXPECT_EQ(serial.strOut, result.strOut);
    for (const auto& [strPath, strContents] : files) {
        if (strPath.rfind("out/", 0) == 0) {
            EXPECT_EQ(ReadFile(tree.Path("one/" + strPath.substr(4))), strContents) << strPath;
        }
    }
}

TEST(KelvaroSort, OverwriteReplacesAndExitsZero) {
    CTempTree tree;
    tree.MakeFile("in/a/x.jpg", "first", kMay1);
    tree.MakeFile("in/b/x.jpg", "second", kMay1);
    ::setenv("TZ", "UTC0", 1);
    const auto result = RunCommand({KELVARO_SORT, "--overwrite", tree.Path("in"), tree.Path("out") + "//"});
    EXPECT_EQ(result.nExit, 0);
    EXPECT_EQ(result.strOut, "Done!\nFiles copied: 2\n");
    EXPECT_EQ(ReadFile(tree.Path("out/2023-05-01/x.jpg")), "second");
}

// --dry-run writes nothing, prints the plan (with --verbose one line per file: source, target,
// what the run would do, what dated the file, tab separated), and its exit status says whether
// every file could be copied.
TEST(KelvaroSort, DryRunPrintsThePlanAndWritesNothing) {
    CTempTree tree;
    tree.MakeFile("in/a/x.jpg", "first", kMay1);
    tree.MakeFile("in/b/x.jpg", "second", kMay1);
    tree.MakeFile("in/b/tab\tname.jpg", "third", UtcTime(2024, 2, 29));
    ::setenv("TZ", "UTC0", 1);
    const auto plan = RunCommand({KELVARO_SORT, "--dry-run", "--verbose", tree.Path("in"), tree.Path("out")});
    EXPECT_EQ(plan.nExit, 0) << plan.strErr;
    EXPECT_EQ(plan.strOut.rfind("a/x.jpg\t2023-05-01/x.jpg\tnew\tlast write\n"
                                "b/tab\\tname.jpg\t2024-02-29/tab\\tname.jpg\tnew\tlast write\n"
                                "b/x.jpg\t2023-05-01/x_0001.jpg\tnumbered\tlast write\n"
                                "Preview: 3 files, 16 bytes in 2 date folders, 2023-05-01 to 2024-02-29\n"
                                "Would copy: 2 new, 1 under a numbered name, 0 over an existing file\n"
                                "Output folder: ",
                                0),
              0u)
        << plan.strOut;
    EXPECT_FALSE(std::filesystem::exists(tree.Path("out")));

    // Taken, and no numbered name of it fits: that file would fail.
    const std::string strLong(252, 'x');
    tree.MakeFile("in/c/" + strLong, "long", kMay1);
    tree.MakeFile("out/2023-05-01/" + strLong, "other", kMay1);
    const auto failing = RunCommand({KELVARO_SORT, "-n", tree.Path("in"), tree.Path("out")});
    EXPECT_EQ(failing.nExit, 1);
    EXPECT_NE(failing.strOut.find("\nWould fail: 1\n"), std::string::npos) << failing.strOut;
    EXPECT_EQ(tree.Files().size(), 5u);
}

// Quiet, a preview whose copies would not fit still says why it fails.
TEST(KelvaroSort, AQuietDryRunSaysWhyItFails) {
    CTempTree tree;
    tree.MakeFile("in/a", std::string(300000, 'a'), kMay1);
    test::CTmpfs disk(tree.Path("out"), "size=128k");
    if (!disk.IsMounted()) {
        GTEST_SKIP() << disk.Why();
    }
    const auto result = RunCommand({KELVARO_SORT, "-n", "--quiet", tree.Path("in"), tree.Path("out")});
    EXPECT_EQ(result.nExit, 1);
    EXPECT_EQ(result.strOut.rfind("Not enough space: the copies need ", 0), 0u) << result.strOut;
    EXPECT_EQ(std::count(result.strOut.begin(), result.strOut.end(), '\n'), 1) << result.strOut;
}

// Running the same import again with --skip-identical copies nothing and changes nothing.
TEST(KelvaroSort, SkipIdenticalTwiceCopiesNothingTheSecondTime) {
    CTempTree tree;
    for (int i = 0; i < 9; ++i) {
        tree.MakeFile("in/d" + std::to_string(i % 3) + "/IMG_" + std::to_string(i % 4) + ".JPG",
                      "photo " + std::to_string(i), kMay1 + i % 2 * 86400);
    }
    ::setenv("TZ", "UTC0", 1);
    const auto first = RunCommand({KELVARO_SORT, "--skip-identical", tree.Path("in"), tree.Path("out")});
    ASSERT_EQ(first.nExit, 0) << first.strOut;
    const auto before = tree.Files();
    const auto second = RunCommand({KELVARO_SORT, "--skip-identical", tree.Path("in"), tree.Path("out")});
    EXPECT_EQ(second.nExit, 0);
    EXPECT_NE(second.strOut.find("Done!\nFiles copied: 0\nFiles already there (identical): 9\n"), std::string::npos)
        << second.strOut;
    EXPECT_EQ(tree.Files(), before);
}

// A layout, a photo's companions and --media-only: the plan names every file, the left-out ones
// too, and the run makes what it planned.
TEST(KelvaroSort, LayoutGroupsAndMediaOnlyRunAsPlanned) {
    CTempTree tree;
    tree.MakeFile("in/IMG_1.CR2", "raw", kMay1);
    tree.MakeFile("in/IMG_1.JPG", "jpeg", UtcTime(2023, 6, 2));  // goes with its RAW
    tree.MakeFile("in/img_1.cr2.xmp", "sidecar", UtcTime(2024, 1, 1));
    tree.MakeFile("in/Thumbs.db", "clutter", kMay1);
    tree.MakeFile("in/notes.txt", "notes", kMay1);
    tree.MakeFile("in/@eaDir/IMG_1.JPG", "thumbnail", kMay1);
    tree.MakeFile("out/2023/05/IMG_1.JPG", "taken", kMay1);
    ::setenv("TZ", "UTC0", 1);
    const auto plan = RunCommand(
        {KELVARO_SORT, "--layout=YYYY/MM", "--media-only", "-n", "--verbose", tree.Path("in"), tree.Path("out")});
    EXPECT_EQ(plan.nExit, 0) << plan.strErr;
    EXPECT_EQ(plan.strOut.rfind("IMG_1.CR2\t2023/05/IMG_1_0001.CR2\tnumbered\tlast write\n"
                                "IMG_1.JPG\t2023/05/IMG_1_0001.JPG\tnumbered\tlast write\n"
                                "img_1.cr2.xmp\t2023/05/img_1_0001.cr2.xmp\tnumbered\tlast write\n"
                                "Thumbs.db\t\tleft-out\t\n"
                                "notes.txt\t\tleft-out\t\n"
                                "@eaDir/IMG_1.JPG\t\tleft-out\t\n",
                                0),
              0u)
        << plan.strOut;
    EXPECT_NE(plan.strOut.find("\nCompanion files kept with their photo: 2\nLeft out (not photos or videos): 3\n"),
              std::string::npos)
        << plan.strOut;

    const auto run = RunCommand({KELVARO_SORT, "--layout=YYYY/MM", "--media-only", tree.Path("in"), tree.Path("out")});
    EXPECT_EQ(run.nExit, 0) << run.strOut;
    EXPECT_EQ(run.strOut.rfind("2023/05 (3)\n", 0), 0u) << run.strOut;
    EXPECT_NE(run.strOut.find("Files copied: 3\n"), std::string::npos) << run.strOut;
    EXPECT_EQ(ReadFile(tree.Path("out/2023/05/IMG_1_0001.CR2")), "raw");
    EXPECT_EQ(ReadFile(tree.Path("out/2023/05/IMG_1_0001.JPG")), "jpeg");
    EXPECT_EQ(ReadFile(tree.Path("out/2023/05/img_1_0001.cr2.xmp")), "sidecar");
    EXPECT_EQ(tree.Files().size(), 10u);
}

// --progress on a pipe: plain lines, at most one a second, and always the last one; --quiet:
// nothing but the failures.
TEST(KelvaroSort, ProgressOnAPipeAndQuiet) {
    CTempTree tree;
    for (int i = 0; i < 30; ++i) {
        tree.MakeFile("in/d" + std::to_string(i % 3) + "/f" + std::to_string(i), "x", kMay1);
    }
    tree.MakeFolder("in/locked");
    ASSERT_EQ(::chmod(tree.Path("in/locked").c_str(), 0), 0);
    ::setenv("TZ", "UTC0", 1);
    const auto plain = RunCommand({KELVARO_SORT, "--progress", tree.Path("in"), tree.Path("out1")});
    EXPECT_NE(plain.strErr.find("30 of 30 files, 100%"), std::string::npos) << plain.strErr;
    EXPECT_EQ(plain.strErr.find('\r'), std::string::npos);
    EXPECT_EQ(plain.strErr.back(), '\n');
    EXPECT_NE(plain.strOut.find("Files copied: 30\n"), std::string::npos);

    const bool bRoot = ::geteuid() == 0;  // root reads the locked folder all the same
    const auto quiet = RunCommand({KELVARO_SORT, "--quiet", tree.Path("in"), tree.Path("out2")});
    EXPECT_EQ(quiet.strErr, "");
    EXPECT_EQ(quiet.strOut, bRoot ? "" : "Cannot read folder '" + tree.Path("in/locked") + "': Permission denied\n");
    EXPECT_EQ(quiet.nExit, bRoot ? 0 : 1);
    EXPECT_EQ(tree.Files().size(), 90u);
    ::chmod(tree.Path("in/locked").c_str(), 0755);

    EXPECT_EQ(RunCommand({KELVARO_SORT, "--quiet", "--progress", tree.Path("in"), tree.Path("out3")}).nExit, 2);
}

// On a terminal the line is redrawn in place and cleared at the end; the log goes to stdout.
TEST(KelvaroSort, ProgressOnATerminalIsOneLineRedrawn) {
    if (::access("/usr/bin/script", X_OK) != 0) {
        GTEST_SKIP() << "needs script(1) for a pseudo-terminal";
    }
    CTempTree tree;
    for (int i = 0; i < 12; ++i) {
        tree.MakeFile("in/f" + std::to_string(i), "x", kMay1);
    }
    ::setenv("TZ", "UTC0", 1);
    const std::string strCommand = std::string(KELVARO_SORT) + " '" + tree.Path("in") + "' '" + tree.Path("out") + "'";
    const auto result = RunCommand({"/usr/bin/script", "-qec", strCommand, "/dev/null"});
    EXPECT_EQ(result.nExit, 0);
    EXPECT_NE(result.strOut.find("\r\033[K"), std::string::npos) << result.strOut;
    EXPECT_NE(result.strOut.find("12 of 12 files, 100%"), std::string::npos) << result.strOut;
    EXPECT_NE(result.strOut.find("Files copied: 12"), std::string::npos);
}

void MakeTree(CTempTree& tree, int nFiles) {
    for (int i = 0; i < nFiles; ++i) {
        tree.MakeFile("in/d" + std::to_string(i % 10) + "/f" + std::to_string(i), "x", kMay1);
    }
}

class SignalTest : public ::testing::TestWithParam<int> {};

// SIGTERM and SIGHUP (a closed terminal) stop the run like Ctrl-C: at its next poll point,
// with its log printed and exit status 1.
TEST_P(SignalTest, StopsTheRunLikeCtrlC) {
    CTempTree tree;
    MakeTree(tree, 2000);
    ::setenv("TZ", "UTC0", 1);
    // The first progress line says the run has started.
    const auto run =
        RunCommand({KELVARO_SORT, "--progress", tree.Path("in"), tree.Path("out")}, false, [](pid_t pid, int&, int&) {
            // Held while the signal comes, so it lands in the middle of the run.
            ::kill(pid, SIGSTOP);
            ::kill(pid, GetParam());
            ::kill(pid, SIGCONT);
        });
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.strOut.find("Stopped!\nDone!\nFiles copied: "), std::string::npos) << run.strOut;
    EXPECT_LT(tree.Files().size(), 4000u);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(sigabbrev_np(param.param));
                         });

// Ctrl-C while one large file is copied: the run ends within the file, which is dropped whole
// (no copy, no temporary), and the log says so.
TEST(KelvaroSort, CtrlCEndsTheRunWithinALargeFile) {
    CTempTree tree;
    tree.MakeFile("in/large.mov", std::string(64 << 20, 'x'), UtcTime(2023, 5, 1));
    ::setenv("TZ", "UTC0", 1);
    // The first progress line comes before the first copy: the signal is waiting when it starts.
    const auto run =
        RunCommand({KELVARO_SORT, "--progress", tree.Path("in"), tree.Path("out")}, false, [](pid_t pid, int&, int&) {
            ::kill(pid, SIGSTOP);
            ::kill(pid, SIGINT);
            ::kill(pid, SIGCONT);
        });
    EXPECT_EQ(run.nExit, 1);
    if (run.strOut.find("Files copied: 1\n") != std::string::npos) {
        GTEST_SKIP() << "the copy ended before the signal came (a fast disk): the engine's tests hold the file";
    }
    EXPECT_NE(run.strOut.find("Stopped!\nDone!\nFiles copied: 0\n"), std::string::npos) << run.strOut;
    EXPECT_EQ(tree.Files().size(), 1u);
}

// "kelvaro-sort --progress ... 2>&1 >log | head -1": the reader of the progress lines goes
// away. The next line cannot be written: the run ends as after Stop, its log complete, exit 1.
TEST(KelvaroSort, AProgressReaderThatGoesAwayEndsTheRunCleanly) {
    CTempTree tree;
    MakeTree(tree, 400);
    ::setenv("TZ", "UTC0", 1);
    const auto run =
        RunCommand({KELVARO_SORT, "--progress", tree.Path("in"), tree.Path("out")}, false, [](pid_t, int&, int& nErr) {
            ::close(nErr);
            nErr = -1;
        });
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.strOut.find("Done!\nFiles copied: "), std::string::npos) << run.strOut;
    EXPECT_EQ(test::CheckOutput(tree.Path("out"), test::Snapshot(tree.Path("in"))), std::vector<std::string>{});
}

// The reader of the log goes away before it is printed: exit 1 and a line on stderr, not a
// death by SIGPIPE.
TEST(KelvaroSort, ALogReaderThatGoesAwayGivesExitOne) {
    CTempTree tree;
    MakeTree(tree, 40);
    ::setenv("TZ", "UTC0", 1);
    const auto run =
        RunCommand({KELVARO_SORT, "--progress", tree.Path("in"), tree.Path("out")}, false, [](pid_t, int& nOut, int&) {
            ::close(nOut);
            nOut = -1;
        });
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.strErr.find("kelvaro-sort: cannot write the log: Broken pipe"), std::string::npos) << run.strErr;
}

// Started with stdin, stdout and stderr closed: nothing the run opens takes their place, so
// no progress line is ever written into a folder, a source or a copy.
TEST(KelvaroSort, ClosedStandardDescriptorsGetNothingWrittenIntoFiles) {
    CTempTree tree;
    for (int i = 0; i < 40; ++i) {
        tree.MakeFile("in/f" + std::to_string(i), std::string(100, static_cast<char>('a' + i % 26)), kMay1);
    }
    ::setenv("TZ", "UTC0", 1);
    const auto sources = test::Snapshot(tree.Path("in"));
    const auto result = RunCommand({"/bin/sh", "-c", "exec \"$0\" --progress \"$1\" \"$2\" <&- >&- 2>&-", KELVARO_SORT,
                                    tree.Path("in"), tree.Path("out")});
    EXPECT_EQ(result.nExit, 0);
    EXPECT_EQ(test::Snapshot(tree.Path("in")), sources);
    EXPECT_EQ(test::CheckOutput(tree.Path("out"), sources), std::vector<std::string>{});
    EXPECT_EQ(tree.Files().size(), 80u);
}

// Few open files allowed (ulimit -n): the folders kept open and the files worked on ahead are
// sized from the limit, and a run that runs out of descriptors all the same gives them back
// before it fails a file. Nothing fails that one file after the other copies.
TEST(KelvaroSort, ALowLimitOfOpenFilesFailsNoFile) {
    CTempTree tree;
    for (int i = 0; i < 1000; ++i) {
        tree.MakeFile("in/d" + std::to_string(i % 5) + "/f" + std::to_string(i), std::to_string(i),
                      UtcTime(2023, 1, 1 + i % 28, 12) + (i % 40 >= 28 ? 86400 * 40 : 0));
    }
    ::setenv("TZ", "UTC0", 1);
    const struct {
        const char* pszLimit;
        std::vector<std::string> options;
    } cases[] = {{"20", {"--jobs", "1"}}, {"64", {}}, {"512", {"--jobs", "64"}}};
    for (const auto& c : cases) {
        const std::string strOut = tree.Path(std::string("out-") + c.pszLimit);
        std::vector<std::string> args = {
            "/bin/sh", "-c", std::string("ulimit -n ") + c.pszLimit + " && exec \"$0\" \"$@\"", KELVARO_SORT};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {tree.Path("in"), strOut});
        const auto result = RunCommand(args);
        EXPECT_EQ(result.nExit, 0) << c.pszLimit << "\n" << result.strOut << result.strErr;
        EXPECT_NE(result.strOut.find("Files copied: 1000\n"), std::string::npos) << c.pszLimit << "\n" << result.strOut;
    }
}

}  // namespace
}  // namespace kelvaro
