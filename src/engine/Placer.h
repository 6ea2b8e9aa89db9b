#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "engine/CopyAhead.h"
#include "engine/FileDater.h"
#include "engine/Output.h"

namespace kelvaro {

class CDateFolders;
class CDateTakenReader;
class CDateTally;
class CPacing;
class CRunReport;
struct CDateFolder;
struct CTarget;
struct CRunState;

// What the placement of a file asks of the work done ahead of it (the folder pass's workers).
class CWorkAhead {
public:
    virtual ~CWorkAhead() = default;
    // Whether the workers hold files after the one at hand (their copies hold room).
    virtual bool HoldsWorkAhead() const = 0;
    // Ends the work ahead of the file at hand: what the workers hold of later files is dropped,
    // and nothing is queued ahead for the rest of the run.
    virtual void DropWorkAhead() = 0;
    // The groups after the one at hand that the workers have opened, in walk order, up to nMax
    // and up to the first still being opened (or with a member that failed to open): theirs until
    // the run takes them.
    virtual std::vector<CCopyAhead::CJob*> OpenedAhead(std::size_t nMax) = 0;
};

// The placement of a group of files (a file alone, or a photo with the files that belong to
// it): each source opened (or taken from the worker that opened it), the date key of the first
// that opens (its date taken, else its last write), their date folder, the decision of the
// collision choice over what stands at their names (one number for all), and the output that
// writes them there (a run) or plans them (a preview). A member that fails fails alone; every
// outcome is told once, through the run report.
class CPlacer {
public:
    enum class EOutcome {
        Done,     // placed, or failed alone: the run goes on
        Fatal,    // the output can take no more: the run ends
        Stopped,  // Stop or Close came during it: dropped, nothing half done
    };

    CPlacer(CFileSystem& fs, CRunState& state, CRunReport& report, CPacing& pacing, CDateFolders& folders,
            COutput& output, CDateTakenReader& dateTaken, CWorkAhead& workAhead);

    // The workers whose jobs the files are taken from, while there are any.
    void SetAhead(CCopyAhead* pAhead) { m_pAhead = pAhead; }

    // Places the group; pJob, where given, is the worker's job for it (taken once).
    EOutcome Place(const CGroupAtHand& group, CDateTally& tally, CCopyAhead::CJob* pJob);

private:
    // What one try of a group came to: an outcome, or a reason to try it again.
    enum class EStep { Done, Fatal, Stopped, Again, Changed };
    struct CTries {
        CCopyAhead::CJob* pJob = nullptr;  // the worker's job, while the group may still take it
        bool bInOwnDateFolder = false;     // the files lie in a date folder this run made
        bool bCounted = false;             // their date was counted (and any reason for it logged)
        bool bRetriedAlone = false;        // room or descriptors were given back for them once
        bool bRemade = false;              // their date folder was made again for them once
        std::vector<bool> failed;          // members that failed, told: out of every later try
        std::size_t nChanged = 0;          // the member that changed while copied, where one did
    };

    EStep Try(const CGroupAtHand& group, CDateTally& tally, CTries& tries);
    // Where each member that did not fail went (at: the members that opened; given: their
    // targets), and the companions kept with the first.
    void Tell(const CGroupAtHand& at, const std::vector<CTarget>& given, const std::vector<std::size_t>& members,
              const std::vector<CSourceFile*>& sources, const std::vector<bool>& claimed, const std::string& strKey,
              EDateSource dateSource, CDateTally& tally, const CTries& tries);
    // Special files are skipped, and a file the listing could not look at fails: never opened.
    bool IsCopyable(const CGroupAtHand& group, std::size_t i, CDateTally& tally);
    // Files that a run of photos and videos only leaves out (by name, or an unnamed file by its
    // first bytes), told as such.
    bool IsLeftOut(const CGroupAtHand& group, std::size_t i, const CSourceFile& source);
    // The groups the workers opened after the one at hand, for the reader to take in the same
    // turn: none unless the run reads dates taken.
    std::vector<CFileAhead> DatedAhead(const CCopyAhead::CJob* pJob);
    // A failure that the group may be tried again after: a shortage that the work ahead or the
    // folders kept open can give back, or a date folder taken away (whatever the error).
    bool RetryAlone(const std::error_code& ec, CTries& tries);
    bool FolderGone(CDateFolder& dateFolder, CDateTally& tally, CTries& tries);
    // What an error of a look, a comparison, a copy or a name means for the try: a step, or
    // nothing where it is the members' own failure (bAgain false after a name was given, since
    // the group can no longer be done again from the start).
    bool Again(const std::error_code& ec, CDateFolder& dateFolder, CDateTally& tally, CTries& tries, EStep& step);

    CFileSystem& m_fs;
    CRunState& m_state;
    CRunReport& m_report;
    CPacing& m_pacing;
    CDateFolders& m_folders;
    COutput& m_output;
    CFileDater m_dater;
    CWorkAhead& m_workAhead;
    CCopyAhead* m_pAhead = nullptr;
};

}  // namespace kelvaro
