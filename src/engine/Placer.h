#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "engine/CopyAhead.h"
#include "engine/Output.h"

namespace kelvaro {

class CDateFolders;
class CDateTakenReader;
class CDateTally;
class CPacing;
class CRunReport;
struct CDateFolder;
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
    // The files after the one at hand that the workers have opened, in walk order, up to nMax and
    // up to the first still being opened (none failed to open): theirs until the run takes them.
    virtual std::vector<CCopyAhead::CJob*> OpenedAhead(std::size_t nMax) = 0;
};

// The placement of one file: its source opened (or taken from the worker that opened it), its
// date key (the date taken, else the last write), its date folder, the decision of the
// collision choice over what stands at its names, and the output that writes it there (a run)
// or plans it (a preview). Every outcome is told once, through the run report.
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

    // Places the file; pJob, where given, is the worker's job for it (taken once).
    EOutcome Place(const CFileAtHand& file, CDateTally& tally, CCopyAhead::CJob* pJob);

private:
    // What one try of a file came to: an outcome, or a reason to try it again.
    enum class EStep { Done, Fatal, Stopped, Again, Changed };
    struct CTries {
        CCopyAhead::CJob* pJob = nullptr;  // the worker's job, while this file may still take it
        bool bInOwnDateFolder = false;     // the file lies in a date folder this run made
        bool bCounted = false;             // its date was counted (and any reason for it logged)
        bool bRetriedAlone = false;        // room or descriptors were given back for it once
        bool bRemade = false;              // its date folder was made again for it once
    };

    EStep Try(const CFileAtHand& file, CDateTally& tally, CTries& tries);
    // Special files are skipped, and a file the listing could not look at fails: never opened.
    bool IsCopyable(const CFileAtHand& file, CDateTally& tally);
    // The date key of an open source, and what gave it: when the run asks for the date taken,
    // the file's metadata, else a date in the name of a photo or video; else its last-write date.
    // bFirstLook: count what dated a file without metadata, and log why a file could not be read
    // (a try again asks again).
    std::string DateKeyOf(const CSourceFile& source, const CFileAtHand& file, CCopyAhead::CJob* pJob, bool bFirstLook,
                          CDateTally& tally, EDateSource& dateSource);
    // A failure that the file may be tried again after: a shortage that the work ahead or the
    // folders kept open can give back, or a date folder taken away (whatever the error).
    bool RetryAlone(const std::error_code& ec, CTries& tries);
    bool FolderGone(CDateFolder& dateFolder, CDateTally& tally, CTries& tries);
    // What an error of a look, a comparison, a copy or a name means for the try.
    EStep Failed(const std::error_code& ec, const CFileAtHand& file, const std::string& strTarget,
                 const std::string& strName, CDateFolder& dateFolder, CDateTally& tally, CTries& tries);

    CFileSystem& m_fs;
    CRunState& m_state;
    CRunReport& m_report;
    CPacing& m_pacing;
    CDateFolders& m_folders;
    COutput& m_output;
    CDateTakenReader& m_dateTaken;
    CWorkAhead& m_workAhead;
    CCopyAhead* m_pAhead = nullptr;
    int m_nLatestNameYear = 0;  // the latest year a date in a file name may have: the next one
};

}  // namespace kelvaro
