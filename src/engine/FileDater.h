#pragma once

#include <string>
#include <vector>

#include "datetaken/DateTakenReader.h"
#include "engine/SortHost.h"

namespace kelvaro {

class CDateTally;
class CFileSystem;
class CRunReport;
struct CRunState;
struct CSourceFile;

// The date a file is sorted by, and what gave it: when the run asks for the date taken, the
// file's metadata, else a date in the name of a photo or video; else its last write.
class CFileDater {
public:
    CFileDater(CFileSystem& fs, CRunState& state, CRunReport& report, CDateTakenReader& dateTaken);

    // The date key of the open source (strName its name in its folder, strSource its path for
    // the log). next: the files the run will ask for after it, for the reader to take in the same
    // turn. bFirstLook: count what dated a file without metadata, and log why a file could not
    // be read (a try again asks again).
    std::string DateKeyOf(const CSourceFile& source, const std::string& strName, const std::string& strSource,
                          const std::vector<CFileAhead>& next, bool bFirstLook, CDateTally& tally,
                          EDateSource& dateSource);

private:
    CFileSystem& m_fs;
    CRunState& m_state;
    CRunReport& m_report;
    CDateTakenReader& m_dateTaken;
    int m_nLatestNameYear = 0;  // the latest year a date in a file name may have: the next one
};

}  // namespace kelvaro
