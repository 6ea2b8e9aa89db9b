#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/CopyAhead.h"
#include "engine/RunProgress.h"
#include "engine/TreeCounter.h"

namespace kelvaro {

class CDateTally;
class CRunReport;
class CSortHost;
struct CFolderEntry;
struct CRunState;

// When a run lets its window answer, and what it shows then: the host's pumps and the stop
// flag read right after each, the progress shown before each, and the hooks through which long
// work (a large file, a long listing, a wait on a worker or on the date-taken reader) pumps
// every 50 ms. Nothing else of a run pumps or reads the stop flag.
class CPacing {
public:
    CPacing(CSortHost& host, CRunReport& report);

    // A run begins: with bProgress the tree below strInput is counted on a second thread
    // (through pCountFs where given), and onTotals is called once the count is final, with the
    // bytes still to copy.
    void Start(bool bProgress, const std::string& strInput, std::shared_ptr<CFileSystem> pCountFs,
               std::function<void(std::int64_t nNeed)> onTotals);
    // The run is over: the last progress (the run's own numbers where it met every file).
    void End();
    // Where the workers' bytes copied ahead come from, while there are workers.
    void SetAhead(CCopyAhead* pAhead) { m_pAhead = pAhead; }

    bool StopSet() const;
    // The stop flag was seen: "Stopped!" once, beside the tally. False when it is not set.
    bool StopRequested(CDateTally* pTally);
    // The window handles what waits: within a folder's work, and after a folder's files.
    void RawPump();
    void AppPump();
    // A raw pump where 50 ms of long work passed since the last: false when a Stop came.
    bool KeepWalking();

    // One file of the folder pass: its size as listed, then as opened; done, or dropped.
    void FileStarts(std::int64_t nListedSize);
    void FileOpened(std::int64_t nSize) { m_nFileSize = nSize; }
    // nFiles: a group's, placed together.
    void FileDone(bool bRegular, std::int64_t nFiles = 1);
    void FileDropped();

    // After every step of a copy or comparison: false ends it (Stop or Close was seen).
    bool OnCopyProgress(std::int64_t nBytes);
    // While the date-taken reader takes long over one file: true ends the wait (a Stop).
    bool OnReaderWait();
    // Waits for a worker's job, the window answering every 50 ms meanwhile; false on a Stop.
    bool WaitFor(CCopyAhead& ahead, CCopyAhead::CJob& job);

private:
    std::chrono::milliseconds Every() const;
    bool Due() const;
    void ShowProgress();

    CSortHost& m_host;
    CRunState& m_state;
    CRunReport& m_report;
    std::chrono::steady_clock::time_point m_lastPump;  // when the window last handled its events
    bool m_bProgress = false;                          // the host shows progress
    CRunProgress m_progress;
    CProgressEstimator m_estimator;
    CTreeCounter m_counter;
    std::function<void(std::int64_t)> m_onTotals;
    bool m_bTotalsTold = false;
    CCopyAhead* m_pAhead = nullptr;
    std::int64_t m_nFileBytes = 0;  // bytes of the current file copied or compared so far
    std::int64_t m_nFileSize = 0;   // the current file's size: as opened, as listed before that (-1: not known)
    bool m_bFilePumped = false;     // the window was pumped during the current file
};

}  // namespace kelvaro
