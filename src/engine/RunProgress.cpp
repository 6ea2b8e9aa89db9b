/*
 * Turns counts of files and bytes into a percentage, smoothed rates and a time left. Both classes
 * measure work in files, with bytes converted through kBytesPerFile. Start must come before the
 * first Update, whose later calls compare the counts with those of the last sample taken.
 */
#include "engine/RunProgress.h"

#include <algorithm>

namespace kelvaro {
namespace {

// A sample spans at least this much time, so one quick folder or one slow file does not make
// the rate jump; the smoothing then weighs each new sample by this much.
constexpr double kSampleSeconds = 0.5;
constexpr double kSmoothing = 0.25;

}  // namespace

int CRunProgress::Percent() const {
    // A stopped run falls through and keeps the share it reached.
    if (!bRunning && !bStopped) {
        return 100;  // done
    }
    if (!bTotalsFinal) {
        return 0;
    }
    const double dTotal = static_cast<double>(nFilesTotal) + static_cast<double>(nBytesTotal) / kBytesPerFile;
    if (dTotal <= 0) {
        return 0;
    }
    // With 10 files and 2,621,440 bytes in total, the work is 10 + 10 = 20; 5 files and 1,310,720
    // bytes done make 10, so 50.
    const double dDone = static_cast<double>(nFilesDone) + static_cast<double>(nBytesDone) / kBytesPerFile;
    return std::clamp(static_cast<int>(100.0 * dDone / dTotal), 0, 100);
}

void CProgressEstimator::Start(Clock::time_point now) {
    *this = {};
    m_start = now;
    m_lastSample = now;
}

void CProgressEstimator::Update(Clock::time_point now, CRunProgress& progress) {
    const double dSeconds = std::chrono::duration<double>(now - m_lastSample).count();
    // A call that comes too early leaves the last sample alone, so its work counts in the next
    // one.
    if (dSeconds >= kSampleSeconds) {
        const double dWork = Work(progress.nFilesDone, progress.nBytesDone);
        const double dRate = (dWork - m_dLastWork) / dSeconds;
        const double dFileRate = static_cast<double>(progress.nFilesDone - m_nLastFiles) / dSeconds;
        const double dByteRate = static_cast<double>(progress.nBytesDone - m_nLastBytes) / dSeconds;
        // The first rate is taken whole rather than climbing from 0; after that, 100 followed by a
        // sample of 200 gives 125.
        if (m_dRate <= 0) {
            m_dRate = dRate;
            m_dFileRate = dFileRate;
            m_dByteRate = dByteRate;
        } else {
            m_dRate += kSmoothing * (dRate - m_dRate);
            m_dFileRate += kSmoothing * (dFileRate - m_dFileRate);
            m_dByteRate += kSmoothing * (dByteRate - m_dByteRate);
        }
        m_lastSample = now;
        m_dLastWork = dWork;
        m_nLastFiles = progress.nFilesDone;
        m_nLastBytes = progress.nBytesDone;
    }
    progress.dFilesPerSecond = m_dFileRate;
    progress.dBytesPerSecond = m_dByteRate;
    if (m_dRate > 0 && progress.bTotalsFinal) {
        const double dLeft =
            Work(progress.nFilesTotal, progress.nBytesTotal) - Work(progress.nFilesDone, progress.nBytesDone);
        // Counts that run past the totals would make this negative, hence the floor of 0.
        progress.dSecondsLeft = std::max(0.0, dLeft / m_dRate);
    } else {
        progress.dSecondsLeft = -1;
    }
}

}  // namespace kelvaro
