// How far a run is: the count of the tree on its own thread, the estimate of the time left,
// and what a run hands its host (the words for it:
// tests/front/ProgressTextTest.cpp). Built for both platforms (Linux, and Windows under Wine);
// the count's walk through links, loops and faults is in TreeWalkTest.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <thread>

#include "engine/RunProgress.h"
#include "engine/TreeCounter.h"
#include "support/CaseName.h"
#include "support/SortFixture.h"

namespace kelvaro {
namespace {

using test::kMay1;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(TreeCounter, StopsEarlyWhenAsked) {
    test::CTempTree tree;
    for (int i = 0; i < 200; ++i) {
        tree.MakeFile("in/d" + std::to_string(i) + "/f", "x", kMay1);
    }
    CTreeCounter counter;
    counter.Start(tree.Path("in"));
    counter.Stop();
    EXPECT_LE(counter.Files(), 200);
    // Stopped before the end, it does not claim the totals are final.
    EXPECT_TRUE(!counter.IsFinal() || counter.Files() == 200);
}

// A tree processed at a steady pace, in bursts, or in large files: the estimate is known after
// the first second, is near the truth halfway, and on a steady tree never moves by more than
// half between two updates a second apart.
struct CPaceCase {
    const char* pszName;
    friend void PrintTo(const CPaceCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::int64_t nFiles;
    std::int64_t nBytes;
    // Files and bytes done after t seconds, of the totals.
    std::function<std::pair<std::int64_t, std::int64_t>(double dAt)> done;
    double dSeconds;  // how long the whole run takes
    bool bSteady;     // then the estimate must not jump
};

class EstimatorTest : public ::testing::TestWithParam<CPaceCase> {};

TEST_P(EstimatorTest, IsSteadyAndEndsNearTheTruth) {
    const CPaceCase& pace = GetParam();
    CProgressEstimator estimator;
    const Clock::time_point start{};
    estimator.Start(start);
    CRunProgress progress;
    progress.bRunning = true;
    progress.bTotalsFinal = true;
    progress.nFilesTotal = pace.nFiles;
    progress.nBytesTotal = pace.nBytes;
    double dLastShown = -1;
    double dLastShownAt = 0;
    for (double t = 0.1; t < pace.dSeconds; t += 0.1) {
        std::tie(progress.nFilesDone, progress.nBytesDone) = pace.done(t);
        estimator.Update(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t)),
                         progress);
        if (t >= 1.0) {
            ASSERT_GE(progress.dSecondsLeft, 0) << "no estimate after " << t << " s";
        }
        if (progress.dSecondsLeft >= 0 && t - dLastShownAt >= 1.0 - 1e-9) {
            if (pace.bSteady && dLastShown > 5) {
                EXPECT_LE(std::abs(progress.dSecondsLeft - (dLastShown - (t - dLastShownAt))), dLastShown / 2)
                    << "at " << t << " s";
            }
            dLastShown = progress.dSecondsLeft;
            dLastShownAt = t;
        }
        if (std::abs(t - pace.dSeconds / 2) < 0.05) {
            // Halfway, the estimate is within a quarter of the truth.
            EXPECT_NEAR(progress.dSecondsLeft, pace.dSeconds / 2, pace.dSeconds / 8) << "at " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paces, EstimatorTest,
                         ::testing::Values(CPaceCase{"SteadySmallFiles", 20000, 20000 * 2048,
                                                     [](double dAt) {
                                                         const auto n = static_cast<std::int64_t>(dAt * 200);
                                                         return std::pair{n, n * 2048};
                                                     },
                                                     100, true},
                                           // Folders that take a second of listing between bursts of files.
                                           CPaceCase{"Bursty", 6000, 6000 * 4096,
                                                     [](double dAt) {
                                                         const double dWhole = std::floor(dAt / 2);
                                                         const double dPart = std::min(1.0, (dAt - 2 * dWhole) / 1.0);
                                                         const auto n =
                                                             static_cast<std::int64_t>((dWhole + dPart) * 200);
                                                         return std::pair{n, n * 4096};
                                                     },
                                                     60, false},
                                           // Twenty files of 1 GiB at 100 MB/s: the bytes carry the time.
                                           CPaceCase{"LargeFiles", 20, std::int64_t{20} << 30,
                                                     [](double dAt) {
                                                         const auto nBytes = static_cast<std::int64_t>(dAt * 100e6);
                                                         return std::pair{nBytes >> 30, nBytes};
                                                     },
                                                     214, true}),
                         test::CCaseName());

using RunProgressTest = test::CSortFixture;

// A run hands its host a first state (nothing done), states that only grow, and a last one
// that is done, with the totals the count found.
TEST_F(RunProgressTest, AHostSeesTheRunFromStartToDone) {
    for (int i = 0; i < 9; ++i) {
        m_tree.MakeFile("in/d" + std::to_string(i % 3) + "/f" + std::to_string(i), std::string(100, 'x'), kMay1);
    }
    m_host.m_bWantsProgress = true;
    Run(In(), Out());
    const auto& shown = m_host.m_progress;
    ASSERT_GE(shown.size(), 2u);
    EXPECT_TRUE(shown.front().bRunning);
    EXPECT_EQ(shown.front().nFilesDone, 0);
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GE(shown[i].nFilesDone, shown[i - 1].nFilesDone);
        EXPECT_GE(shown[i].nBytesDone, shown[i - 1].nBytesDone);
    }
    const CRunProgress& last = shown.back();
    EXPECT_FALSE(last.bRunning);
    EXPECT_FALSE(last.bStopped);
    EXPECT_EQ(last.nFilesDone, 9);
    EXPECT_EQ(last.nBytesDone, 900);
    EXPECT_EQ(last.Percent(), 100);
    EXPECT_TRUE(last.bTotalsFinal);
    EXPECT_EQ(last.nFilesTotal, 9);
}

// While the run goes, the host is shown the totals the count found, not only the files met so
// far: once the count has ended, every state shows the whole tree. The last state alone would
// not tell: a whole run makes its own numbers the totals at the end.
TEST_F(RunProgressTest, TheCountedTotalsAreShownWhileTheRunGoes) {
    for (int i = 0; i < 12; ++i) {
        m_tree.MakeFile("in/d" + std::to_string(i % 3) + "/f" + std::to_string(i), std::string(100, 'x'), kMay1);
    }
    m_host.m_bWantsProgress = true;
    auto pCountingFs = std::make_shared<CFileSystem>();
    m_host.m_onPump = [&](int nPump, const char*) {
        // Held at the first poll point until the count has ended (its thread lets go of its
        // file system), so the states that follow are shown with its final totals.
        for (int i = 0; nPump == 1 && i < 2000 && pCountingFs.use_count() > 2; ++i) {
            std::this_thread::sleep_for(10ms);
        }
    };
    m_host.m_strInputField = In();
    m_host.m_strOutputField = Out();
    CSortEngine engine(m_host, *m_pFs);
    engine.SetCountingFileSystem(pCountingFs);
    engine.Sort();
    const auto running = std::find_if(m_host.m_progress.begin(), m_host.m_progress.end(),
                                      [](const CRunProgress& p) { return p.bRunning && p.bTotalsFinal; });
    ASSERT_NE(running, m_host.m_progress.end()) << "no state while running had the count's totals";
    EXPECT_EQ(running->nFilesTotal, 12);
    EXPECT_EQ(running->nBytesTotal, 1200);
    EXPECT_LT(running->nFilesDone, 12);
}

TEST_F(RunProgressTest, AStoppedRunSaysSo) {
    for (int i = 0; i < 9; ++i) {
        m_tree.MakeFile("in/f" + std::to_string(i), "x", kMay1);
    }
    m_host.m_bWantsProgress = true;
    m_host.m_onPump = [&](int, const char*) { m_host.m_state.m_bStop = true; };
    Run(In(), Out());
    ASSERT_FALSE(m_host.m_progress.empty());
    EXPECT_TRUE(m_host.m_progress.back().bStopped);
    EXPECT_EQ(m_host.m_progress.back().nFilesDone, 4);
}

// Without a host that shows it, a run counts nothing and shows nothing.
TEST_F(RunProgressTest, AHostThatShowsNoProgressGetsNone) {
    m_tree.MakeFile("in/a", "a", kMay1);
    Run(In(), Out());
    EXPECT_TRUE(m_host.m_progress.empty());
}

}  // namespace
}  // namespace kelvaro
