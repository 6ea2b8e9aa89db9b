#pragma once

#include <chrono>
#include <cstdint>

namespace kelvaro {

// How far a run is, for a progress bar and a time left. Files are every entry the run meets
// that is not a folder (copied, already there, skipped or failed alike), so "done" reaches
// "total" at the end.
struct CRunProgress {
    std::int64_t nFilesDone = 0;
    std::int64_t nBytesDone = 0;
    std::int64_t nFilesTotal = 0;  // counted so far; final once bTotalsFinal
    std::int64_t nBytesTotal = 0;
    bool bTotalsFinal = false;
    bool bRunning = false;       // between the start of a run and "Done!"
    bool bStopped = false;       // the run ended early
    double dSecondsLeft = -1;    // -1 while unknown
    double dFilesPerSecond = 0;  // 0 while unknown
    double dBytesPerSecond = 0;

    // 0 to 100, by files and bytes together (a file costs about what kBytesPerFile bytes
    // cost); 100 once the run is done; 0 while the totals are not final. The words a front end
    // shows are its own (front/ProgressText.h).
    int Percent() const;
};

// The cost of a file apart from its bytes, in bytes: opening, creating and naming a file costs
// about what copying this many bytes does.
inline constexpr double kBytesPerFile = 256.0 * 1024;

// A rate smoothed over bytes and files together, and the time left from it. Fed at the run's
// poll points with the time and what is done; the clock is the caller's, so tests can script it.
class CProgressEstimator {
public:
    using Clock = std::chrono::steady_clock;

    void Start(Clock::time_point now);
    // Takes a new measurement and fills in the progress's rate and time left.
    void Update(Clock::time_point now, CRunProgress& progress);

private:
    static double Work(std::int64_t nFiles, std::int64_t nBytes) {
        return static_cast<double>(nFiles) + static_cast<double>(nBytes) / kBytesPerFile;
    }

    Clock::time_point m_start{};
    Clock::time_point m_lastSample{};
    double m_dLastWork = 0;
    std::int64_t m_nLastFiles = 0;
    std::int64_t m_nLastBytes = 0;
    double m_dRate = 0;  // work per second, smoothed; 0: none yet
    double m_dFileRate = 0;
    double m_dByteRate = 0;
};

}  // namespace kelvaro
