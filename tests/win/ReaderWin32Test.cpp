// The reader process on Windows: this very program started again as its reader, in a job; the
// photos it reads with exiv2 and the movies with the parser of our own; a reader that crashes
// or hangs costs one file; and damaged photos and movies, batch after batch, for a fixed time.
// (Every format, case by case, is in the shared tests/platform/ExivDateTakenTest.cpp.)

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "datetaken/IsolatedDateTakenReader.h"
#include "datetaken/ReaderFrame.h"
#include "engine/RunState.h"
#include "engine/SortEngine.h"
#include "platform/FileSystem.h"
#include "platform/win32/Utf16.h"
#include "support/MediaFixtures.h"
#include "support/MovieFixtures.h"
#include "support/Mutator.h"
#include "support/ReadTaken.h"
#include "support/ScriptedHost.h"
#include "win/WinTree.h"

namespace kelvaro::test {
namespace {

using Lines = std::vector<std::string>;

const std::int64_t kMay1 = UtcSeconds(2023, 5, 1);
const std::int64_t kJuly4Late = UtcSeconds(2019, 7, 4, 23) + 30 * 60;
const std::int64_t kJuly4Noon = UtcSeconds(2019, 7, 4);

// A program in the folder of this one.
std::string ProgramBeside(const char* pszName) {
    wchar_t szPath[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring strPath(szPath, n);
    return Narrow(strPath.substr(0, strPath.find_last_of(L'\\') + 1)) + pszName;
}

// Reads a file with these bytes as a run opens its sources: "YYYY-MM-DD" of a date (the UTC day
// of a moment), else the reason ("" for none).
std::string Outcome(CDateTakenReader& reader, const std::string& strName, const std::string& strBytes) {
    CDateTaken taken;
    if (!ReadTaken(reader, strName, strBytes, taken)) {
        return taken.strWhyNot;
    }
    CLocalDate date = taken.date;
    if (taken.kind == CDateTaken::EKind::Instant) {
        const std::int64_t nDays = taken.nSeconds / 86400;
        date = {1970, 1, 1};
        for (std::int64_t i = 0; i < nDays; ++i) {  // plain counting is enough for a test
            const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            const bool bLeap = date.nYear % 4 == 0 && (date.nYear % 100 != 0 || date.nYear % 400 == 0);
            if (++date.nDay > kDays[date.nMonth - 1] + (date.nMonth == 2 && bLeap ? 1 : 0)) {
                date.nDay = 1;
                if (++date.nMonth > 12) {
                    date.nMonth = 1;
                    ++date.nYear;
                }
            }
        }
    }
    char szDate[16];
    std::snprintf(szDate, sizeof szDate, "%04d-%02d-%02d", date.nYear, date.nMonth, date.nDay);
    return szDate;
}

TEST(ReaderWin32, PhotosAndMoviesAreReadByTheProgramStartedAgain) {
    CDateTakenReader& reader = DefaultDateTakenReader();
    EXPECT_EQ(Outcome(reader, "VID_0001.mp4", MovieBytes("isom", kJuly4Late)), "2019-07-04");
    EXPECT_EQ(Outcome(reader, "VID_0002.MP4", FileType("isom") + Box("moov", MovieHeader(kJuly4Late, 1))),
              "2019-07-04");
    EXPECT_EQ(Outcome(reader, "IMG_0003.MOV",
                      FileType("qt  ") +
                          Box("moov", MovieHeader(kJuly4Late) + AppleCreationDate("2019-07-05T01:30:00+0200"))),
              "2019-07-05");
    EXPECT_EQ(Outcome(reader, "VID_0004", MovieBytes("isom", kJuly4Late)), "2019-07-04");
    EXPECT_EQ(Outcome(reader, "cut.mp4", MovieBytes("isom", kJuly4Late).substr(0, 40)),
              "its metadata is damaged or cut short");
    EXPECT_EQ(Outcome(reader, "IMG_0005.JPG", PhotoBytes(EPhoto::Jpeg, {"2019:07:04 23:30:00", "", "", ""})),
              "2019-07-04");
    EXPECT_EQ(Outcome(reader, "IMG_0006.JPG", "\xff\xd8\xff\xe0 a photo"), "its metadata is damaged or cut short");
    const auto& isolated = dynamic_cast<const CIsolatedDateTakenReader&>(reader);
    std::printf("reader sandbox flags: %#x\n", static_cast<unsigned>(isolated.SandboxFlags()));
    EXPECT_NE(isolated.SandboxFlags() & kSandboxJob, 0u);
}

// The two programs of the release need nothing beside them: each is its own reader.
TEST(ReaderWin32, EachProgramIsItsOwnReader) {
    for (const char* pszProgram : {"..\\..\\kelvaro-sort.exe", "..\\..\\Kelvaro.exe"}) {
        CIsolatedDateTakenReader reader(ProgramBeside(pszProgram));
        EXPECT_EQ(Outcome(reader, "VID_0001.mp4", MovieBytes("isom", kJuly4Late)), "2019-07-04") << pszProgram;
        EXPECT_NE(reader.SandboxFlags() & kSandboxJob, 0u) << pszProgram;
    }
}

TEST(ReaderWin32, ACrashOrAHangCostsOneFile) {
    CIsolatedDateTakenReader::CLimits limits;
    limits.timeout = std::chrono::milliseconds(1000);
    CIsolatedDateTakenReader reader(ProgramBeside("kelvaro_test_reader.exe"), limits);
    EXPECT_EQ(Outcome(reader, "a.mp4", "fine"), "2001-02-03");
    EXPECT_EQ(Outcome(reader, "b.mp4", "CRASH"), "the metadata reader crashed on it (exception 0xC0000005)");
    EXPECT_EQ(Outcome(reader, "c.mp4", "HANG"), "reading its metadata took longer than 1 s");
    EXPECT_EQ(Outcome(reader, "d.mp4", "GARBAGE"), "the metadata reader gave an answer that makes no sense");
    EXPECT_EQ(Outcome(reader, "e.mp4", "fine"), "2001-02-03");
    EXPECT_EQ(reader.Stats().nStarts, 4);

    CIsolatedDateTakenReader missing("C:\\nowhere\\kelvaro-reader.exe");
    EXPECT_EQ(Outcome(missing, "a.mp4", "fine").rfind("the metadata reader cannot be started: ", 0), 0u);
}

struct CSeed {
    std::string strExtension;  // with the dot; empty for none
    std::string strBytes;
    bool bBoxes;  // made of ISO base media boxes, which the mutator also nests and repeats
};

std::vector<CSeed> Seeds() {
    const CPhotoDates dates{"2019:07:04 10:00:00", "2019:07:05 10:00:00", "2018-01-02", "2017-03-04T10:00:00"};
    return {
        {".jpg", PhotoBytes(EPhoto::Jpeg, dates), false},
        {".png", PhotoBytes(EPhoto::Png, dates), false},
        {".webp", PhotoBytes(EPhoto::WebP, dates), false},
        {".tif", PhotoBytes(EPhoto::Tiff, dates), false},
        {".nef", TiffWithFarExif("2004:04:26 10:00:00", 270000, "2004-06-10", 64), false},
        {".mp4", MovieBytes("isom", kJuly4Late), true},
        {".mov",
         FileType("qt  ") + Box("moov", MovieHeader(kJuly4Late, 1) + AppleCreationDate("2019-07-05T01:30:00+0200")),
         true},
        {".3gp",
         FileType("3gp4") + Box("mdat", std::string(500, 'm'), true) +
             Box("moov", MovieHeader(kJuly4Late) + Box("trak", Box("mdia", Box("minf", Box("stbl", "")))) +
                             AppleCreationDate("2019-07-05T01:30:00+02:00", true)),
         true},
    };
}

// Damaged photos and movies among ordinary ones, batch after batch, through the engine and the
// reader process: every file copied, at most one line for a damaged file, none for anything else.
TEST(ReaderWin32Fuzz, DamagedFilesCostOnlyTheirOwnDates) {
    const char* pszSeed = std::getenv("KELVARO_FUZZ_SEED");
    const std::uint64_t nSeed = pszSeed != nullptr ? std::strtoull(pszSeed, nullptr, 10) : 20261216;
    const char* pszSeconds = std::getenv("KELVARO_FUZZ_SECONDS");
    const int nSeconds = pszSeconds != nullptr ? std::atoi(pszSeconds) : 20;
    std::printf("fuzz seed: %llu (KELVARO_FUZZ_SEED=%llu repeats this run)\n", static_cast<unsigned long long>(nSeed),
                static_cast<unsigned long long>(nSeed));
    CMutator mutator(nSeed);
    const std::vector<CSeed> seeds = Seeds();
    const std::string strPhoto = PhotoBytes(EPhoto::Jpeg, {"2019:07:04 10:00:00", "", "", ""});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    int nBatches = 0;
    int nLines = 0;
    while (std::chrono::steady_clock::now() < end && !::testing::Test::HasFailure()) {
        CWinTree tree;
        std::set<std::string> mutants;
        for (int i = 0; i < 30; ++i) {
            const CSeed& seed = seeds[mutator.Below(seeds.size())];
            std::string strName = std::string("m") + std::to_string(i);
            if (i % 5 != 0) {
                strName += seed.strExtension;  // one in five without an extension
            }
            tree.WriteFile("in\\" + strName, mutator.Mutate(seed.strBytes, seed.bBoxes), kMay1);
            mutants.insert(tree.Path("in\\" + strName));
        }
        for (int i = 0; i < 5; ++i) {
            tree.WriteFile("in\\VID_" + std::to_string(i) + ".MP4", MovieBytes("isom", kJuly4Noon), kMay1);
            tree.WriteFile("in\\IMG_" + std::to_string(i) + ".JPG", strPhoto, kMay1);
            tree.WriteFile("in\\note" + std::to_string(i) + ".txt", "note", kMay1);
        }
        CScriptedHost host;
        host.m_strInputField = tree.Path("in");
        host.m_strOutputField = tree.Path("out");
        host.m_state.m_bDateTaken = true;
        CFileSystem fs;
        CSortEngine engine(host, fs);
        engine.Sort();
        ++nBatches;
        EXPECT_EQ(engine.Summary().nFailed, 0);
        EXPECT_EQ(host.m_state.m_nFilesCopied, 45);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(tree.Read("out\\2019-07-04\\VID_" + std::to_string(i) + ".MP4"), MovieBytes("isom", kJuly4Noon));
            EXPECT_EQ(tree.Read("out\\2019-07-04\\IMG_" + std::to_string(i) + ".JPG"), strPhoto);
        }
        std::set<std::string> named;
        const std::string strPrefix = "Cannot read the date taken of '";
        for (const std::string& strLine : host.m_log.Lines()) {
            if (strLine.rfind(strPrefix, 0) == 0) {
                const std::string strPath = strLine.substr(strPrefix.size(), strLine.find("': ") - strPrefix.size());
                EXPECT_EQ(mutants.count(strPath), 1u) << strLine;
                EXPECT_TRUE(named.insert(strPath).second) << strLine;
                ++nLines;
            }
        }
        if (::testing::Test::HasFailure()) {
            std::printf("failed in batch %d of seed %llu\n", nBatches, static_cast<unsigned long long>(nSeed));
        }
    }
    std::printf("%d batches of 30 damaged photos and movies, %d lines\n", nBatches, nLines);
}

}  // namespace
}  // namespace kelvaro::test
