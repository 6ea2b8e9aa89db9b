#pragma once

#include <memory>
#include <string>

#include "engine/DateFolders.h"
#include "engine/Pacing.h"
#include "engine/RunReport.h"
#include "engine/SortHost.h"
#include "platform/FileSystem.h"

namespace kelvaro {

class CDateTakenReader;
class COutput;
class CRunLog;
struct CRunState;

// The sort run: Sort is what the Process button does, Preview what it would do. Both take the
// fields from the host, open the input and the output roots, walk the input tree depth-first
// (CTreeWalk, the walk the count of the tree takes too), each folder's files before its
// subfolders (CFolderPass), and place every file (CPlacer) in the date folder of its date under
// the output root: its last-write date, or the date it was taken when the run asks for that and
// the file has one. Sort writes the copies (CWritingOutput), Preview plans them
// (CPlanningOutput): the placement is the same code for both. Sources are only read.
// Everything is reached through open folder handles: below the output root no link is
// followed and nothing is written outside it. A copy is written under a temporary name and
// published only when complete and unchanged, never over a different file unless "Overwrite"
// was chosen, and never over a file of the input tree that this run did not make. Every
// failure is logged once, and the run goes on.
class CSortEngine {
public:
    // A run over this build's own file system: what the front ends start, so that none of them
    // needs the platform layer.
    explicit CSortEngine(CSortHost& host);
    // A run over fs (tests hand a file system that fails on demand).
    CSortEngine(CSortHost& host, CFileSystem& fs);

    // Sorts the tree below the input field's folder into the output field's folder, with the
    // collision choice and the date mode the host holds. Ends with "Done!" and the counts.
    void Sort();
    // What Sort would do, found as a run finds it, with nothing written: no folder, no
    // temporary, no copy. The log ends with the plan ("Preview: ...", "Would copy: ...").
    void Preview();

    const CRunSummary& Summary() const { return m_report.Summary(); }

    // Whether this build can sort by the date taken (it reads photo and video metadata); a front
    // end does not offer the choice where it cannot.
    static bool SortsByDateTaken();
    // Whether a path names a folder, after following links, as a front end asks of a path typed,
    // chosen or dropped before a run takes it. False for a file, for nothing there, and for a
    // path that cannot be looked at.
    static bool IsFolder(const std::string& strPath);

    // Where the dates taken come from (the build's own reader unless replaced, as tests do).
    void SetDateTakenReader(CDateTakenReader& reader) { m_pDateTaken = &reader; }
    // The file system the count of the tree goes through (its own unless replaced, as tests do).
    void SetCountingFileSystem(std::shared_ptr<CFileSystem> pFs) { m_pCountingFs = std::move(pFs); }

private:
    // Over *pFs, or over a file system of its own where pFs is null.
    CSortEngine(CSortHost& host, CFileSystem* pFs);
    void Run(bool bPreview);
    // The output root, as the output opens it; false (with the line that says why) when it
    // cannot be used. bOutputInInput: it lies inside the input tree (when in doubt, it does).
    bool OpenOutputRoot(COutput& output, const CFileId& idInput, bool& bOutputInInput);

    CSortHost& m_host;
    std::unique_ptr<CFileSystem> m_pOwnFs;  // before m_fs, which may refer to it
    CFileSystem& m_fs;
    CRunState& m_state;
    CRunLog& m_log;
    CRunReport m_report;
    CPacing m_pacing;
    CDateFolders m_folders;
    CFolder m_outputRoot;
    CFolder m_above;  // a preview of an output folder still to be made: the folder above it
    std::shared_ptr<CFileSystem> m_pCountingFs;
    CDateTakenReader* m_pDateTaken;
};

}  // namespace kelvaro
