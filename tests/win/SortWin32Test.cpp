// The engine over the Win32 file system, on real temporary folders: what only Windows shows
// (letter case, attributes, sharing, long paths, reserved names). The scenarios both platforms
// share (tests/engine/SortScenarioTest.cpp, ProgressTest.cpp and
// tests/platform/FileSystemContractTest.cpp) are built into this program too.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/RunState.h"
#include "engine/SortEngine.h"
#include "engine/TargetNames.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "support/ScriptedHost.h"
#include "win/WinTree.h"

namespace kelvaro::test {
namespace {

using Lines = std::vector<std::string>;

const std::int64_t kMay1 = UtcSeconds(2023, 5, 1);

class SortWin32Test : public ::testing::Test {
protected:
    Lines Run(const std::string& strInput, const std::string& strOutput, int nCollision = kCollisionAutoRename) {
        m_host.m_strInputField = strInput;
        m_host.m_strOutputField = strOutput;
        m_host.m_nCollisionField = nCollision;
        CSortEngine engine(m_host, m_fs);
        engine.Sort();
        m_summary = engine.Summary();
        return m_host.m_log.Lines();
    }
    std::string In(const std::string& strRelative = "") const { return m_tree.Path(Join("in", strRelative)); }
    std::string Out(const std::string& strRelative = "") const { return m_tree.Path(Join("out", strRelative)); }
    static std::string Join(const std::string& a, const std::string& b) { return b.empty() ? a : a + "\\" + b; }

    CWinTree m_tree;
    CScriptedHost m_host;
    CFileSystem m_fs;
    CRunSummary m_summary;
};

// Every last-write time gives the local date of its instant; before 1900 (a zero FILETIME
// lies in 1601) the date of the epoch. Mid-day UTC, so any zone within 11 hours agrees.
TEST(DateKeyWin32, EveryTimeGivesItsLocalDate) {
    CLocalDate epoch;
    ASSERT_TRUE(LocalDateOf(0, epoch));
    char szEpoch[16];
    std::snprintf(szEpoch, sizeof szEpoch, "%04d-%02d-%02d", epoch.nYear, epoch.nMonth, epoch.nDay);
    const struct {
        std::int64_t nSeconds;
        std::string strKey;
    } cases[] = {
        {UtcSeconds(2023, 1, 6), "2023-01-06"},   {UtcSeconds(1985, 7, 14), "1985-07-14"},
        {UtcSeconds(1965, 3, 2), "1965-03-02"},   {UtcSeconds(1900, 6, 1), "1900-06-01"},
        {UtcSeconds(2999, 12, 31), "2999-12-31"}, {UtcSeconds(1601, 1, 2), szEpoch},
        {UtcSeconds(1899, 12, 1), szEpoch},       {-20000000000LL, szEpoch},  // before 1601: no FILETIME
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateKey(c.nSeconds), c.strKey) << c.nSeconds;
    }
}

// A date of a past year in the daylight-saving rules of that year, as on Linux: the United
// States moved their dates in 2007. Needs the process to start in that zone (TZ, which Wine
// maps to "Eastern Standard Time"); a run in any other zone has nothing to check here.
TEST(DateKeyWin32, PastYearsKeepTheirOwnDaylightSavingRules) {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    ::GetDynamicTimeZoneInformation(&zone);
    if (std::wstring(zone.TimeZoneKeyName) != L"Eastern Standard Time") {
        GTEST_SKIP() << "run with TZ=America/New_York";
    }
    RefreshTimeZone();
    const struct {
        std::int64_t nSeconds;
        const char* pszKey;
    } cases[] = {
        {UtcSeconds(2005, 3, 20, 4) + 1800, "2005-03-19"},   // daylight saving began on 3 April then
        {UtcSeconds(2006, 10, 30, 4) + 1800, "2006-10-29"},  // and ended on 29 October
        {UtcSeconds(2023, 3, 13, 3) + 1800, "2023-03-12"},   // today's rules, for comparison
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateKey(c.nSeconds), c.pszKey) << c.nSeconds;
    }
}

// Windows takes both separators: a trailing '/' is trimmed like a trailing '\\', and the
// file-name part begins after either.
TEST(TargetNamesWin32, PathsUseBackslashesAndTrimBothSeparators) {
    EXPECT_EQ(TrimTrailingSeparators("D:\\out\\\\\\"), "D:\\out");
    EXPECT_EQ(TrimTrailingSeparators("C:\\"), "C:");
    EXPECT_EQ(TrimTrailingSeparators("D:/out/"), "D:/out");
    EXPECT_EQ(TrimTrailingSeparators("D:\\out/\\"), "D:\\out");
    EXPECT_EQ(JoinPath("D:/out/", "2023-01-06"), "D:/out/2023-01-06");
    EXPECT_EQ(NumberedCandidate("D:/photo.archive/README", 1), "D:/photo.archive/README_0001");
    EXPECT_EQ(JoinPath("D:\\out", "2023-01-06"), "D:\\out\\2023-01-06");
    EXPECT_EQ(NumberedCandidate("D:\\photo.archive\\2023-01-06\\README", 1),
              "D:\\photo.archive\\2023-01-06\\README_0001");
    EXPECT_EQ(NumberedCandidate("D:\\out\\2023-01-06\\IMG_1234.JPG", 2), "D:\\out\\2023-01-06\\IMG_1234_0002.JPG");
}

// NTFS compares names without regard to case: a copy of img_0001.jpg must not replace
// IMG_0001.JPG unless "Overwrite" was chosen.
TEST_F(SortWin32Test, NamesThatDifferOnlyInCaseCollide) {
    m_tree.WriteFile("out\\2023-05-01\\IMG_0001.JPG", "there before", kMay1);
    m_tree.WriteFile("in\\img_0001.jpg", "new", kMay1);

    EXPECT_EQ(Run(In(), Out()), (Lines{"Done!", "Files copied: 1"}));
    EXPECT_EQ(m_tree.Read("out\\2023-05-01\\IMG_0001.JPG"), "there before");
    EXPECT_EQ(m_tree.Read("out\\2023-05-01\\img_0001_0001.jpg"), "new");

    EXPECT_EQ(Run(In(), Out(), kCollisionOverwrite), (Lines{"Done!", "Files copied: 1"}));
    EXPECT_EQ(m_tree.Read("out\\2023-05-01\\img_0001.jpg"), "new");
    EXPECT_EQ(m_tree.List("out\\2023-05-01").size(), 2u);
}

TEST_F(SortWin32Test, PathsLongerThan260CharactersAreSortedInFull) {
    std::string strDeep = "in";
    while (strDeep.size() < 400) {
        strDeep += "\\a-folder-name-of-forty-characters-long-x";
    }
    m_tree.WriteFile(strDeep + "\\deep.jpg", "deep", kMay1);
    m_tree.MakeFolders("out");
    const std::string strOut = "out\\" + std::string(240, 'o');
    EXPECT_EQ(Run(In(), m_tree.Path(strOut)), (Lines{"Done!", "Files copied: 1"}));
    EXPECT_EQ(m_tree.Read(strOut + "\\2023-05-01\\deep.jpg"), "deep");
}

TEST_F(SortWin32Test, ReadOnlyHiddenAndSystemFilesAreCopiedWithTheirAttributes) {
    m_tree.WriteFile("in\\ro.txt", "read-only", kMay1, FILE_ATTRIBUTE_READONLY);
    m_tree.WriteFile("in\\hidden.txt", "hidden", kMay1, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(Run(In(), Out()), (Lines{"Done!", "Files copied: 2"}));
    EXPECT_EQ(m_tree.Read("out\\2023-05-01\\ro.txt"), "read-only");
    EXPECT_TRUE(m_tree.Attributes("out\\2023-05-01\\ro.txt") & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(m_tree.Attributes("out\\2023-05-01\\hidden.txt") & FILE_ATTRIBUTE_HIDDEN);
    // No temporary file is left beside them.
    EXPECT_EQ(m_tree.List("out\\2023-05-01"), (Lines{"hidden.txt", "ro.txt"}));
    // "Overwrite" copies over a read-only copy of an earlier run (Windows refuses to replace
    // a read-only file as it is), and the new copy is read-only again.
    m_tree.WriteFile("in2\\ro.txt", "newer", kMay1, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Run(m_tree.Path("in2"), Out(), kCollisionOverwrite), (Lines{"Done!", "Files copied: 1"}));
    EXPECT_EQ(m_tree.Read("out\\2023-05-01\\ro.txt"), "newer");
    EXPECT_TRUE(m_tree.Attributes("out\\2023-05-01\\ro.txt") & FILE_ATTRIBUTE_READONLY);
}

// A file another program holds open without sharing fails alone, with the path and the
// system's reason, and the run goes on.
TEST_F(SortWin32Test, ALockedFileIsReportedAndTheRunGoesOn) {
    m_tree.WriteFile("in\\locked.jpg", "locked", kMay1);
    m_tree.WriteFile("in\\free.jpg", "free", kMay1);
    const HANDLE hLock = ::CreateFileW(Long(In("locked.jpg")).c_str(), GENERIC_READ, 0 /* FILE_SHARE_NONE */, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hLock, INVALID_HANDLE_VALUE);
    const Lines lines = Run(In(), Out());
    ::CloseHandle(hLock);

    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("Cannot read '" + In("locked.jpg") + "': ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Done!");
    EXPECT_EQ(lines[2], "Files copied: 1");
    EXPECT_EQ(lines[3], "Files failed: 1");
    EXPECT_EQ(m_tree.Read("out\\2023-05-01\\free.jpg"), "free");
    EXPECT_FALSE(m_tree.Exists("out\\2023-05-01\\locked.jpg"));
    EXPECT_EQ(m_summary.nFailed, 1);
}

// A temporary file whose writer is gone is removed when its date folder is next used; one
// that a writer still holds is left alone, and so is a user's file that only looks similar.
TEST_F(SortWin32Test, StaleTemporaryFilesAreRemovedLiveOnesKept) {
    m_tree.WriteFile("out\\2023-05-01\\.kelvaro-1f-0.tmp", "stale", kMay1, FILE_ATTRIBUTE_HIDDEN);
    m_tree.WriteFile("out\\2023-05-01\\.kelvaro-20-1.tmp", "live", kMay1, FILE_ATTRIBUTE_HIDDEN);
    m_tree.WriteFile("out\\2023-05-01\\.kelvaro-notes.tmp", "user's", kMay1);
    m_tree.WriteFile("in\\a.jpg", "a", kMay1);
    const HANDLE hLive = ::CreateFileW(Long(Out("2023-05-01\\.kelvaro-20-1.tmp")).c_str(), GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hLive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Run(In(), Out()), (Lines{"Done!", "Files copied: 1"}));
    ::CloseHandle(hLive);
    EXPECT_EQ(m_tree.List("out\\2023-05-01"), (Lines{".kelvaro-20-1.tmp", ".kelvaro-notes.tmp", "a.jpg"}));
}

TEST_F(SortWin32Test, ADateFolderThatIsAFileFailsEachCopyIntoIt) {
    m_tree.WriteFile("out\\2023-05-01", "a file", kMay1);
    m_tree.WriteFile("in\\a.jpg", "a", kMay1);
    const Lines lines = Run(In(), Out());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "Cannot copy '" + In("a.jpg") + "': the date folder '" + Out("2023-05-01") + "' is not a folder");
    EXPECT_EQ(m_tree.Read("out\\2023-05-01"), "a file");
}

// Input and output the same folder, or the output inside the input, on a path longer than the
// system can name (the way up by path fails there): "Overwrite" never replaces an original of
// the input; the copy gets a numbered name.
TEST_F(SortWin32Test, OverwriteNeverReplacesAnOriginalPast260Characters) {
    const std::int64_t kFeb2 = UtcSeconds(2022, 2, 2);
    std::string strDir = "in";
    while (strDir.size() < 300) {
        strDir += "\\a-folder-name-of-forty-characters-long-x";
    }
    m_tree.WriteFile(strDir + "\\2022-02-02\\photo.jpg", "ORIGINAL A", kFeb2);
    m_tree.WriteFile(strDir + "\\sub\\photo.jpg", "other B", kFeb2);
    ASSERT_GT(m_tree.Path(strDir).size(), 300u);
    Run(m_tree.Path(strDir), m_tree.Path(strDir), kCollisionOverwrite);
    EXPECT_EQ(m_host.m_state.m_nFilesCopied, 1);
    EXPECT_EQ(m_tree.Read(strDir + "\\2022-02-02\\photo.jpg"), "ORIGINAL A");
    EXPECT_EQ(m_tree.Read(strDir + "\\2022-02-02\\photo_0001.jpg"), "other B");

    // The output a folder inside the input.
    m_tree.WriteFile(strDir + "\\out\\2022-02-02\\photo.jpg", "ORIGINAL C", kFeb2);
    Run(m_tree.Path(strDir), m_tree.Path(strDir + "\\out"), kCollisionOverwrite);
    EXPECT_EQ(m_tree.Read(strDir + "\\out\\2022-02-02\\photo.jpg"), "ORIGINAL C");
    EXPECT_EQ(m_summary.nFailed, 0);
}

// "Skip Identical" looks at every numbered name that stands in the date folder, in any letter
// case, as the file system compares names.
TEST_F(SortWin32Test, SkipIdenticalFindsTheBytesAtANumberedNameInAnyCase) {
    m_tree.WriteFile("out\\2023-05-01\\img.jpg", "other", kMay1);
    m_tree.WriteFile("out\\2023-05-01\\img_0002.JPG", "photo", kMay1);
    m_tree.WriteFile("in\\IMG.JPG", "photo", kMay1);
    EXPECT_EQ(Run(In(), Out(), kCollisionSkipIdentical),
              (Lines{"Done!", "Files copied: 0", "Files already there (identical): 1"}));
    EXPECT_EQ(m_tree.List("out\\2023-05-01").size(), 2u);
}

}  // namespace
}  // namespace kelvaro::test
