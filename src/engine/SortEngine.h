#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/CopyAhead.h"
#include "engine/RunProgress.h"
#include "engine/SortHost.h"
#include "engine/TreeCounter.h"
#include "engine/TreeWalk.h"
#include "platform/FileSystem.h"

namespace kelvaro {

class CDateTakenReader;
class CDateTally;
class CSortHost;
class CRunLog;
struct CRunState;

// Why a run ended before its first copy, where the run frame ends it early.
enum class ENotStarted {
    No,              // it started (or none has run yet)
    NoInputFolder,   // the input root does not exist: "Folder does not exist"
    OutputUnusable,  // the output root cannot be created or used as a folder
};

// How the last run ended, beyond what its log says.
struct CRunSummary {
    bool bStarted = false;  // the input root existed and the output root was usable
    ENotStarted notStarted = ENotStarted::No;
    bool bStopped = false;              // ended early: Stop, or an output that can take no more
    bool bOutputFull = false;           // ended early because the output is full, read-only or over quota
    int nFailed = 0;                    // files (and folders) that could not be copied or read
    int nSkipped = 0;                   // special files (FIFOs, sockets, devices), never opened
    int nInPlace = 0;                   // files that already are their own target
    std::vector<std::string> failures;  // the log line of each failure, in order
    int nNoDateTaken = 0;               // by date taken: files that had none and went by their last-write date
    int nIdentical = 0;                 // "Skip Identical": files whose bytes already stood at a target name
    bool bNotFlushed = false;           // the copies could not be put on the disk at the end ("Cannot flush ...")
    bool bInputUnreadable = false;      // the input root exists but cannot be read as a folder (a file, no access)
    // Where the copies went (or would go): under their own free name, a numbered one, or over
    // a file that had their name; and the bytes of those copies.
    int nNew = 0;
    int nNumbered = 0;
    int nOver = 0;
    std::int64_t nBytesToCopy = 0;
    // A preview: the files it dated, their bytes, the date folders they go to.
    bool bPreview = false;
    int nFiles = 0;
    std::int64_t nBytes = 0;
    std::set<std::string> dates;
    std::int64_t nFree = -1;  // what the output's file system has free (-1: not known)
};

// "512 bytes", "2.0 KB", "42.0 MB", "1.5 GB", "3.2 TB" (powers of 1000, as the bar's rate).
std::string SizeText(std::int64_t nBytes);

// The sort run. OnProcess is the run frame behind the Process button; SortFolder walks the
// input tree depth-first (CTreeWalk, the walk the count of the tree takes too), each folder's
// files before its subfolders, and copies every file into the date folder of its date under
// the output root: its last-write date, or the date it was taken when the run asks for that and
// the file has one. Sources are only read.
// Everything is reached through open folder handles: below the output root no link is
// followed and nothing is written outside it. A copy is written under a temporary name and
// published only when complete and unchanged, never over a different file unless "Overwrite"
// was chosen, and never over a file of the input tree that this run did not make. Every
// failure is logged once, and the run goes on.
class CSortEngine : private CWalkVisitor {
public:
    CSortEngine(CSortHost& host, CFileSystem& fs);

    void OnProcess();
    // What Process would do, found as a run finds it, with nothing written: no folder, no
    // temporary, no copy. The log ends with the plan ("Preview: ...", "Would copy: ...").
    void OnPreview();
    // Sorts the tree below strInput into the output root the run frame opened.
    void SortFolder(const std::string& strInput);

    const CRunSummary& Summary() const { return m_summary; }

    // Where the dates taken come from (the build's own reader unless replaced, as tests do).
    void SetDateTakenReader(CDateTakenReader& reader) { m_pDateTaken = &reader; }
    // The file system the count of the tree goes through (its own unless replaced, as tests do).
    void SetCountingFileSystem(std::shared_ptr<CFileSystem> pFs) { m_pCountingFs = std::move(pFs); }

private:
    // "Skip Identical": the names that stand in a date folder, by CFileSystem::NameKey, read
    // once per run and kept up to date with what the run publishes there.
    struct CNameIndex {
        bool bRead = false;
        std::set<std::string> names;
        std::map<std::string, std::set<int>> numbered;  // a name -> the numbers of its numbered names there
    };

    // A date folder below the output root, as this run knows it.
    struct CDateFolder {
        // Open (the workers' copies into it hold it too), or none to keep the number of open
        // handles bounded.
        std::shared_ptr<CFolder> pFolder;
        CFileId id;
        int nCopies = 0;     // copies this run published in it
        int nUnchecked = 0;  // of those, the ones since it was last found in its place below the output root
        bool IsOpen() const { return pFolder && pFolder->IsOpen(); }
        const CFolder& Folder() const { return *pFolder; }
        bool bCreated = false;  // this run made it
        bool bInInput = false;  // it lies inside the input tree: its files may be sources
        std::error_code ec;     // it cannot be used (a link, not a folder, not creatable)
        std::list<std::string>::iterator lru;
        CNameIndex index;
        bool bPlanned = false;      // a preview: it does not exist yet, and is never opened
        std::error_code ecNoWrite;  // a preview: why the run could not write there
        // A preview: the names this run would give copies there, by CFileSystem::NameKey, with
        // the source that would be copied to each (to compare with, as if it stood there).
        std::map<std::string, std::pair<std::string, std::string>> planned;
    };

    enum class EOutcome { Done, Fatal, Stopped };
    enum class ETarget { Free, Taken, Source };
    // Where a file ended up: copied under a name, or nothing to copy.
    enum class EPlaced { Published, InPlace, Identical };

    void Run(bool bPreview);
    void LogDone();
    void LogPlan();
    bool OpenOutputRoot(const CFileId& idInput);
    std::error_code OpenPlannedDateFolder(const std::string& strKey, CDateFolder& dateFolder);
    // A preview's copy of one file: where it would go, looked up as the run would publish it.
    EOutcome PlanCopy(const std::string& strSource, const std::string& strFolder, const CFolderEntry& entry,
                      CSourceFile& source, CDateFolder& dateFolder, const std::string& strKey,
                      const std::string& strTarget, CDateTally& tally);
    // What a preview finds at strName: a name it gave a copy earlier is taken.
    std::error_code LookAtPlanned(CDateFolder& dateFolder, const std::string& strName, const CFileId& idSource,
                                  ETarget& target, CFileId& idTarget);
    // A folder of the input tree, by its path as the walk built it.
    std::error_code OpenBelowInput(const std::string& strFolder, CFolder& folder);
    void Placed(const std::string& strSource, const std::string& strKey, const std::string& strName, EPlacement kind,
                std::int64_t nBytes);

    // The walk's visitor: a folder's files are sorted, and what the walk meets is logged.
    bool OnFolder(const std::string& strPath, const CFolder& folder, const std::vector<CFolderEntry>& entries) override;
    bool OnUnreadable(const std::string& strPath, const std::error_code& ec) override;
    // Between the entries of a listing: a folder of many thousand entries (or a slow share)
    // takes long to list and classify, so the window answers meanwhile, and a Stop ends the
    // walk there.
    bool KeepWalking() override;
    void OnLost(const std::string& strPath, const std::error_code& ec) override;
    void OnLoop(const std::string& strPath) override;
    void OnWalkedBefore(const std::string& strPath, const std::string& strFirstPath) override;

    // pAhead: the file's job, queued to the workers (nullptr: done here alone).
    EOutcome CopyFile(const std::string& strFolder, const CFolder& folder, const CFolderEntry& entry, CDateTally& tally,
                      CCopyAhead::CJob* pAhead);
    // Queues the files after entries[nAt] to the workers, up to twice as many as there are.
    void QueueAhead(const CFolder& folder, const std::vector<CFolderEntry>& entries, std::size_t nAt);
    // How long a file took, where it was done: whether workers pay for the files that come.
    void FilePace(std::int64_t nMicros);
    // Waits for a job, the window answering every 50 ms meanwhile; false when the run was stopped.
    bool WaitForJob(CCopyAhead::CJob& job);
    // The date key of an open source: its date taken when the run asks for it and the file has
    // one, else its last-write date. bFirstLook: count a fallback and log why a file could not
    // be read (a retried copy asks again).
    std::string SourceDateKey(const CSourceFile& source, const std::string& strName, const std::string& strSource,
                              bool bFirstLook, CDateTally& tally);
    bool OnReaderWait();
    bool IsCopyable(const std::string& strSource, const CFolderEntry& entry, CDateTally& tally);
    std::error_code OpenDateFolder(const std::string& strKey, CDateFolder*& pDateFolder);
    void ForgetDateFolder(const std::string& strKey);
    // Whether the date folders that received copies still stand where the run made or found
    // them, by identity from the output root: at a poll point those with copies since their last
    // look, when the root changed or a second passed; with bFinal every one that got a copy. All
    // the copies in one that was moved away (or removed) are not in the output: they are taken
    // back from the copied count, counted as failed, and its name is opened again.
    void CheckDateFoldersInPlace(bool bFinal, CDateTally* pTally);
    // Whether the date folder of that key still stands at its name below the output root.
    bool StandsInPlace(const std::string& strKey, const CFileId& id);
    // After ec, whether to do the current file again alone: room (a full disk) or descriptors
    // that work ahead holds are given back first, once a file (bRetried); false when nothing held
    // any and ec is the file's to report.
    bool RetryAlone(const std::error_code& ec, bool& bRetried);
    // Ends the work ahead of the current file: the workers let go, the copies and sources of the
    // files after it are dropped, and nothing is queued ahead for the rest of the run.
    void DropWorkAhead();
    std::error_code LookAtTarget(CDateFolder& dateFolder, const std::string& strName, const CFileId& idSource,
                                 ETarget& target, CFileId& idTarget);
    std::error_code Publish(CTempFile& temp, CDateFolder& dateFolder, const std::string& strTarget,
                            const std::string& strName, const CFileId& idSource, ETarget target,
                            const CFileId& idTarget, std::string& strPublished, bool& bInPlace, bool& bOver);
    std::error_code PublishNumbered(CTempFile& temp, const std::string& strTarget, const std::string& strName,
                                    std::string& strPublished);
    std::error_code FindFreeOrIdentical(CDateFolder& dateFolder, const std::string& strName, CSourceFile& source,
                                        int& nNumber, std::string& strCandidate, EPlaced& placed);
    std::error_code CompareAt(CDateFolder& dateFolder, const std::string& strCandidate, CSourceFile& source,
                              EPlaced& placed, bool& bFound);
    CNameIndex& IndexOf(CDateFolder& dateFolder);
    static void AddToIndex(CNameIndex& index, const std::string& strName);
    std::error_code PublishSkipping(CTempFile& temp, CDateFolder& dateFolder, const std::string& strName,
                                    CSourceFile& source, int& nNumber, std::string& strPublished, EPlaced& placed);
    EOutcome ReportPlacement(const std::string& strSource, const std::string& strTarget,
                             const std::string& strDateFolder, const std::string& strPublished,
                             const std::error_code& ec, EPlaced placed, CDateTally& tally);
    EOutcome ReportCopyFailure(const std::string& strSource, const std::string& strTarget, const std::error_code& ec,
                               CDateTally& tally);

    bool StopRequested(CDateTally* pTally);
    void ShowProgress();
    void CheckSpace();
    void FileDone(const CFolderEntry& entry);
    void RawPump();
    void AppPump();
    // The time between pumps during long work, and whether that much has passed since the last.
    std::chrono::milliseconds PumpEvery() const;
    bool PumpDue() const;
    // After every step of a copy or comparison: false ends it (Stop or Close was seen).
    bool OnCopyProgress(std::int64_t nBytes);
    void LogLine(const std::string& strText, CDateTally* pTally);
    void LogFailure(const std::string& strText, CDateTally* pTally);

    CSortHost& m_host;
    CFileSystem& m_fs;
    CRunState& m_state;
    CRunLog& m_log;
    CRunSummary m_summary;

    std::string m_strOutputRoot;  // trimmed, for the log
    CFolder m_outputRoot;
    CFolder m_plannedParent;        // a preview of an output folder still to be made: the folder above it
    CFileId m_idInput;              // the input root
    bool m_bOutputInInput = false;  // the output root lies inside the input tree
    bool m_bPreview = false;        // a preview: nothing is written
    bool m_bSpaceChecked = false;   // the counted bytes were held against the free space
    std::string m_strInputRoot;     // the input root as the walk joins paths to it

    std::unordered_map<std::string, CDateFolder> m_dateFolders;  // by date key, for this run
    std::list<std::string> m_openDateFolders;                    // keys of the open ones, most recent first
    std::size_t m_nOpenDateFolders = 0;                          // how many may stay open at once
    std::set<CFileId> m_createdFolders;                          // identities of the date folders this run made
    std::set<CFileId> m_published;                      // copies this run made in date folders inside the input tree
    std::unordered_map<std::string, int> m_lastNumber;  // target -> last number found taken this run
    std::chrono::steady_clock::time_point m_lastPump;   // when the window last handled its events
    std::vector<std::string> m_unchecked;               // keys of date folders with unchecked copies
    CFileTime m_rootChanged;                            // the output root's change time, as last read
    std::chrono::steady_clock::time_point m_lastPlaceCheck;  // when date folders were last checked

    bool m_bProgress = false;  // the host shows progress
    CRunProgress m_progress;
    CProgressEstimator m_estimator;
    CTreeCounter m_counter;
    std::shared_ptr<CFileSystem> m_pCountingFs;
    std::int64_t m_nFileBytes = 0;         // bytes of the current file copied or compared so far
    std::int64_t m_nFileSize = 0;          // the current file's size: as opened, as listed before that (-1: not known)
    bool m_bFilePumped = false;            // the window was pumped during the current file
    std::unique_ptr<CCopyAhead> m_pAhead;  // the workers, while a run copies several files at once
    // The folder pass's files handed to the workers, by their place in its listing (none
    // outlives the pass), how far it queued them, and the file at hand.
    std::vector<std::unique_ptr<CCopyAhead::CJob>> m_jobs;
    std::size_t m_nQueued = 0;
    std::size_t m_nAt = 0;
    std::size_t m_nWindow = 0;   // how many files may be queued ahead at most
    bool m_bAheadSpent = false;  // work ahead gave room or descriptors back: none for the rest of the run
    // Below this a file is quick enough to be done here alone (hysteresis up to twice as much).
    static constexpr double kQuickFileMicros = 60;
    bool m_bAheadOn = true;    // files are queued to the workers
    bool m_bPaced = true;      // whether they are as files take long (the default), or always
    double m_dFileMicros = 0;  // how long a file takes, a moving average
    CDateTakenReader* m_pDateTaken;
};

}  // namespace kelvaro
