/*
 * Runs the sorter as a separate process under an unprivileged user, on trees whose mode bits
 * refuse reading, listing or writing, and checks its exit code, its output and what is left on
 * disk. Each test builds its files first and takes permissions away afterwards, because the modes
 * have to be in place when the command starts. The expected exit codes follow one scheme: 1 when
 * single files or folders failed and the rest went on, 2 when the output folder cannot be used at
 * all, 0 when nothing failed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "faults/FaultFixture.h"
#include "support/Command.h"

namespace kelvaro::test {
namespace {

// Root ignores permission bits: these rows run kelvaro-sort as an unprivileged user.
class PermissionTest : public CFaultTest {
protected:
    void SetUp() override {
        // A skip inside SetUp also keeps the test body from running, so no command is started
        // without the change of user.
        if (!CanDropPrivileges()) {
            GTEST_SKIP() << "needs root and setpriv to run as an unprivileged user";
        }
        // The tests that do not make "out" themselves leave that to the command, so the
        // unprivileged user needs write and search permission on the root.
        ASSERT_EQ(::chmod(m_tree.Root().c_str(), 0777), 0);
        ::setenv("TZ", "UTC0", 1);
    }

    CCommandResult RunAsUser(const std::string& strOutput) {
        // Taken before the command starts, so it holds the sources as they were and not as the run
        // left them.
        m_sources = Snapshot(In());
        return RunCommand({KELVARO_SORT, In(), strOutput}, true);
    }
};

TEST_F(PermissionTest, UnreadableFilesAndFoldersAreEachReportedAndTheRestCopied) {
    m_tree.MakeFile("in/ok", "ok", kMay1);
    m_tree.MakeFile("in/secret", "secret", kMay1);
    m_tree.MakeFile("in/locked/inside", "inside", kMay1);
    ASSERT_EQ(::chmod(In("/secret").c_str(), 0), 0);
    ASSERT_EQ(::chmod(In("/locked").c_str(), 0), 0);
    const auto result = RunAsUser(Out());
    EXPECT_EQ(result.nExit, 1);
    // The locked folder counts as one failure. The file inside it is never listed, so it appears
    // in neither number: 1 copied (ok), 2 failed (secret and locked).
    EXPECT_EQ(result.strOut, "Cannot read '" + In("/secret") + "': Permission denied\nCannot read folder '" +
                                 In("/locked") + "': Permission denied\nDone!\nFiles copied: 1\nFiles failed: 2\n");
    EXPECT_EQ(ReadFile(Out("/2023-05-01/ok")), "ok");
    ASSERT_EQ(::chmod(In("/locked").c_str(), 0755), 0);
    ExpectPromiseKept(Out());
}

// A preview finds what the run cannot read or write, with the run's own lines: unreadable
// files and folders, a date folder that takes no files, an output folder that cannot be made.
TEST_F(PermissionTest, APreviewFailsWhatTheRunFails) {
    m_tree.MakeFile("in/ok", "ok", kMay1);
    m_tree.MakeFile("in/secret", "secret", kMay1);
    // Dated a day after the others, so it alone is bound for 2023-05-02, the folder that refuses
    // new files. That makes the third failure, while "ok" needs 2023-05-01, which can still be
    // created.
    m_tree.MakeFile("in/late", "late", UtcTime(2023, 5, 2));
    m_tree.MakeFile("in/locked/inside", "inside", kMay1);
    m_tree.MakeFolder("out/2023-05-02");
    ASSERT_EQ(::chmod(In("/secret").c_str(), 0), 0);
    ASSERT_EQ(::chmod(In("/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(Out().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(Out("/2023-05-02").c_str(), 0555), 0);
    // Keeps just the failure lines, in their order, since the closing lines of a preview and of a
    // run are worded differently and could not be compared.
    const auto failures = [](const std::string& strOut) {
        std::vector<std::string> lines;
        std::istringstream in(strOut);
        for (std::string strLine; std::getline(in, strLine);) {
            if (strLine.rfind("Cannot ", 0) == 0) {
                lines.push_back(strLine);
            }
        }
        return lines;
    };
    // The preview has to come before the run: once "ok" is copied, it would no longer count as
    // new.
    const auto preview = RunCommand({KELVARO_SORT, "--dry-run", In(), Out()}, true);
    EXPECT_EQ(preview.nExit, 1);
    EXPECT_NE(
        preview.strOut.find("\nWould copy: 1 new, 0 under a numbered name, 0 over an existing file\nWould fail: 3\n"),
        std::string::npos)
        << preview.strOut;
    // The preview left no trace: there is no out/2023-05-01, although it announced one new copy.
    EXPECT_EQ(m_tree.Entries(), (std::vector<std::string>{"in/", "in/late", "in/locked/", "in/locked/inside", "in/ok",
                                                          "in/secret", "out/", "out/2023-05-02/"}));
    const auto run = RunAsUser(Out());
    EXPECT_EQ(run.nExit, 1);
    EXPECT_EQ(failures(preview.strOut), failures(run.strOut));
    EXPECT_EQ(failures(run.strOut).size(), 3u) << run.strOut;

    m_tree.MakeFolder("locked");
    ASSERT_EQ(::chmod(m_tree.Path("locked").c_str(), 0555), 0);
    // The output folder is judged before any source: the whole output is this one line, though the
    // input still holds an unreadable file and folder.
    const auto cannotMake = RunCommand({KELVARO_SORT, "-n", In(), m_tree.Path("locked/out")}, true);
    EXPECT_EQ(cannotMake.nExit, 2);
    EXPECT_EQ(cannotMake.strOut,
              "Cannot use the output folder '" + m_tree.Path("locked/out") + "': Permission denied\n");
    ASSERT_EQ(::chmod(In("/locked").c_str(), 0755), 0);
}

TEST_F(PermissionTest, AnOutputFolderThatCannotBeCreatedEndsTheRunAtOnce) {
    m_tree.MakeFile("in/a", "a", kMay1);
    m_tree.MakeFolder("locked");
    // Mode 0555 lets the user enter "locked" but create nothing in it, so making "out" there is
    // refused.
    ASSERT_EQ(::chmod(m_tree.Path("locked").c_str(), 0555), 0);
    const auto result = RunAsUser(m_tree.Path("locked/out"));
    EXPECT_EQ(result.nExit, 2);
    EXPECT_EQ(result.strOut, "Cannot use the output folder '" + m_tree.Path("locked/out") + "': Permission denied\n");
    // Checks the parent, because locked/out itself is never made.
    ExpectPromiseKept(m_tree.Path("locked"));
}

TEST_F(PermissionTest, AnOutputFolderThatIsNotWritableEndsTheRunUpFront) {
    m_tree.MakeFile("in/a", "a", kMay1);
    m_tree.MakeFile("in/b", "b", UtcTime(2023, 5, 2));
    m_tree.MakeFolder("out/2023-05-02");
    // The file b could still be copied, as its date folder exists and is open to everyone. Only a
    // would need a new folder in "out". The run is expected to stop for both.
    ASSERT_EQ(::chmod(Out("/2023-05-02").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(Out().c_str(), 0555), 0);
    const auto result = RunAsUser(Out());
    EXPECT_EQ(result.nExit, 2);
    EXPECT_EQ(result.strOut, "Cannot use the output folder '" + Out() + "': Permission denied\n");
    ExpectPromiseKept(Out());
}

TEST_F(PermissionTest, ADateFolderThatIsNotWritableFailsEachFileForIt) {
    m_tree.MakeFile("in/a", "a", kMay1);
    m_tree.MakeFile("in/b", "b", kMay1);
    m_tree.MakeFolder("out/2023-05-01");
    ASSERT_EQ(::chmod(Out().c_str(), 0777), 0);
    // Here "out" itself is writable, so the run starts and the refusal is met at each file: two
    // lines, "Done!" and exit code 1 instead of 2.
    ASSERT_EQ(::chmod(Out("/2023-05-01").c_str(), 0555), 0);
    const auto result = RunAsUser(Out());
    EXPECT_EQ(result.nExit, 1);
    EXPECT_EQ(result.strOut, "Cannot copy '" + In("/a") + "' to '" + Out("/2023-05-01/a") +
                                 "': Permission denied\nCannot copy '" + In("/b") + "' to '" + Out("/2023-05-01/b") +
                                 "': Permission denied\nDone!\nFiles copied: 0\nFiles failed: 2\n");
    ExpectPromiseKept(Out());
}

// A photo's RAW that cannot be read fails alone: its twin and its sidecar still go together,
// to the date of the first of them that opens.
TEST_F(PermissionTest, AMemberOfAGroupThatCannotBeReadFailsAlone) {
    // Three different dates show which member decides. The RAW of 2022 cannot be opened, so the
    // JPG is the first that can, and the sidecar of 2024 follows it to 2023-05-01.
    m_tree.MakeFile("in/IMG_1.CR2", "raw", UtcTime(2022, 1, 1));
    m_tree.MakeFile("in/IMG_1.JPG", "jpeg", kMay1);
    m_tree.MakeFile("in/IMG_1.xmp", "settings", UtcTime(2024, 1, 2));
    ASSERT_EQ(::chmod(In("/IMG_1.CR2").c_str(), 0), 0);
    const auto result = RunAsUser(Out());
    EXPECT_EQ(result.nExit, 1);
    EXPECT_EQ(result.strOut, "Cannot read '" + In("/IMG_1.CR2") +
                                 "': Permission denied\nDone!\nFiles copied: 2\nFiles failed: 1\n"
                                 "Companion files kept with their photo: 1\n");
    EXPECT_EQ(ReadFile(Out("/2023-05-01/IMG_1.JPG")), "jpeg");
    EXPECT_EQ(ReadFile(Out("/2023-05-01/IMG_1.xmp")), "settings");
    ExpectPromiseKept(Out());
}

// "Skip Identical" meets a file it may not read at the name: not the same as far as it can
// know, so it goes on to the numbered names, where the same bytes already stand.
TEST_F(PermissionTest, SkipIdenticalTakesAnUnreadableNameForADifferentFile) {
    m_tree.MakeFile("in/IMG.JPG", "photo", kMay1);
    m_tree.MakeFile("out/2023-05-01/IMG.JPG", "someone else's", kMay1);
    m_tree.MakeFile("out/2023-05-01/IMG_0001.JPG", "photo", kMay1);
    ASSERT_EQ(::chmod(Out("/2023-05-01/IMG.JPG").c_str(), 0), 0);
    // Both folders are writable, so a needless numbered copy would succeed and show up in the file
    // count below instead of failing.
    ASSERT_EQ(::chmod(Out().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(Out("/2023-05-01").c_str(), 0777), 0);
    // This test starts the command itself to pass an extra option, so it takes the snapshot that
    // RunAsUser would have taken.
    m_sources = Snapshot(In());
    const auto result = RunCommand({KELVARO_SORT, "--skip-identical", In(), Out()}, true);
    EXPECT_EQ(result.nExit, 0);
    EXPECT_EQ(result.strOut, "Done!\nFiles copied: 0\nFiles already there (identical): 1\n");
    // One source and the two files that stood in the output before: no IMG_0002.JPG was added.
    EXPECT_EQ(m_tree.Files().size(), 3u);
}

// The output below a folder the user may pass but not read (mode 0711, common for homes and
// shares): the way up from it is still told, so "Overwrite" replaces what it should and
// numbers nothing.
TEST_F(PermissionTest, OverwriteKnowsTheOutputIsOutsideThroughAParentItCannotRead) {
    m_tree.MakeFile("in/x.jpg", "new", kMay1);
    m_tree.MakeFile("shared/out/2023-05-01/x.jpg", "old", kMay1);
    // To others, 0711 grants search alone: paths through "shared" work, but opening it to list its
    // entries is refused.
    ASSERT_EQ(::chmod(m_tree.Path("shared").c_str(), 0711), 0);
    ASSERT_EQ(::chmod(m_tree.Path("shared/out").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(m_tree.Path("shared/out/2023-05-01").c_str(), 0777), 0);
    ASSERT_EQ(::chown(m_tree.Path("shared/out/2023-05-01/x.jpg").c_str(), 65534, 65534), 0);
    const auto result = RunCommand({KELVARO_SORT, "--overwrite", In(), m_tree.Path("shared/out")}, true);
    EXPECT_EQ(result.nExit, 0) << result.strOut;
    EXPECT_EQ(ReadFile(m_tree.Path("shared/out/2023-05-01/x.jpg")), "new");
    // The old file was replaced under its own name, not kept beside a numbered copy.
    EXPECT_FALSE(std::filesystem::exists(m_tree.Path("shared/out/2023-05-01/x_0001.jpg")));
}

}  // namespace
}  // namespace kelvaro::test
