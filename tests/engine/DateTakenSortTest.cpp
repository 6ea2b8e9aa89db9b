// Sorting by the date taken, with the dates scripted: which key each kind of date gives, and
// what falls back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "datetaken/DateTakenReader.h"
#include "datetaken/IsolatedDateTakenReader.h"
#include "engine/TargetNames.h"
#include "support/CaseName.h"
#ifndef _WIN32
#include "support/FaultySysCalls.h"
#endif
#ifdef KELVARO_MEDIA_FIXTURES
#include "support/MediaFixtures.h"
#endif
#include "support/ScriptedDateTaken.h"
#include "support/SortFixture.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using test::kMay1;
using test::UtcTime;
using Lines = std::vector<std::string>;

using test::CScriptedDateTaken;
using test::WallClock;

CDateTaken Instant(std::int64_t nSeconds) {
    CDateTaken taken;
    taken.kind = CDateTaken::EKind::Instant;
    taken.nSeconds = nSeconds;
    return taken;
}

class DateTakenSortTest : public test::CSortFixture {
protected:
    // With the scripted reader unless another is given.
    Lines RunByDateTaken(bool bDateTaken, CDateTakenReader* pReader = nullptr) {
        m_host.m_state.m_bDateTaken = bDateTaken;
        m_host.m_strInputField = In();
        m_host.m_strOutputField = Out();
        CSortEngine engine(m_host, *m_pFs);
        engine.SetDateTakenReader(pReader != nullptr ? *pReader : m_reader);
        engine.Sort();
        m_summary = engine.Summary();
        return m_host.m_log.Lines();
    }

    CScriptedDateTaken m_reader;
};

struct CZoneCase {
    const char* pszName;
    friend void PrintTo(const CZoneCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    const char* pszTz;
    const char* pszMovieKey;  // where a movie made at 2019-07-04 23:30 UTC goes
    const char* pszPixelKey;  // where PXL_20230107_013000123.jpg goes: named after 2023-01-07 01:30 UTC
};

class DateTakenZoneTest : public DateTakenSortTest, public ::testing::WithParamInterface<CZoneCase> {};

TEST_P(DateTakenZoneTest, ACameraClockKeepsItsDayAMovieTimeIsLocal) {
    test::CTimeZone tz(GetParam().pszTz);
    if (!tz.Holds()) {
        GTEST_SKIP() << "this process keeps the time zone it started in: run it with TZ=" << GetParam().pszTz;
    }
    m_reader.m_dates["photo.jpg"] = WallClock(2019, 7, 4);  // 23:30 on the camera's clock
    m_reader.m_dates["movie.mp4"] = Instant(UtcTime(2019, 7, 4, 23, 30));
    m_tree.MakeFile("in/photo.jpg", "photo", kMay1);
    m_tree.MakeFile("in/movie.mp4", "movie", kMay1);
    m_tree.MakeFile("in/PXL_20230107_013000123.jpg", "pixel", kMay1);
    const Lines lines = RunByDateTaken(true);
    EXPECT_EQ(lines, (Lines{"Done!", "Files copied: 3", "Files dated by file name: 1"}));
    EXPECT_EQ(test::ReadFile(Out("/2019-07-04/photo.jpg")), "photo");
    EXPECT_EQ(test::ReadFile(Out(std::string("/") + GetParam().pszMovieKey + "/movie.mp4")), "movie");
    EXPECT_EQ(test::ReadFile(Out(std::string("/") + GetParam().pszPixelKey + "/PXL_20230107_013000123.jpg")), "pixel");
}

INSTANTIATE_TEST_SUITE_P(Zones, DateTakenZoneTest,
                         ::testing::Values(CZoneCase{"Utc", "UTC0", "2019-07-04", "2023-01-07"},
                                           CZoneCase{"OneHourEast", "UTC-1", "2019-07-05", "2023-01-07"},
                                           CZoneCase{"ElevenHoursWest", "UTC+11", "2019-07-04", "2023-01-06"},
                                           CZoneCase{"FourteenHoursEast", "UTC-14", "2019-07-05", "2023-01-07"}),
                         test::CCaseName());

// A photo or video whose metadata gives no date goes by a date in its name (a messenger's copy,
// a phone's screenshot), with its line where its metadata could not be read; a date in its
// metadata always wins, and a name that is no photo's or video's counts for nothing.
TEST_F(DateTakenSortTest, WithoutADateInItsMetadataAFileGoesByTheDateInItsName) {
    m_reader.m_dates["IMG_20211231_235959.jpg"] = WallClock(2019, 7, 4);
    m_reader.m_whyNot["VID_20220102_101010.mp4"] = "its metadata is damaged or cut short";
    m_tree.MakeFile("in/IMG-20230106-WA0001.jpg", "chat", kMay1);
    m_tree.MakeFile("in/IMG_20211231_235959.jpg", "camera", kMay1);
    m_tree.MakeFile("in/VID_20220102_101010.mp4", "video", kMay1);
    m_tree.MakeFile("in/Screenshot_20220315-101112.png", "screen", kMay1);
    m_tree.MakeFile("in/IMG_20211231_235959.txt", "notes", kMay1);
    const Lines lines = RunByDateTaken(true);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Cannot read the date taken of '" + In("/VID_20220102_101010.mp4") +
                             "': its metadata is damaged or cut short"),
              1);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.end() - 4, lines.end()), (Lines{"Done!", "Files copied: 5", "Files dated by file name: 3",
                                                          "Files dated by last write (no date taken): 1"}));
    EXPECT_EQ(m_summary.nDatedByName, 3);
    EXPECT_EQ(m_summary.nNoDateTaken, 1);
    EXPECT_EQ(test::ReadFile(Out("/2023-01-06/IMG-20230106-WA0001.jpg")), "chat");
    EXPECT_EQ(test::ReadFile(Out("/2019-07-04/IMG_20211231_235959.jpg")), "camera");
    EXPECT_EQ(test::ReadFile(Out("/2022-01-02/VID_20220102_101010.mp4")), "video");
    EXPECT_EQ(test::ReadFile(Out("/2022-03-15/Screenshot_20220315-101112.png")), "screen");
    EXPECT_EQ(test::ReadFile(Out("/2023-05-01/IMG_20211231_235959.txt")), "notes");
    // The host is told what dated each file, in walk order.
    std::map<std::string, EDateSource> sources;
    for (const CPlacement& placement : m_host.m_placements) {
        sources[placement.strSource] = placement.dateSource;
    }
    EXPECT_EQ(sources, (std::map<std::string, EDateSource>{{"IMG-20230106-WA0001.jpg", EDateSource::FileName},
                                                           {"IMG_20211231_235959.jpg", EDateSource::Metadata},
                                                           {"IMG_20211231_235959.txt", EDateSource::LastWrite},
                                                           {"Screenshot_20220315-101112.png", EDateSource::FileName},
                                                           {"VID_20220102_101010.mp4", EDateSource::FileName}}));
}

TEST_F(DateTakenSortTest, FilesWithoutADateFallBackAndAreCounted) {
    const std::int64_t kTaken = UtcTime(2023, 5, 1, 10, 0);
    m_reader.m_dates["photo.jpg"] = WallClock(2019, 7, 4);
    m_tree.MakeFile("in/photo.jpg", "photo", kTaken);
    m_tree.MakeFile("in/notes.txt", "notes", kMay1);
    m_tree.MakeFile("in/sub/broken.jpg", "broken", kMay1);
    const Lines lines = RunByDateTaken(true);
    EXPECT_EQ(lines, (Lines{"Done!", "Files copied: 3", "Files dated by last write (no date taken): 2"}));
    EXPECT_EQ(m_summary.nNoDateTaken, 2);
    EXPECT_EQ(test::ReadFile(Out("/2023-05-01/notes.txt")), "notes");
    EXPECT_EQ(test::ReadFile(Out("/2023-05-01/broken.jpg")), "broken");
    // Only the folder changes: the copy keeps its source's last-write time.
    EXPECT_EQ(test::LastWriteTime(Out("/2019-07-04/photo.jpg")), kTaken);
}

#ifndef _WIN32
// The reader reads a source through the run's own file system, as the copy does: a read error
// there is that file's reason, and it goes by its last write.
TEST_F(DateTakenSortTest, TheReaderReadsThroughTheRunsFileSystem) {
    m_tree.MakeFile("in/photo.jpg", "photo", kMay1);
    test::CFaultySysCalls sys;
    sys.Fail(test::ESys::PRead, EIO);
    CFileSystem fs(sys);
    m_pFs = &fs;
    CIsolatedDateTakenReader reader;
    EXPECT_EQ(RunByDateTaken(true, &reader),
              (Lines{"Cannot read the date taken of '" + In("/photo.jpg") + "': Input/output error", "Done!",
                     "Files copied: 1", "Files dated by last write (no date taken): 1"}));
    EXPECT_GE(sys.Calls(test::ESys::PRead), 1);
}
#endif

TEST_F(DateTakenSortTest, AFileThatCannotBeReadGetsOneLineAndGoesByItsLastWrite) {
    m_reader.m_dates["photo.jpg"] = WallClock(2019, 7, 4);
    m_reader.m_whyNot["broken.jpg"] = "the metadata reader crashed on it (signal 11, Segmentation fault)";
    m_tree.MakeFile("in/photo.jpg", "photo", kMay1);
    m_tree.MakeFile("in/broken.jpg", "broken", kMay1);
    m_tree.MakeFile("in/notes.txt", "notes", kMay1);
    const Lines lines = RunByDateTaken(true);
    EXPECT_EQ(lines, (Lines{"Cannot read the date taken of '" + In("/broken.jpg") +
                                "': the metadata reader crashed on it (signal 11, Segmentation fault)",
                            "Done!", "Files copied: 3", "Files dated by last write (no date taken): 2"}));
    // Not a failure: the file was copied.
    EXPECT_EQ(m_summary.nFailed, 0);
    EXPECT_EQ(test::ReadFile(Out("/2023-05-01/broken.jpg")), "broken");
    EXPECT_EQ(m_reader.m_nRunsEnded, 1);
}

// A file damaged around a date it holds intact (a JPEG cut short after its metadata): dated by it,
// with a line that says the file is damaged; it is no file dated by last write.
TEST_F(DateTakenSortTest, ADateReadFromADamagedFileStandsWithItsLine) {
    m_reader.m_dates["cut.jpg"] = WallClock(2019, 7, 4);
    m_reader.m_dates["cut.jpg"].strWhyNot = "its metadata is damaged or cut short";
    m_tree.MakeFile("in/cut.jpg", "cut", kMay1);
    EXPECT_EQ(
        RunByDateTaken(true),
        (Lines{"Dated '" + In("/cut.jpg") + "' by the date taken it holds intact: its metadata is damaged or cut short",
               "Done!", "Files copied: 1"}));
    EXPECT_EQ(m_summary.nNoDateTaken, 0);
    EXPECT_EQ(m_summary.nFailed, 0);
    EXPECT_EQ(test::ReadFile(Out("/2019-07-04/cut.jpg")), "cut");
}

// A reader that takes its time over a file (here: forever) does not hold Stop or Close up:
// the window gets its poll points meanwhile, and the run ends before that file is copied.
TEST_F(DateTakenSortTest, StopActsWhileTheReaderWorks) {
    CIsolatedDateTakenReader::CLimits limits;
    limits.timeout = std::chrono::seconds(60);
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER, limits);
    m_tree.MakeFile("in/a.jpg", "fine", kMay1);
    m_tree.MakeFile("in/b.jpg", "HANG", kMay1);
    m_tree.MakeFile("in/c.jpg", "fine", kMay1);
    m_host.m_state.m_nPumpMillis = kPumpMillis;
    // Stop once a.jpg is in place, at a pump while the reader is at b.jpg (the reader may take
    // more than a poll interval to start, as under Wine: a pump during a.jpg does not stop).
    int nStopPump = 0;
    m_host.m_onPump = [&](int nPump, const char* /*pszKind*/) {
        if (nStopPump == 0 && std::filesystem::exists(Out("/2001-02-03/a.jpg"))) {
            nStopPump = nPump;
            m_host.m_state.m_bStop = true;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunByDateTaken(true, &reader), (Lines{"Stopped!", "Done!", "Files copied: 1"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(test::ReadFile(Out("/2001-02-03/a.jpg")), "fine");
    EXPECT_GE(nStopPump, 1);
    EXPECT_EQ(m_host.m_nPumps, nStopPump);   // the first pump after the Stop ended the run
    EXPECT_EQ(reader.ReaderProcessId(), 0);  // the run's reader is gone with it
}

// Counts how many files the run hands the reader with each one it asks for.
class CAheadCountingReader : public CDateTakenReader {
public:
    explicit CAheadCountingReader(CDateTakenReader& inner) : m_inner(inner) {}
    bool Read(CFileSystem& fs, const CSourceFile& source, const std::string& strName, CDateTaken& taken) override {
        return m_inner.Read(fs, source, strName, taken);
    }
    bool ReadWithNext(CFileSystem& fs, const CSourceFile& source, const std::string& strName,
                      const std::vector<CFileAhead>& next, CDateTaken& taken) override {
        m_nMostNext = std::max(m_nMostNext, next.size());
        return m_inner.ReadWithNext(fs, source, strName, next, taken);
    }
    void SetWaitHook(std::function<bool()> onWait) override { m_inner.SetWaitHook(std::move(onWait)); }
    void EndRun() override { m_inner.EndRun(); }

    std::size_t m_nMostNext = 0;

private:
    CDateTakenReader& m_inner;
};

// The workers open files ahead and the reader takes the dates of the files they opened with the
// one at hand: the log, the dates and the placements are those of one file after the other,
// a file that hangs or crashes the reader among them.
TEST_F(DateTakenSortTest, DatesReadAheadGiveTheRunOfOneFileAfterTheOther) {
    for (int i = 0; i < 40; ++i) {
        const std::string strDay = std::to_string(10 + i % 18);
        m_tree.MakeFile("in/IMG_" + std::to_string(1000 + i) + ".JPG", "DATE:2019-07-" + strDay, kMay1);
        if (i % 7 == 3) {
            m_tree.MakeFile("in/note" + std::to_string(i) + ".txt", "note", kMay1);
        }
        if (i % 5 == 1) {  // a sidecar: its group is read ahead by the photo that dates it
            m_tree.MakeFile("in/IMG_" + std::to_string(1000 + i) + ".xmp", "sidecar", kMay1);
        }
    }
    m_tree.MakeFile("in/IMG_20211231_235959.jpg", "NODATE", kMay1);  // dated by its name
    m_tree.MakeFile("in/IMG_1005.JPG", "HANG", kMay1);
    m_tree.MakeFile("in/IMG_1021.JPG", "CRASH", kMay1);
    CIsolatedDateTakenReader::CLimits limits;
    limits.timeout = std::chrono::milliseconds(300);
    const auto RunWith = [&](int nJobs, const std::string& strOut, std::size_t& nMostNext) {
        CIsolatedDateTakenReader reader(KELVARO_TEST_READER, limits);
        CAheadCountingReader counting(reader);
        m_host.m_state.m_bDateTaken = true;
        m_host.m_state.m_nJobs = nJobs;
        m_host.m_strInputField = In();
        m_host.m_strOutputField = strOut;
        m_host.m_placements.clear();
        CSortEngine engine(m_host, *m_pFs);
        engine.SetDateTakenReader(counting);
        engine.Sort();
        nMostNext = counting.m_nMostNext;
        std::vector<std::tuple<std::string, std::string, EDateSource>> placements;
        for (const CPlacement& placement : m_host.m_placements) {
            placements.emplace_back(placement.strSource, placement.strTarget, placement.dateSource);
        }
        return std::pair{m_host.m_log.Lines(), placements};
    };
    std::size_t nAloneNext = 0;
    std::size_t nAheadNext = 0;
    const auto alone = RunWith(1, Out("-alone"), nAloneNext);
    const auto ahead = RunWith(8, Out("-ahead"), nAheadNext);
    EXPECT_EQ(ahead.first, alone.first);
    EXPECT_EQ(ahead.second, alone.second);
    EXPECT_EQ(std::count(alone.first.begin(), alone.first.end(),
                         "Cannot read the date taken of '" + In("/IMG_1005.JPG") +
                             "': reading its metadata took longer than 300 ms"),
              1);
    const std::vector<std::string> closing(alone.first.end() - 3, alone.first.end());
    EXPECT_EQ(closing,
              (std::vector<std::string>{"Files dated by file name: 1", "Files dated by last write (no date taken): 8",
                                        "Companion files kept with their photo: 8"}));
    EXPECT_EQ(nAloneNext, 0u);
    EXPECT_GT(nAheadNext, 0u);
}

#ifdef KELVARO_MEDIA_FIXTURES
// Cuts a file short right before the reader looks at it, when the run already holds it open
// with its old size.
class CCuttingReader : public CDateTakenReader {
public:
    CCuttingReader(CDateTakenReader& inner, std::string strPath, std::int64_t nKeep)
        : m_inner(inner), m_strPath(std::move(strPath)), m_nKeep(nKeep) {}
    bool Read(CFileSystem& fs, const CSourceFile& source, const std::string& strName, CDateTaken& taken) override {
        if (m_nKeep >= 0) {
            test::CutFile(m_strPath, m_nKeep);
            m_nKeep = -1;
        }
        return m_inner.Read(fs, source, strName, taken);
    }
    void SetWaitHook(std::function<bool()> onWait) override { m_inner.SetWaitHook(std::move(onWait)); }
    void EndRun() override { m_inner.EndRun(); }

private:
    CDateTakenReader& m_inner;
    std::string m_strPath;
    std::int64_t m_nKeep;
};

// A raw file whose metadata lies past its first 256 KiB, cut short while it is being read
// (the copying process once had it mapped, and died of SIGBUS).
TEST_F(DateTakenSortTest, ARawFileCutShortWhileItIsReadCostsOnlyItsDate) {
    const std::string strRaw = m_tree.MakeFile(
        "in/DSC_0001.NEF", test::TiffWithFarExif("2004:04:26 10:00:00", 600000, "2004-06-10", 500000), kMay1);
    for (int i = 0; i < 20; ++i) {
        m_tree.MakeFile("in/note" + std::to_string(i) + ".txt", "note", kMay1);
    }
    CCuttingReader reader(DefaultDateTakenReader(), strRaw, 300000);
    const Lines lines = RunByDateTaken(true, &reader);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Cannot read the date taken of '" + strRaw + "': its metadata is damaged or cut short"),
              1);
    EXPECT_EQ(m_summary.nFailed, 0);
    EXPECT_EQ(m_summary.nNoDateTaken, 21);
    EXPECT_EQ(m_host.m_state.m_nFilesCopied, 21);
    // Copied again from the start as it changed, and whole as it is now, by its last write
    // (which the cut moved to now).
    EXPECT_EQ(test::ReadFile(Out("/" + DateKey(test::LastWriteTime(strRaw)) + "/DSC_0001.NEF")).size(), 300000u);
}
#endif

TEST_F(DateTakenSortTest, OffByDefaultAndThenNeverAsks) {
    EXPECT_FALSE(CRunState().m_bDateTaken);
    m_reader.m_dates["photo.jpg"] = WallClock(2019, 7, 4);
    m_tree.MakeFile("in/photo.jpg", "photo", kMay1);
    m_tree.MakeFile("in/notes.txt", "notes", kMay1);
    m_tree.MakeFile("in/IMG-20230106-WA0001.jpg", "chat", kMay1);  // nor do names count
    EXPECT_EQ(RunByDateTaken(false), (Lines{"Done!", "Files copied: 3"}));
    EXPECT_EQ(m_reader.m_nReads, 0);
    EXPECT_EQ(test::ReadFile(Out("/2023-05-01/photo.jpg")), "photo");
    EXPECT_EQ(test::ReadFile(Out("/2023-05-01/IMG-20230106-WA0001.jpg")), "chat");
    for (const CPlacement& placement : m_host.m_placements) {
        EXPECT_EQ(placement.dateSource, EDateSource::LastWrite) << placement.strSource;
    }
}

}  // namespace
}  // namespace kelvaro
