#pragma once

#include <string>
#include <string_view>

#include "engine/RunProgress.h"

namespace kelvaro {

// How far a run is, in words, as every front end shows it. No digit grouping: "1200 of 20000".

// "1200 of 20000 files", or "1200 files so far" while the totals are being counted.
std::string FilesText(const CRunProgress& progress);
// "about 3 min left", "about 40 s left"; empty while no rate or total is known, and after the run.
std::string TimeLeftText(const CRunProgress& progress);
// "850 files/s" or "42.0 MB/s", whichever reads better for the files seen; empty while unknown.
std::string RateText(const CRunProgress& progress);

// A dialog's progress bar: "1200 of 20000 files, about 3 min left" during a run, "Stopped: 1200
// of 20000 files" after a stopped one.
std::string ProgressBarText(const CRunProgress& progress);
// kelvaro-sort's progress line: "1200 of 20000 files, 6%, 850 files/s, about 22 s left", the
// percent once the totals are known, ", done" or ", stopped" after the run.
std::string ProgressLineText(const CRunProgress& progress);
// A window's title: "42% - Sort into DATE folders" while a run whose totals are known goes on,
// so that it can be followed from the task bar; else the title as it stands.
std::string ProgressTitle(const CRunProgress& progress, std::string_view strTitle);

}  // namespace kelvaro
