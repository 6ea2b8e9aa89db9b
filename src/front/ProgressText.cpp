/*
 * Puts a run's progress into words. The time and rate texts decide for themselves whether they
 * have something to say and return an empty string if not; the texts for the bar and the terminal
 * line start with the file count and add a comma only before a part that is not empty.
 */
#include "front/ProgressText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvaro {

std::string FilesText(const CRunProgress& progress) {
    char szText[96];
    if (progress.bTotalsFinal) {
        std::snprintf(szText, sizeof szText, "%lld of %lld files", static_cast<long long>(progress.nFilesDone),
                      static_cast<long long>(progress.nFilesTotal));
    } else {
        std::snprintf(szText, sizeof szText, "%lld files so far", static_cast<long long>(progress.nFilesDone));
    }
    return szText;
}

std::string TimeLeftText(const CRunProgress& progress) {
    // A negative estimate counts as unknown.
    if (progress.dSecondsLeft < 0 || !progress.bTotalsFinal || !progress.bRunning) {
        return {};
    }
    char szText[64];
    // From 59.5 on, rounding would give 60 seconds, so minutes take over: 59.4 shows "about 59 s
    // left" and 59.5 "about 1 min left". Below that, std::max keeps 0.2 from showing as 0 s.
    if (progress.dSecondsLeft < 59.5) {
        std::snprintf(szText, sizeof szText, "about %d s left",
                      std::max(1, static_cast<int>(std::lround(progress.dSecondsLeft))));
    } else {
        // Rounded to the nearest minute: 89 seconds show as 1 min, 90 as 2 min.
        std::snprintf(szText, sizeof szText, "about %d min left",
                      static_cast<int>(std::lround(progress.dSecondsLeft / 60)));
    }
    return szText;
}

std::string RateText(const CRunProgress& progress) {
    if (progress.dFilesPerSecond <= 0) {
        return {};
    }
    char szText[64];
    // Files of a megabyte and more read better as bytes a second.
    if (progress.dBytesPerSecond >= progress.dFilesPerSecond * 1e6) {
        // Both rates are per second, so their ratio is the average file size. 42 MB/s at 10
        // files/s is 4.2 MB a file and shows as "42.0 MB/s"; 20 MB/s at 50 files/s is 0.4 MB a
        // file and shows as "50 files/s".
        std::snprintf(szText, sizeof szText, "%.1f MB/s", progress.dBytesPerSecond / 1e6);
    } else {
        std::snprintf(szText, sizeof szText, "%.0f files/s", progress.dFilesPerSecond);
    }
    return szText;
}

std::string ProgressBarText(const CRunProgress& progress) {
    std::string strText = FilesText(progress);
    // A run that ended without a stop falls through both branches and shows the bare count.
    if (progress.bRunning) {
        if (const std::string strLeft = TimeLeftText(progress); !strLeft.empty()) {
            strText += ", " + strLeft;
        }
    } else if (progress.bStopped) {
        strText = "Stopped: " + strText;
    }
    return strText;
}

std::string ProgressLineText(const CRunProgress& progress) {
    std::string strText = FilesText(progress);
    if (progress.bTotalsFinal) {
        strText += ", " + std::to_string(progress.Percent()) + "%";
    }
    if (const std::string strRate = RateText(progress); !strRate.empty()) {
        strText += ", " + strRate;
    }
    if (const std::string strLeft = TimeLeftText(progress); !strLeft.empty()) {
        strText += ", " + strLeft;
    }
    // No time left can stand before this ending, since TimeLeftText is empty once the run is over;
    // the rate may still be there, as in "1200 of 20000 files, 6%, 850 files/s, stopped".
    if (!progress.bRunning) {
        strText += progress.bStopped ? ", stopped" : ", done";
    }
    return strText;
}

std::string ProgressTitle(const CRunProgress& progress, std::string_view strTitle) {
    if (progress.bRunning && progress.bTotalsFinal) {
        return std::to_string(progress.Percent()) + "% - " + std::string(strTitle);
    }
    return std::string(strTitle);
}

}  // namespace kelvaro
