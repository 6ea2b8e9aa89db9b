// A preview says what Process will do, file by file, and writes nothing.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/RunState.h"
#include "engine/SortEngine.h"
#include "engine/TargetNames.h"
#include "support/ScriptedDateTaken.h"
#include "support/SortFixture.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using test::kMay1;
using test::UtcTime;
using Lines = std::vector<std::string>;

// When an entry was last read (Linux; 0 elsewhere): a comparison must not change it either.
std::int64_t LastAccess(const std::string& strPath) {
#ifndef _WIN32
    struct stat st {};
    if (::lstat(strPath.c_str(), &st) == 0) {
        return static_cast<std::int64_t>(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec;
    }
#endif
    (void)strPath;
    return 0;
}

// A file's bytes, read without touching its last-access time where the system allows.
std::string Contents(const std::string& strPath) {
#ifndef _WIN32
    const int nFd = ::open(strPath.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
    if (nFd >= 0) {
        std::string strBytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(nFd, buffer, sizeof buffer)) > 0;) {
            strBytes.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(nFd);
        return strBytes;
    }
#endif
    return test::ReadFile(strPath);
}

// Everything below a folder as it stands: each entry's bytes (none for a folder) and its
// last-write and last-access times, so a temporary made and removed again shows in its
// folder's time, and a file read to be compared in its own.
std::map<std::string, std::tuple<std::string, std::int64_t, std::int64_t>> Look(const std::string& strRoot) {
    std::map<std::string, std::tuple<std::string, std::int64_t, std::int64_t>> entries;
    std::error_code ec;
    if (!std::filesystem::exists(strRoot, ec)) {
        return entries;
    }
    entries["."] = {"", std::filesystem::last_write_time(strRoot).time_since_epoch().count(), 0};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(strRoot)) {
        const std::string strPath = std::filesystem::relative(entry.path(), strRoot).generic_string();
        const std::int64_t nAccess = entry.is_regular_file() ? LastAccess(entry.path().string()) : 0;
        entries[strPath] = {entry.is_regular_file() ? Contents(entry.path().string()) : "",
                            entry.last_write_time().time_since_epoch().count(), nAccess};
    }
    return entries;
}

using Placements = std::vector<std::tuple<std::string, std::string, EPlacement, EDateSource>>;

struct CPreviewCase {
    const char* pszName;
    int nCollision;
    bool bFilledOutput;  // an output that holds identical, different and numbered names already
    bool bDateTaken;
    std::int32_t nLayout = kLayoutDay;
    bool bMediaOnly = false;
    friend void PrintTo(const CPreviewCase& c, std::ostream* pOut) { *pOut << c.pszName; }
};

class PreviewTest : public test::CSortFixture, public ::testing::WithParamInterface<CPreviewCase> {
protected:
    // The preview or the run, with every file's placement.
    Placements Go(bool bPreview, const std::string& strOutput) {
        const CPreviewCase& c = GetParam();
        m_host.m_strInputField = In();
        m_host.m_strOutputField = strOutput;
        m_host.m_nCollisionField = c.nCollision;
        m_host.m_state.m_bDateTaken = c.bDateTaken;
        m_host.m_state.m_nLayout = c.nLayout;
        m_host.m_state.m_bMediaOnly = c.bMediaOnly;
        m_host.m_placements.clear();
        CSortEngine engine(m_host, *m_pFs);
        engine.SetDateTakenReader(m_reader);
        bPreview ? engine.Preview() : engine.Sort();
        m_summary = engine.Summary();
        Placements placements;
        for (const CPlacement& placement : m_host.m_placements) {
            placements.emplace_back(placement.strSource, placement.strTarget, placement.kind, placement.dateSource);
        }
        return placements;
    }

    test::CScriptedDateTaken m_reader;
};

// The plan is the run's outcome file by file (target names, numbers, what is already there,
// what fails), and the preview leaves the output as it was, time for time.
TEST_P(PreviewTest, TheRunDoesWhatThePreviewSaid) {
    const CPreviewCase& c = GetParam();
    const std::int64_t kNewYear = UtcTime(2021, 1, 1);
    m_tree.MakeFile("in/a/IMG_1.JPG", "one", kMay1);
    m_tree.MakeFile("in/b/IMG_1.JPG", "two", kMay1);    // the same name on the same day
    m_tree.MakeFile("in/c/IMG_1.JPG", "one", kMay1);    // the same bytes as a/IMG_1.JPG
    m_tree.MakeFile("in/c/IMG_2.JPG", "other", kMay1);  // stands there with these bytes already
    m_tree.MakeFile("in/a/DSC_5.JPG", "photo", kMay1);  // taken on 2020-02-29, as its camera says
    m_reader.m_dates["DSC_5.JPG"] = test::WallClock(2020, 2, 29);
    m_tree.MakeFile("in/b/IMG-20230106-WA0001.jpg", "chat", kMay1);  // no metadata date: its name's
    m_tree.MakeFile("in/b/notes.txt", "notes", kNewYear);            // left out where only photos and videos go
    // A raw picture, its JPEG twin dated otherwise and its sidecars: one group, one number.
    m_tree.MakeFile("in/a/IMG_7.CR2", "raw", kMay1);
    m_tree.MakeFile("in/a/IMG_7.jpg", "jpeg", kNewYear);
    m_tree.MakeFile("in/a/IMG_7.xmp", "settings", kNewYear);
    m_tree.MakeFile("in/a/img_7.cr2.xmp", "more settings", kMay1);
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(In("/b/pipe").c_str(), 0600), 0);  // skipped, never opened
    // Taken (by a file of the output, or by the other one), and no numbered name of it fits in a
    // name: it fails, whether its date folder is there or still to be made.
    m_tree.MakeFile("in/c/" + std::string(247, 'x') + ".jpg", "long", kMay1);
    m_tree.MakeFile("in/d/" + std::string(247, 'x') + ".jpg", "longer", kMay1);
#endif
    // Piece by piece: "-" + a string sets off a false -Wrestrict in the Windows g++ 12 at -O3.
    const std::string strOut = Out(std::string("-").append(c.pszName));
    if (c.bFilledOutput) {
        // The date folder of 1 May 2023 and of 1 January 2021 as the layout makes them.
        std::string strMay = "out-" + std::string(c.pszName);
        std::string strNewYear = strMay;
        for (const std::string& strFolder : LayoutFolders(c.nLayout, "2023-05-01")) {
            strMay += "/" + strFolder;
        }
        for (const std::string& strFolder : LayoutFolders(c.nLayout, "2021-01-01")) {
            strNewYear += "/" + strFolder;
        }
        m_tree.MakeFile(strMay + "/IMG_1.JPG", "one", kMay1);
        m_tree.MakeFile(strMay + "/IMG_1_0001.JPG", "else", kMay1);
        m_tree.MakeFile(strMay + "/IMG_2_0002.JPG", "other", kMay1);
        m_tree.MakeFile(strMay + "/IMG_7.CR2", "raw", kMay1);                  // the group where it was,
        m_tree.MakeFile(strMay + "/IMG_7_0001.xmp", "other settings", kMay1);  // and a number taken
        m_tree.MakeFile(strNewYear + "/notes.txt", "older notes", kNewYear);
#ifndef _WIN32
        m_tree.MakeFile(strMay + "/" + std::string(247, 'x') + ".jpg", "x", kMay1);
        // Last read before they were last written: any read would move that time on.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(strOut)) {
            if (entry.is_regular_file()) {
                const struct timespec times[2] = {{kMay1 - 86400, 0}, {UTIME_OMIT, UTIME_OMIT}};
                ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
            }
        }
#endif
    }
    const auto before = Look(strOut);

    const Placements plan = Go(true, strOut);
    const CRunSummary preview = m_summary;
    const Lines planLog = m_host.m_log.Lines();
    EXPECT_EQ(Look(strOut), before) << "the preview wrote below the output";

    const Placements done = Go(false, strOut);
    EXPECT_EQ(plan, done);
    EXPECT_EQ(preview.nNew, m_summary.nNew);
    EXPECT_EQ(preview.nNumbered, m_summary.nNumbered);
    EXPECT_EQ(preview.nOver, m_summary.nOver);
    EXPECT_EQ(preview.nIdentical, m_summary.nIdentical);
    EXPECT_EQ(preview.nInPlace, m_summary.nInPlace);
    EXPECT_EQ(preview.failures, m_summary.failures);
    EXPECT_EQ(preview.nSkipped, m_summary.nSkipped);
    EXPECT_EQ(preview.nBytesToCopy, m_summary.nBytesToCopy);
    EXPECT_EQ(preview.nDatedByName, m_summary.nDatedByName);
    EXPECT_EQ(preview.nNoDateTaken, m_summary.nNoDateTaken);
    EXPECT_EQ(preview.nCompanions, m_summary.nCompanions);
    EXPECT_EQ(preview.nLeftOut, m_summary.nLeftOut);
    EXPECT_EQ(m_summary.nCompanions, 3);
    EXPECT_EQ(m_summary.nLeftOut, c.bMediaOnly ? 1 : 0);
    EXPECT_EQ(m_summary.nNew + m_summary.nNumbered + m_summary.nOver, m_host.m_state.m_nFilesCopied);
    EXPECT_GE(plan.size(), 5u);
    EXPECT_NE(std::find(planLog.begin(), planLog.end(),
                        "Would copy: " + std::to_string(preview.nNew) + " new, " + std::to_string(preview.nNumbered) +
                            " under a numbered name, " + std::to_string(preview.nOver) + " over an existing file"),
              planLog.end());
}

INSTANTIATE_TEST_SUITE_P(
    Trees, PreviewTest,
    ::testing::Values(CPreviewCase{"FreshOverwrite", kCollisionOverwrite, false, false},
                      CPreviewCase{"FreshAutoRename", kCollisionAutoRename, false, false},
                      CPreviewCase{"FreshSkipIdentical", kCollisionSkipIdentical, false, false},
                      CPreviewCase{"FilledOverwrite", kCollisionOverwrite, true, false},
                      CPreviewCase{"FilledAutoRename", kCollisionAutoRename, true, false},
                      CPreviewCase{"FilledSkipIdentical", kCollisionSkipIdentical, true, false},
                      CPreviewCase{"TakenAutoRename", kCollisionAutoRename, true, true},
                      CPreviewCase{"TakenSkipIdentical", kCollisionSkipIdentical, false, true},
                      CPreviewCase{"ByMonthAutoRename", kCollisionAutoRename, true, false, kLayoutYearMonth, true},
                      CPreviewCase{"ByYearMonthDaySkipIdentical", kCollisionSkipIdentical, true, true,
                                   kLayoutYearMonthDay, true},
                      CPreviewCase{"ByYearAndDayOverwrite", kCollisionOverwrite, true, false, kLayoutYearDay, false}),
    [](const ::testing::TestParamInfo<CPreviewCase>& param) { return std::string(param.param.pszName); });

class PreviewLogTest : public test::CSortFixture {};

// The plan in the log: how many files, how much, which dates, and whether they fit.
TEST_F(PreviewLogTest, SaysWhatARunWouldDo) {
    m_tree.MakeFile("in/a.jpg", std::string(1500, 'a'), kMay1);
    m_tree.MakeFile("in/b.jpg", std::string(500, 'b'), UtcTime(2022, 12, 24));
    m_tree.MakeFile("in/c.jpg", std::string(500, 'c'), UtcTime(2022, 12, 24));
    m_tree.MakeFile("out/2022-12-24/c.jpg", std::string(500, 'c'), UtcTime(2022, 12, 24));
    m_tree.MakeFile("out/2022-12-24/b.jpg", "other", UtcTime(2022, 12, 24));
    m_host.m_strInputField = In();
    m_host.m_strOutputField = Out();
    m_host.m_nCollisionField = kCollisionSkipIdentical;
    CSortEngine engine(m_host, *m_pFs);
    engine.Preview();
    Lines lines = m_host.m_log.Lines();
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Preview: 3 files, 2.5 KB in 2 date folders, 2022-12-24 to 2023-05-01");
    EXPECT_EQ(lines[1], "Would copy: 1 new, 1 under a numbered name, 0 over an existing file");
    EXPECT_EQ(lines[2], "Already there (identical): 1");
    EXPECT_EQ(lines[3].rfind("Output folder: ", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(" free, the copies need 2.0 KB"), std::string::npos) << lines[3];
    EXPECT_GT(engine.Summary().nFree, 0);
}

// By the date taken: how many files a date in their name dated, then how many their last write,
// before the free space.
TEST_F(PreviewLogTest, SaysWhatDatedTheFiles) {
    m_tree.MakeFile("in/IMG_0001.JPG", "camera", kMay1);
    m_tree.MakeFile("in/IMG-20230106-WA0001.jpg", "chat", kMay1);
    m_tree.MakeFile("in/notes.txt", "notes", kMay1);
    test::CScriptedDateTaken reader;
    reader.m_dates["IMG_0001.JPG"] = test::WallClock(2019, 7, 4);
    m_host.m_strInputField = In();
    m_host.m_strOutputField = Out();
    m_host.m_state.m_bDateTaken = true;
    CSortEngine engine(m_host, *m_pFs);
    engine.SetDateTakenReader(reader);
    engine.Preview();
    Lines lines = m_host.m_log.Lines();
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Preview: 3 files, 15 bytes in 3 date folders, 2019-07-04 to 2023-05-01");
    EXPECT_EQ(lines[2], "Files dated by file name: 1");
    EXPECT_EQ(lines[3], "Files dated by last write (no date taken): 1");
    EXPECT_EQ(lines[4].rfind("Output folder: ", 0), 0u) << lines[4];
}

#ifndef _WIN32
// Deeper than a path can be long: "Skip Identical" finds the copy the preview planned from down
// there, as the run finds the copy it made.
TEST_F(PreviewLogTest, SkipIdenticalComparesWithAPlannedCopyFromDeepDown) {
    m_tree.MakeFolder("in");
    int nFd = ::open(In().c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    const std::string strLevel(200, 'a');
    for (int i = 0; i < 25 && nFd >= 0; ++i) {  // 5,000 characters
        ASSERT_EQ(::mkdirat(nFd, strLevel.c_str(), 0755), 0);
        const int nNext = ::openat(nFd, strLevel.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
        ::close(nFd);
        nFd = nNext;
    }
    ASSERT_GE(nFd, 0);
    const int nFile = ::openat(nFd, "x.jpg", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_EQ(::write(nFile, "same", 4), 4);
    const struct timespec times[2] = {{kMay1, 0}, {kMay1, 0}};
    ASSERT_EQ(::futimens(nFile, times), 0);
    ::close(nFile);
    ::close(nFd);
    m_tree.MakeFile("in/zz/x.jpg", "same", kMay1);
    m_host.m_strInputField = In();
    m_host.m_strOutputField = Out();
    m_host.m_nCollisionField = kCollisionSkipIdentical;
    CSortEngine engine(m_host, *m_pFs);
    engine.Preview();
    EXPECT_EQ(engine.Summary().nNew, 1) << ::testing::PrintToString(m_host.m_log.Lines());
    EXPECT_EQ(engine.Summary().nIdentical, 1);
    EXPECT_EQ(engine.Summary().nFailed, 0);
}

// An output folder typed as a link that leads nowhere cannot be made: the preview says so as the
// run does.
TEST_F(PreviewLogTest, ALinkToNowhereAsTheOutputIsRefusedAsByTheRun) {
    m_tree.MakeFile("in/a.jpg", "a", kMay1);
    ASSERT_EQ(::symlink("nowhere", Out().c_str()), 0);
    m_host.m_strInputField = In();
    m_host.m_strOutputField = Out();
    CSortEngine engine(m_host, *m_pFs);
    engine.Preview();
    const Lines plan = m_host.m_log.Lines();
    engine.Sort();
    EXPECT_EQ(plan, m_host.m_log.Lines());
    EXPECT_EQ(plan, (Lines{"Cannot use the output folder '" + Out() + "': File exists"}));
}
#endif

TEST(SizeText, ReadsAsTheRateDoes) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},        {999, "999 bytes"},     {1000, "1.0 KB"},
        {2500, "2.5 KB"},      {999949, "999.9 KB"},   {999950, "1.0 MB"},
        {42000000, "42.0 MB"}, {1500000000, "1.5 GB"}, {3200000000000, "3.2 TB"},
    };
    for (const auto& [nBytes, pszText] : cases) {
        EXPECT_EQ(SizeText(nBytes), pszText) << nBytes;
    }
}

}  // namespace
}  // namespace kelvaro
