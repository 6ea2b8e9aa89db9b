// How far a run is, in words: the dialogs' bar and title, kelvaro-sort's line, and how often
// they change.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "front/ProgressText.h"
#include "front/Throttle.h"
#include "support/CaseName.h"

namespace kelvaro {
namespace {

using namespace std::chrono_literals;

// One snapshot of a run and every text expected from it. The cases fill it by position, so a new
// or moved field shifts the values in each of them; PrintTo is a function and takes no place in
// that order.
struct CTextCase {
    const char* pszName;
    // googletest finds this by the argument's type and prints the case's name on a failure, not
    // the raw bytes of the struct.
    friend void PrintTo(const CTextCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    CRunProgress progress;
    const char* pszFiles;
    const char* pszLeft;
    const char* pszRate;
    int nPercent;
    const char* pszBar;
    const char* pszLine;
    const char* pszTitle;
};

// Every file counts as 1000 bytes, so the share done is the same by files or by bytes: 500 of 2000
// is 25% either way. The rates are given apart and need not agree with the counts. A negative
// dLeft stands for no estimate yet.
CRunProgress Progress(std::int64_t nDone, std::int64_t nTotal, bool bFinal, double dLeft, double dFiles, double dBytes,
                      bool bRunning = true, bool bStopped = false) {
    CRunProgress progress;
    progress.nFilesDone = nDone;
    progress.nBytesDone = nDone * 1000;
    progress.nFilesTotal = nTotal;
    progress.nBytesTotal = nTotal * 1000;
    progress.bTotalsFinal = bFinal;
    progress.dSecondsLeft = dLeft;
    progress.dFilesPerSecond = dFiles;
    progress.dBytesPerSecond = dBytes;
    progress.bRunning = bRunning;
    progress.bStopped = bStopped;
    return progress;
}

class ProgressTextTest : public ::testing::TestWithParam<CTextCase> {};

// All texts come from the same snapshot, and EXPECT lets the rest be compared after one differs,
// so a single run shows every wording that changed.
TEST_P(ProgressTextTest, ReadsAsAPersonWouldSayIt) {
    const CTextCase& c = GetParam();
    EXPECT_EQ(FilesText(c.progress), c.pszFiles);
    EXPECT_EQ(TimeLeftText(c.progress), c.pszLeft);
    EXPECT_EQ(RateText(c.progress), c.pszRate);
    EXPECT_EQ(c.progress.Percent(), c.nPercent);
    EXPECT_EQ(ProgressBarText(c.progress), c.pszBar);
    EXPECT_EQ(ProgressLineText(c.progress), c.pszLine);
    EXPECT_EQ(ProgressTitle(c.progress, "Sort into DATE folders"), c.pszTitle);
}

// While the totals are not final, 1200 of 3000 still gives 0% and no total is named. Percentages
// are cut, not rounded: 3 of 40 is 7.5% and reads 7%. The title carries a percentage only while
// the run goes on, and a stopped run shows no time left though its snapshot says 3 s.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProgressTextTest,
    ::testing::Values(CTextCase{"StillCounting", Progress(1200, 3000, false, -1, 0, 0), "1200 files so far", "", "", 0,
                                "1200 files so far", "1200 files so far", "Sort into DATE folders"},
                      CTextCase{"SecondsLeft", Progress(500, 2000, true, 40.2, 850, 850e3), "500 of 2000 files",
                                "about 40 s left", "850 files/s", 25, "500 of 2000 files, about 40 s left",
                                "500 of 2000 files, 25%, 850 files/s, about 40 s left", "25% - Sort into DATE folders"},
                      CTextCase{"MinutesLeft", Progress(10, 40, true, 190, 0.5, 42e6), "10 of 40 files",
                                "about 3 min left", "42.0 MB/s", 25, "10 of 40 files, about 3 min left",
                                "10 of 40 files, 25%, 42.0 MB/s, about 3 min left", "25% - Sort into DATE folders"},
                      CTextCase{"NoRateYet", Progress(3, 40, true, -1, 0, 0), "3 of 40 files", "", "", 7,
                                "3 of 40 files", "3 of 40 files, 7%", "7% - Sort into DATE folders"},
                      CTextCase{"Done", Progress(40, 40, true, 0, 10, 1e4, false), "40 of 40 files", "", "10 files/s",
                                100, "40 of 40 files", "40 of 40 files, 100%, 10 files/s, done",
                                "Sort into DATE folders"},
                      CTextCase{"Stopped", Progress(10, 40, true, 3, 10, 1e4, false, true), "10 of 40 files", "",
                                "10 files/s", 25, "Stopped: 10 of 40 files", "10 of 40 files, 25%, 10 files/s, stopped",
                                "Sort into DATE folders"}),
    test::CCaseName());

// One call to the throttle: at a time (ms), what is asked, and whether it is due.
struct CStep {
    int nMs;
    char cCall;  // 'd': Due, 'f': Due forced, 'r': Reset, 'm': MarkShown
    // Compared for 'd' and 'f' only; 'r' and 'm' return nothing to check, so their value here has
    // no effect.
    bool bDue;
};

// The steps share one throttle and run in the order listed, so each answer depends on the steps
// before it.
struct CThrottleCase {
    const char* pszName;
    friend void PrintTo(const CThrottleCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::vector<CStep> steps;
};

class ThrottleTest : public ::testing::TestWithParam<CThrottleCase> {};

// The time is handed to the throttle with each call, so the cases need no sleeping and give the
// same answers on a slow machine.
TEST_P(ThrottleTest, ShowsAtMostOnceAnIntervalAndAlwaysTheFirstAndTheLast) {
    CThrottle throttle(100ms);
    const CThrottle::Clock::time_point start{};
    for (const CStep& step : GetParam().steps) {
        const auto now = start + std::chrono::milliseconds(step.nMs);
        if (step.cCall == 'r') {
            throttle.Reset();
        } else if (step.cCall == 'm') {
            throttle.MarkShown(now);
        } else {
            EXPECT_EQ(throttle.Due(now, step.cCall == 'f'), step.bDue) << "at " << step.nMs << " ms";
        }
    }
}

// With 100 ms between showings, 1099 is 99 ms after 1000 and not due, while 1100 is exactly 100 ms
// and due. A refused call does not restart the interval, or 1100 would be refused after 1099. A
// forced showing does: after the one at 1010, the next is due at 1110.
INSTANTIATE_TEST_SUITE_P(
    Paces, ThrottleTest,
    ::testing::Values(
        CThrottleCase{
            "FirstThenEveryInterval",
            {{1000, 'd', true}, {1050, 'd', false}, {1099, 'd', false}, {1100, 'd', true}, {1150, 'd', false}}},
        // The last state of a run is shown whenever it comes, and counts as shown.
        CThrottleCase{"ForcedAlways", {{1000, 'd', true}, {1010, 'f', true}, {1020, 'd', false}, {1110, 'd', true}}},
        // A new run shows its first state at once.
        CThrottleCase{"ResetMakesTheNextDue", {{1000, 'd', true}, {1010, 'r', false}, {1020, 'd', true}}},
        // Counted from the start of a run, as if its empty state had just been shown.
        CThrottleCase{"MarkedAtTheStart", {{1000, 'm', false}, {1050, 'd', false}, {1100, 'd', true}}}),
    test::CCaseName());

}  // namespace
}  // namespace kelvaro
