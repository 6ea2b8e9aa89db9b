// Sorting by the date taken, with the dates scripted: which key each kind of date gives, and
// what falls back.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/DateTakenReader.h"
#include "support/CaseName.h"
#include "support/SortFixture.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using test::kMay1;
using test::UtcTime;
using Lines = std::vector<std::string>;

// Answers from a table by file name, and counts the questions.
class CScriptedDateTaken : public CDateTakenReader {
public:
    bool Read(const CSourceFile& /*source*/, const std::string& strName, CDateTaken& taken) override {
        ++m_nReads;
        const auto it = m_dates.find(strName);
        if (it == m_dates.end()) {
            return false;
        }
        taken = it->second;
        return true;
    }

    std::map<std::string, CDateTaken> m_dates;
    int m_nReads = 0;
};

CDateTaken WallClock(int nYear, int nMonth, int nDay) {
    CDateTaken taken;
    taken.kind = CDateTaken::EKind::WallClock;
    taken.date = {nYear, nMonth, nDay};
    return taken;
}

CDateTaken Instant(std::int64_t nSeconds) {
    CDateTaken taken;
    taken.kind = CDateTaken::EKind::Instant;
    taken.nSeconds = nSeconds;
    return taken;
}

class DateTakenSortTest : public test::CSortFixture {
protected:
    Lines RunByDateTaken(bool bDateTaken) {
        m_host.m_state.m_bDateTaken = bDateTaken;
        m_host.m_strInputField = In();
        m_host.m_strOutputField = Out();
        CSortEngine engine(m_host, *m_pFs);
        engine.SetDateTakenReader(m_reader);
        engine.OnProcess();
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
};

class DateTakenZoneTest : public DateTakenSortTest, public ::testing::WithParamInterface<CZoneCase> {};

TEST_P(DateTakenZoneTest, ACameraClockKeepsItsDayAMovieTimeIsLocal) {
    test::CTimeZone tz(GetParam().pszTz);
    m_reader.m_dates["photo.jpg"] = WallClock(2019, 7, 4);  // 23:30 on the camera's clock
    m_reader.m_dates["movie.mp4"] = Instant(UtcTime(2019, 7, 4, 23, 30));
    m_tree.MakeFile("in/photo.jpg", "photo", kMay1);
    m_tree.MakeFile("in/movie.mp4", "movie", kMay1);
    const Lines lines = RunByDateTaken(true);
    EXPECT_EQ(lines.back(), "Files copied: 2");
    EXPECT_EQ(test::ReadFile(Out("/2019-07-04/photo.jpg")), "photo");
    EXPECT_EQ(test::ReadFile(Out(std::string("/") + GetParam().pszMovieKey + "/movie.mp4")), "movie");
}

INSTANTIATE_TEST_SUITE_P(Zones, DateTakenZoneTest,
                         ::testing::Values(CZoneCase{"Utc", "UTC0", "2019-07-04"},
                                           CZoneCase{"OneHourEast", "UTC-1", "2019-07-05"},
                                           CZoneCase{"ElevenHoursWest", "UTC+11", "2019-07-04"},
                                           CZoneCase{"FourteenHoursEast", "UTC-14", "2019-07-05"}),
                         test::CCaseName());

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
    struct stat st {};
    ASSERT_EQ(::stat(Out("/2019-07-04/photo.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kTaken);
}

TEST_F(DateTakenSortTest, OffByDefaultAndThenNeverAsks) {
    EXPECT_FALSE(CRunState().m_bDateTaken);
    m_reader.m_dates["photo.jpg"] = WallClock(2019, 7, 4);
    m_tree.MakeFile("in/photo.jpg", "photo", kMay1);
    m_tree.MakeFile("in/notes.txt", "notes", kMay1);
    EXPECT_EQ(RunByDateTaken(false), (Lines{"Done!", "Files copied: 2"}));
    EXPECT_EQ(m_reader.m_nReads, 0);
    EXPECT_EQ(test::ReadFile(Out("/2023-05-01/photo.jpg")), "photo");
}

}  // namespace
}  // namespace kelvaro
