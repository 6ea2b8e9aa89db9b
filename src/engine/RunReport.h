#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/SortHost.h"

namespace kelvaro {

class CDateTally;
class CFileSystem;
class CFolder;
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
    int nDatedByName = 0;               // by date taken: files that had none and went by a date in their name
    int nIdentical = 0;                 // "Skip Identical": files whose bytes already stood at a target name
    int nCompanions = 0;                // files placed with the photo or video they belong to
    int nLeftOut = 0;                   // "Photos and videos only": files that are neither, nor companions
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
    std::set<std::string> dates;  // kept by a preview only
    std::int64_t nFree = -1;      // what the output's file system has free (-1: not known)
};

// "512 bytes", "2.0 KB", "42.0 MB", "1.5 GB", "3.2 TB" (powers of 1000, as the bar's rate).
std::string SizeText(std::int64_t nBytes);

// What a run tells: the lines of the log beside the folder pass's date tally, the summary
// behind them, every file's placement to the host, and the closing lines of a run and of a
// preview. Every failure is told here once, where it happened.
class CRunReport {
public:
    explicit CRunReport(CSortHost& host);

    // A new run (or preview): nothing told yet.
    void Start(bool bPreview);
    // The roots as the run writes them: placements are told below them.
    void SetRoots(const std::string& strInputRoot, const std::string& strOutputRoot);
    const std::string& InputRoot() const { return m_strInputRoot; }
    const std::string& OutputRoot() const { return m_strOutputRoot; }

    CRunSummary& Summary() { return m_summary; }
    const CRunSummary& Summary() const { return m_summary; }

    // A line of the log; beside a folder pass's tally (pTally), so the tally stays in step.
    void Line(const std::string& strText, CDateTally* pTally);
    // A failure: its line, counted.
    void Failure(const std::string& strText, CDateTally* pTally);
    // A copy from strSource to strTarget failed: its line. True when the output can take no
    // more (a full disk, an exceeded quota, a read-only file system): the run ends, as said.
    bool CopyFailed(const std::string& strSource, const std::string& strTarget, const std::error_code& ec,
                    CDateTally* pTally);
    // Giving a copy a name failed: no numbered name left or fits, or as CopyFailed.
    bool NameFailed(const std::string& strSource, const std::string& strTarget, const std::string& strName,
                    const std::error_code& ec, CDateTally* pTally);
    // The copies in a date folder taken away during the run: out of the copied count, failed.
    void CopiesGone(const std::string& strDateFolder, int nCopies, CDateTally* pTally);

    // A file met and dated (strKey), of nBytes.
    void Dated(const std::string& strKey, std::int64_t nBytes);
    // Where a file went (a run) or would go (a preview), and what dated it, told to the host in
    // walk order.
    void Placed(const std::string& strSource, const std::string& strKey, const std::string& strName, EPlacement kind,
                EDateSource dateSource, std::int64_t nBytes);
    // Files placed with the photo or video they belong to (its companions).
    void Companions(int nFiles) { m_summary.nCompanions += nFiles; }
    // A file a run of photos and videos only leaves out, told to the host as such.
    void LeftOut(const std::string& strSource);

    // The copies could not be put on the disk at the end: its line, before the closing ones.
    void FlushFailed(const std::error_code& ec);
    // The closing lines of a run: "Done!" and the counts.
    void Done();
    // The closing lines of a preview: the plan, and the free space of where, if open.
    void Plan(CFileSystem& fs, const CFolder& where);
    // Once the tree is counted: a run whose copies (nNeed bytes still) will not fit says so.
    void CheckSpace(CFileSystem& fs, const CFolder& root, std::int64_t nNeed);

private:
    CSortHost& m_host;
    CRunState& m_state;
    CRunLog& m_log;
    CRunSummary m_summary;
    std::string m_strInputRoot;   // as the walk joins paths to it
    std::string m_strOutputRoot;  // trimmed, for the log
};

}  // namespace kelvaro
