#include "engine/Placer.h"

#include <memory>

#include "datetaken/DateTakenReader.h"
#include "engine/DateFolders.h"
#include "engine/DateTally.h"
#include "engine/Pacing.h"
#include "engine/PathText.h"
#include "engine/RunReport.h"
#include "engine/RunState.h"
#include "engine/TargetNames.h"
#include "engine/TargetPolicy.h"

namespace kelvaro {
namespace {

const char* KindText(EFileKind kind) {
    switch (kind) {
        case EFileKind::Fifo:
            return "a FIFO";
        case EFileKind::Socket:
            return "a socket";
        case EFileKind::CharDevice:
            return "a character device";
        case EFileKind::BlockDevice:
            return "a block device";
        default:
            return "not a regular file";
    }
}

}  // namespace

CPlacer::CPlacer(CFileSystem& fs, CRunState& state, CRunReport& report, CPacing& pacing, CDateFolders& folders,
                 COutput& output, CDateTakenReader& dateTaken, CWorkAhead& workAhead)
    : m_fs(fs),
      m_state(state),
      m_report(report),
      m_pacing(pacing),
      m_folders(folders),
      m_output(output),
      m_dateTaken(dateTaken),
      m_workAhead(workAhead) {}

CPlacer::EOutcome CPlacer::Place(const CFileAtHand& file, CDateTally& tally, CCopyAhead::CJob* pJob) {
    if (!IsCopyable(file, tally)) {
        return EOutcome::Done;
    }
    // A name the system's own programs could not open is never created, nor one of its
    // numbered names: the file fails alone.
    if (auto ec = CFileSystem::CheckName(file.entry.strName)) {
        m_report.Failure("Cannot copy " + QuotePath(file.strSource) + ": " + ec.message(), &tally);
        return EOutcome::Done;
    }
    CTries tries;
    tries.pJob = pJob;
    // A date folder this run made and now meets as a source (the output lies inside the
    // input) holds this run's copies: a taken name there may be the source itself.
    tries.bInOwnDateFolder = m_folders.IsMadeByRun(file.folder.Id());
    // A source that changes while it is copied or compared is tried once more from the start.
    // A worker's copy that cannot be taken, room or descriptors given back, a date folder made
    // again: tried again, not counted (each happens once at most).
    for (int nChanged = 0;;) {
        switch (Try(file, tally, tries)) {
            case EStep::Again:
                continue;
            case EStep::Changed:
                tries.pJob = nullptr;
                if (++nChanged < 2) {
                    continue;
                }
                m_report.Failure("Cannot copy " + QuotePath(file.strSource) + ": " +
                                     make_error_code(EFsError::ChangedWhileCopied).message(),
                                 &tally);
                return EOutcome::Done;
            case EStep::Done:
                return EOutcome::Done;
            case EStep::Fatal:
                return EOutcome::Fatal;
            case EStep::Stopped:
                return EOutcome::Stopped;
        }
    }
}

CPlacer::EStep CPlacer::Try(const CFileAtHand& file, CDateTally& tally, CTries& tries) {
    // A worker's job is what this try would have done up to its copy: a copy that failed there
    // is done again here, from a source opened again (the worker's has been read to its end).
    CCopyAhead::CJob* pJob = tries.pJob;
    if (pJob != nullptr && !m_pacing.WaitFor(*m_pAhead, *pJob)) {
        return EStep::Stopped;
    }
    if (pJob != nullptr && pJob->bCopied && pJob->ecCopy && pJob->ecCopy != EFsError::ChangedWhileCopied) {
        pJob->temp.Discard();
        tries.pJob = nullptr;
        return EStep::Again;
    }
    CSourceFile ownSource;
    CSourceFile& source = pJob != nullptr ? pJob->source : ownSource;
    if (auto ec = pJob != nullptr ? pJob->ecOpen : m_fs.OpenSource(file.folder, file.entry, source)) {
        if (RetryAlone(ec, tries)) {
            return EStep::Again;
        }
        m_report.Failure(
            (ec == EFsError::Replaced ? "Skipped " : "Cannot read ") + QuotePath(file.strSource) + ": " + ec.message(),
            &tally);
        return EStep::Done;
    }
    m_pacing.FileOpened(source.m_nSize);
    // The date, and the folder it goes to in the run's layout (2023-01-06, 2023/01/06, ...):
    // what the tally, the date folders and the placements are keyed by.
    const std::string strKey = LayoutPath(m_state.m_nLayout, DateKeyOf(source, file, !tries.bCounted, tally));
    if (m_pacing.StopSet()) {
        return EStep::Stopped;  // Stop or Close while the reader was at this file: not copied
    }
    if (!tries.bCounted) {
        tally.Add(strKey);
        m_report.Dated(strKey, source.m_nSize);
        tries.bCounted = true;
    }
    const std::string strDateFolder = JoinPath(m_report.OutputRoot(), strKey);
    const std::string strTarget = JoinPath(strDateFolder, file.entry.strName);

    CDateFolder* pDateFolder = nullptr;
    std::string strFailedAt;
    if (auto ec = m_output.DateFolder(m_folders, strKey, pDateFolder, strFailedAt)) {
        if (ec == EFsError::LinkedFolder || ec == EFsError::NotAFolder) {
            // The date folder, or a folder of the layout above it.
            const std::string strAt =
                strFailedAt.empty() ? strDateFolder : JoinPath(m_report.OutputRoot(), strFailedAt);
            m_report.Failure(
                "Cannot copy " + QuotePath(file.strSource) + ": the date folder " + QuotePath(strAt) +
                    (ec == EFsError::LinkedFolder ? " is a link; nothing is written through it" : " is not a folder"),
                &tally);
            return EStep::Done;
        }
        if (RetryAlone(ec, tries)) {
            return EStep::Again;
        }
        return m_report.CopyFailed(file.strSource, strTarget, ec, &tally) ? EStep::Fatal : EStep::Done;
    }
    // Open until this try is over, whatever a shortage of descriptors closes meanwhile: the copy
    // is written in it, and dropped (below) while it still is.
    const std::shared_ptr<CFolder> pHeld = pDateFolder->pFolder;
    struct CDropUnclaimed {
        COutput& output;
        ~CDropUnclaimed() { output.Drop(); }
    } dropUnclaimed{m_output};

    CTargetView& view = m_output.Begin(file, source, *pDateFolder, tries.bInOwnDateFolder);
    CTargetPolicy policy(m_state.m_nCollision, {file.entry.strName});
    // "Skip Identical" finds the first name that is free or already holds these very bytes
    // before anything is written, so a second run over the same files only reads.
    if (auto ec = policy.Decide(view)) {
        return Failed(ec, file, strTarget, policy.FailedAt(), *pDateFolder, tally, tries);
    }
    if (!policy.NothingToCopy()) {
        bool bRedo = false;
        if (auto ec = m_output.Prepare(pJob, bRedo)) {
            return Failed(ec, file, strTarget, file.entry.strName, *pDateFolder, tally, tries);
        }
        if (bRedo) {
            tries.pJob = nullptr;  // a worker's copy made for another date folder: made again here
            return EStep::Again;
        }
        // Claimed without replacing; a name taken meanwhile is decided again (a numbered name
        // is never tried twice in a run).
        for (;;) {
            const CTarget& target = policy.Targets()[0];
            const std::error_code ec = m_output.Claim(target);
            if (!ec) {
                break;
            }
            if (ec != std::errc::file_exists) {
                return Failed(ec, file, strTarget, target.strName, *pDateFolder, tally, tries);
            }
            if (auto ecNext = policy.Taken(0, view)) {
                return Failed(ecNext, file, strTarget, policy.FailedAt(), *pDateFolder, tally, tries);
            }
            if (policy.NothingToCopy()) {
                break;  // what took the name is this file itself, or its very bytes
            }
        }
    }
    const CTarget& target = policy.Targets()[0];
    const bool bCopied = !policy.NothingToCopy();
    if (bCopied) {
        policy.Claimed(view);
        m_output.Claimed(target);
    }
    m_report.Placed(file.strSource, strKey, target.strName, target.kind, bCopied ? source.m_nSize : 0);
    if (bCopied && !m_output.Notes().strNotKept.empty()) {
        m_report.Line("Copied " + QuotePath(file.strSource) + " without " + m_output.Notes().strNotKept + ": " +
                          m_output.Notes().ec.message(),
                      &tally);
    }
    return EStep::Done;
}

CPlacer::EStep CPlacer::Failed(const std::error_code& ec, const CFileAtHand& file, const std::string& strTarget,
                               const std::string& strName, CDateFolder& dateFolder, CDateTally& tally, CTries& tries) {
    if (ec == std::errc::operation_canceled) {
        return EStep::Stopped;  // Stop or Close during a copy or comparison: dropped, unpublished
    }
    if (ec == EFsError::ChangedWhileCopied) {
        return EStep::Changed;
    }
    if (FolderGone(dateFolder, tally, tries) || RetryAlone(ec, tries)) {
        return EStep::Again;
    }
    return m_report.NameFailed(file.strSource, strTarget, strName, ec, &tally) ? EStep::Fatal : EStep::Done;
}

bool CPlacer::IsCopyable(const CFileAtHand& file, CDateTally& tally) {
    switch (file.entry.kind) {
        case EFileKind::Regular:
            return true;
        case EFileKind::Fifo:
        case EFileKind::Socket:
        case EFileKind::CharDevice:
        case EFileKind::BlockDevice:
            // Never opened: a FIFO would block the run, and its writer would lose what it wrote;
            // a device can act on being opened.
            ++m_report.Summary().nSkipped;
            m_report.Line("Skipped " + QuotePath(file.strSource) + ": " + KindText(file.entry.kind), &tally);
            return false;
        default:
            if (file.entry.ecClassify) {
                m_report.Failure("Cannot read " + QuotePath(file.strSource) + ": " + file.entry.ecClassify.message(),
                                 &tally);
            } else {
                ++m_report.Summary().nSkipped;
                m_report.Line("Skipped " + QuotePath(file.strSource) + ": " + KindText(file.entry.kind), &tally);
            }
            return false;
    }
}

std::string CPlacer::DateKeyOf(const CSourceFile& source, const CFileAtHand& file, bool bFirstLook, CDateTally& tally) {
    if (m_state.m_bDateTaken) {
        CDateTaken taken;
        if (m_dateTaken.Read(m_fs, source, file.entry.strName, taken)) {
            // A camera's clock reading is the date as written; a moment in UTC is dated like a file time.
            return taken.kind == CDateTaken::EKind::WallClock ? DateKey(taken.date) : DateKey(taken.nSeconds);
        }
        if (bFirstLook && !m_state.m_bStop) {
            ++m_report.Summary().nNoDateTaken;
            // A damaged file, or one the reader crashed on or gave up: it goes by its last write,
            // and the log says why.
            if (!taken.strWhyNot.empty()) {
                m_report.Line("Cannot read the date taken of " + QuotePath(file.strSource) + ": " + taken.strWhyNot,
                              &tally);
            }
        }
    }
    return DateKey(source.m_mtime.nSec);
}

bool CPlacer::RetryAlone(const std::error_code& ec, CTries& tries) {
    if (tries.bRetriedAlone) {
        return false;
    }
    if (IsOutOfRoom(ec)) {
        // The copies made ahead hold room this file may fit in: from here on one file after the
        // other, so the run copies what one file after the other would.
        if (!m_workAhead.HoldsWorkAhead()) {
            return false;
        }
    } else if (IsOutOfDescriptors(ec)) {
        m_folders.Shed();  // the folders kept open for reuse give theirs back too
    } else {
        return false;
    }
    tries.bRetriedAlone = true;
    tries.pJob = nullptr;
    m_output.Drop();
    m_workAhead.DropWorkAhead();
    return true;
}

bool CPlacer::FolderGone(CDateFolder& dateFolder, CDateTally& tally, CTries& tries) {
    // The date folder went away during the run (removed, with whatever copies of this run it
    // held): those are told, and the file is done again into the folder made anew, once. Asked
    // only where something failed, whatever the error (in a removed folder the system refuses an
    // unnamed file with EPERM, a named one with ENOENT). A preview's planned folder stands
    // nowhere yet, by design.
    std::string strGone;
    if (tries.bRemade || dateFolder.bPlanned || m_folders.StandsInPlace(dateFolder, strGone)) {
        return false;
    }
    tries.bRemade = true;
    tries.pJob = nullptr;
    m_output.Drop();
    m_folders.CheckInPlace(true, &tally);
    m_folders.ForgetBelow(strGone);
    return true;
}

}  // namespace kelvaro
