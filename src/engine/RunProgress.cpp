#include "engine/RunProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvaro {
namespace {

// A sample spans at least this much time, so one quick folder or one slow file does not make
// the rate jump; the smoothing then weighs each new sample by this much.
constexpr double kSampleSeconds = 0.5;
constexpr double kSmoothing = 0.25;

}  // namespace

int CRunProgress::Percent() const {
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
    const double dDone = static_cast<double>(nFilesDone) + static_cast<double>(nBytesDone) / kBytesPerFile;
    return std::clamp(static_cast<int>(100.0 * dDone / dTotal), 0, 100);
}

std::string CRunProgress::FilesText() const {
    char szText[96];
    if (bTotalsFinal) {
        std::snprintf(szText, sizeof szText, "%lld of %lld files", static_cast<long long>(nFilesDone),
                      static_cast<long long>(nFilesTotal));
    } else {
        std::snprintf(szText, sizeof szText, "%lld files so far", static_cast<long long>(nFilesDone));
    }
    return szText;
}

std::string CRunProgress::TimeLeftText() const {
    if (dSecondsLeft < 0 || !bTotalsFinal || !bRunning) {
        return {};
    }
    char szText[64];
    if (dSecondsLeft < 59.5) {
        std::snprintf(szText, sizeof szText, "about %d s left",
                      std::max(1, static_cast<int>(std::lround(dSecondsLeft))));
    } else {
        std::snprintf(szText, sizeof szText, "about %d min left", static_cast<int>(std::lround(dSecondsLeft / 60)));
    }
    return szText;
}

std::string CRunProgress::RateText() const {
    if (dFilesPerSecond <= 0) {
        return {};
    }
    char szText[64];
    // Files of a megabyte and more read better as bytes a second.
    if (dBytesPerSecond >= dFilesPerSecond * 1e6) {
        std::snprintf(szText, sizeof szText, "%.1f MB/s", dBytesPerSecond / 1e6);
    } else {
        std::snprintf(szText, sizeof szText, "%.0f files/s", dFilesPerSecond);
    }
    return szText;
}

std::string CRunProgress::BarText() const {
    std::string strText = FilesText();
    if (bRunning) {
        if (const std::string strLeft = TimeLeftText(); !strLeft.empty()) {
            strText += ", " + strLeft;
        }
    } else if (bStopped) {
        strText = "Stopped: " + strText;
    }
    return strText;
}

void CProgressEstimator::Start(Clock::time_point now) {
    *this = {};
    m_start = now;
    m_lastSample = now;
}

void CProgressEstimator::Update(Clock::time_point now, CRunProgress& progress) {
    const double dSeconds = std::chrono::duration<double>(now - m_lastSample).count();
    if (dSeconds >= kSampleSeconds) {
        const double dWork = Work(progress.nFilesDone, progress.nBytesDone);
        const double dRate = (dWork - m_dLastWork) / dSeconds;
        const double dFileRate = static_cast<double>(progress.nFilesDone - m_nLastFiles) / dSeconds;
        const double dByteRate = static_cast<double>(progress.nBytesDone - m_nLastBytes) / dSeconds;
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
        progress.dSecondsLeft = std::max(0.0, dLeft / m_dRate);
    } else {
        progress.dSecondsLeft = -1;
    }
}

}  // namespace kelvaro
