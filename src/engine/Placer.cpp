#include "engine/Placer.h"

#include <memory>

#include "datetaken/DateTakenReader.h"
#include "datetaken/MediaFormat.h"
#include "datetaken/ReaderFrame.h"
#include "engine/DateFolders.h"
#include "engine/DateTally.h"
#include "engine/MediaNames.h"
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

bool IsThere(const CTarget& target) {
    return target.kind == EPlacement::InPlace || target.kind == EPlacement::Identical;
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
      m_dater(fs, state, report, dateTaken),
      m_workAhead(workAhead) {}

CPlacer::EOutcome CPlacer::Place(const CGroupAtHand& group, CDateTally& tally, CCopyAhead::CJob* pJob) {
    CTries tries;
    tries.pJob = pJob;
    tries.failed.assign(group.members.size(), false);
    // A date folder this run made and now meets as a source (the output lies inside the
    // input) holds this run's copies: a taken name there may be the source itself.
    tries.bInOwnDateFolder = m_folders.IsMadeByRun(group.folder.Id());
    for (std::size_t i = 0; i < group.members.size(); ++i) {
        if (!IsCopyable(group, i, tally)) {
            tries.failed[i] = true;
        } else if (auto ec = CFileSystem::CheckName(group.members[i]->strName)) {
            // A name the system's own programs could not open is never created, nor one of its
            // numbered names: the file fails alone.
            m_report.Failure("Cannot copy " + QuotePath(group.sources[i]) + ": " + ec.message(), &tally);
            tries.failed[i] = true;
        }
    }
    // A source that changes while it is copied or compared is tried once more from the start,
    // then fails alone. A worker's copy that cannot be taken, room or descriptors given back, a
    // date folder made again: tried again, not counted (each happens once at most).
    std::vector<int> changes(group.members.size(), 0);
    for (;;) {
        tries.nChanged = group.members.size();
        switch (Try(group, tally, tries)) {
            case EStep::Again:
                continue;
            case EStep::Changed:
                tries.pJob = nullptr;
                if (++changes[tries.nChanged] >= 2) {
                    m_report.Failure("Cannot copy " + QuotePath(group.sources[tries.nChanged]) + ": " +
                                         make_error_code(EFsError::ChangedWhileCopied).message(),
                                     &tally);
                    tries.failed[tries.nChanged] = true;
                }
                continue;
            case EStep::Done:
                return EOutcome::Done;
            case EStep::Fatal:
                return EOutcome::Fatal;
            case EStep::Stopped:
                return EOutcome::Stopped;
        }
    }
}

CPlacer::EStep CPlacer::Try(const CGroupAtHand& group, CDateTally& tally, CTries& tries) {
    // A worker's job is what this try would have done up to the copies: a copy that failed there
    // is done again here, from sources opened again (the worker's have been read to their end).
    CCopyAhead::CJob* pJob = tries.pJob;
    if (pJob != nullptr && !m_pacing.WaitFor(*m_pAhead, *pJob)) {
        return EStep::Stopped;
    }
    if (pJob != nullptr) {
        for (const CCopyAhead::CMember& member : pJob->members) {
            if (member.bCopied && member.ecCopy && member.ecCopy != EFsError::ChangedWhileCopied) {
                for (CCopyAhead::CMember& other : pJob->members) {
                    other.temp.Discard();
                }
                tries.pJob = nullptr;
                return EStep::Again;
            }
        }
    }
    // The members that open: the first of them dates them all.
    const std::size_t nMembers = group.members.size();
    std::vector<CSourceFile> own(nMembers);
    std::vector<std::size_t> members;
    CGroupAtHand at{group.strFolder, group.folder, {}, {}};
    std::vector<CSourceFile*> sources;
    members.reserve(nMembers);
    at.members.reserve(nMembers);
    at.sources.reserve(nMembers);
    sources.reserve(nMembers);
    std::int64_t nBytes = 0;
    for (std::size_t i = 0; i < nMembers; ++i) {
        if (tries.failed[i]) {
            continue;
        }
        CSourceFile& source = pJob != nullptr ? pJob->members[i].source : own[i];
        if (auto ec =
                pJob != nullptr ? pJob->members[i].ecOpen : m_fs.OpenSource(group.folder, *group.members[i], source)) {
            if (RetryAlone(ec, tries)) {
                return EStep::Again;
            }
            m_report.Failure((ec == EFsError::Replaced ? "Skipped " : "Cannot read ") + QuotePath(group.sources[i]) +
                                 ": " + ec.message(),
                             &tally);
            tries.failed[i] = true;
            continue;
        }
        if (m_state.m_bMediaOnly && nMembers == 1 && IsLeftOut(group, i, source)) {
            m_report.LeftOut(group.sources[i]);
            return EStep::Done;
        }
        members.push_back(i);
        at.members.push_back(group.members[i]);
        at.sources.push_back(group.sources[i]);
        sources.push_back(&source);
        nBytes += source.m_nSize;
    }
    if (members.empty()) {
        return EStep::Done;
    }
    m_pacing.FileOpened(nBytes);
    // The date, and the folder it goes to in the run's layout (2023-01-06, 2023/01/06, ...):
    // what the tally, the date folders and the placements are keyed by.
    EDateSource dateSource = EDateSource::LastWrite;
    const std::size_t nFirst = members.front();
    const std::string strKey = LayoutPath(
        m_state.m_nLayout, m_dater.DateKeyOf(*sources.front(), group.members[nFirst]->strName, group.sources[nFirst],
                                             DatedAhead(tries.pJob), !tries.bCounted, tally, dateSource));
    if (m_pacing.StopSet()) {
        return EStep::Stopped;  // Stop or Close while the reader was at this file: not copied
    }
    if (!tries.bCounted) {
        for (const CSourceFile* pSource : sources) {
            tally.Add(strKey);
            m_report.Dated(strKey, pSource->m_nSize);
        }
        tries.bCounted = true;
    }
    const std::string strDateFolder = JoinPath(m_report.OutputRoot(), strKey);

    CDateFolder* pDateFolder = nullptr;
    std::string strFailedAt;
    if (auto ec = m_output.DateFolder(m_folders, strKey, pDateFolder, strFailedAt)) {
        if (ec == EFsError::LinkedFolder || ec == EFsError::NotAFolder) {
            // The date folder, or a folder of the layout above it.
            const std::string strAt =
                strFailedAt.empty() ? strDateFolder : JoinPath(m_report.OutputRoot(), strFailedAt);
            for (const std::string& strSource : at.sources) {
                m_report.Failure("Cannot copy " + QuotePath(strSource) + ": the date folder " + QuotePath(strAt) +
                                     (ec == EFsError::LinkedFolder ? " is a link; nothing is written through it"
                                                                   : " is not a folder"),
                                 &tally);
            }
            return EStep::Done;
        }
        if (RetryAlone(ec, tries)) {
            return EStep::Again;
        }
        for (std::size_t j = 0; j < members.size(); ++j) {
            if (m_report.CopyFailed(at.sources[j], JoinPath(strDateFolder, at.members[j]->strName), ec, &tally)) {
                return EStep::Fatal;
            }
        }
        return EStep::Done;
    }
    // Open until this try is over, whatever a shortage of descriptors closes meanwhile: the
    // copies are written in it, and dropped (below) while it still is.
    const std::shared_ptr<CFolder> pHeld = pDateFolder->pFolder;
    struct CDropUnclaimed {
        COutput& output;
        ~CDropUnclaimed() { output.Drop(); }
    } dropUnclaimed{m_output};

    CTargetView& view = m_output.Begin(at, sources, *pDateFolder, tries.bInOwnDateFolder);
    std::vector<std::string> names;
    for (const CFolderEntry* pEntry : at.members) {
        names.push_back(pEntry->strName);
    }
    CTargetPolicy policy(m_state.m_nCollision, names);
    // "Skip Identical" finds the first name that is free or already holds these very bytes
    // before anything is written, so a second run over the same files only reads.
    if (auto ec = policy.Decide(view)) {
        EStep step = EStep::Done;
        if (Again(ec, *pDateFolder, tally, tries, step)) {
            tries.nChanged = members.front();
            return step;
        }
        for (std::size_t j = 0; j < members.size(); ++j) {
            if (m_report.NameFailed(at.sources[j], JoinPath(strDateFolder, names[j]), policy.FailedAt(), ec, &tally)) {
                return EStep::Fatal;
            }
        }
        return EStep::Done;
    }
    // The copies, each written (or taken from the worker) before any gets its name.
    std::vector<bool> copying(members.size(), false);
    for (std::size_t j = 0; j < members.size(); ++j) {
        if (IsThere(policy.Targets()[j])) {
            continue;
        }
        bool bRedo = false;
        CCopyAhead::CMember* pMember = pJob != nullptr ? &pJob->members[members[j]] : nullptr;
        if (auto ec = m_output.Prepare(j, pJob, pMember, bRedo)) {
            EStep step = EStep::Done;
            if (Again(ec, *pDateFolder, tally, tries, step)) {
                tries.nChanged = members[j];
                return step;
            }
            if (m_report.NameFailed(at.sources[j], JoinPath(strDateFolder, names[j]), names[j], ec, &tally)) {
                return EStep::Fatal;
            }
            tries.failed[members[j]] = true;
            continue;
        }
        if (bRedo) {
            tries.pJob = nullptr;  // a worker's copy made for another date folder: made again here
            return EStep::Again;
        }
        copying[j] = true;
    }
    // Each claimed without replacing; a name taken meanwhile is decided again (a numbered name
    // is never tried twice in a run). Once one has its name, the group can no longer be done
    // again from the start: a member that fails then fails alone.
    std::vector<CTarget> given(members.size());
    std::vector<bool> claimed(members.size(), false);
    bool bClaimedAny = false;
    for (std::size_t j = 0; j < members.size(); ++j) {
        while (copying[j] && !IsThere(policy.Targets()[j])) {
            const CTarget target = policy.Targets()[j];
            std::error_code ec = m_output.Claim(j, target);
            if (!ec) {
                given[j] = target;
                claimed[j] = bClaimedAny = true;
                policy.Claimed(j, view);
                m_output.Claimed(j, target);
                break;
            }
            std::string strAt = target.strName;
            if (ec == std::errc::file_exists) {
                if (!(ec = policy.Taken(j, view))) {
                    continue;  // what took the name may be these very bytes, or the next number is tried
                }
                strAt = policy.FailedAt();
            }
            EStep step = EStep::Done;
            if (!bClaimedAny && Again(ec, *pDateFolder, tally, tries, step)) {
                tries.nChanged = members[j];
                return step;
            }
            if (m_report.NameFailed(at.sources[j], JoinPath(strDateFolder, names[j]), strAt, ec, &tally)) {
                return EStep::Fatal;
            }
            tries.failed[members[j]] = true;
            copying[j] = false;
        }
    }
    for (std::size_t j = 0; j < members.size(); ++j) {
        if (!claimed[j] && !tries.failed[members[j]]) {
            given[j] = policy.Targets()[j];  // already there: nothing was copied
        }
    }
    Tell(at, given, members, sources, claimed, strKey, dateSource, tally, tries);
    return EStep::Done;
}

void CPlacer::Tell(const CGroupAtHand& at, const std::vector<CTarget>& given, const std::vector<std::size_t>& members,
                   const std::vector<CSourceFile*>& sources, const std::vector<bool>& claimed,
                   const std::string& strKey, EDateSource dateSource, CDateTally& tally, const CTries& tries) {
    int nCompanions = 0;
    for (std::size_t j = 0; j < members.size(); ++j) {
        if (tries.failed[members[j]]) {
            continue;
        }
        m_report.Placed(at.sources[j], strKey, given[j].strName, given[j].kind, dateSource,
                        claimed[j] ? sources[j]->m_nSize : 0);
        nCompanions += j > 0 ? 1 : 0;
        if (claimed[j] && !m_output.Notes(j).strNotKept.empty()) {
            m_report.Line("Copied " + QuotePath(at.sources[j]) + " without " + m_output.Notes(j).strNotKept + ": " +
                              m_output.Notes(j).ec.message(),
                          &tally);
        }
    }
    m_report.Companions(nCompanions);
}

bool CPlacer::Again(const std::error_code& ec, CDateFolder& dateFolder, CDateTally& tally, CTries& tries, EStep& step) {
    if (ec == std::errc::operation_canceled) {
        step = EStep::Stopped;  // Stop or Close during a copy or comparison: dropped, unpublished
    } else if (ec == EFsError::ChangedWhileCopied) {
        step = EStep::Changed;
    } else if (FolderGone(dateFolder, tally, tries) || RetryAlone(ec, tries)) {
        step = EStep::Again;
    } else {
        return false;
    }
    return true;
}

bool CPlacer::IsCopyable(const CGroupAtHand& group, std::size_t i, CDateTally& tally) {
    const CFolderEntry& entry = *group.members[i];
    switch (entry.kind) {
        case EFileKind::Regular:
            return true;
        case EFileKind::Fifo:
        case EFileKind::Socket:
        case EFileKind::CharDevice:
        case EFileKind::BlockDevice:
            // Never opened: a FIFO would block the run, and its writer would lose what it wrote;
            // a device can act on being opened.
            ++m_report.Summary().nSkipped;
            m_report.Line("Skipped " + QuotePath(group.sources[i]) + ": " + KindText(entry.kind), &tally);
            return false;
        default:
            if (entry.ecClassify) {
                m_report.Failure("Cannot read " + QuotePath(group.sources[i]) + ": " + entry.ecClassify.message(),
                                 &tally);
            } else {
                ++m_report.Summary().nSkipped;
                m_report.Line("Skipped " + QuotePath(group.sources[i]) + ": " + KindText(entry.kind), &tally);
            }
            return false;
    }
}

bool CPlacer::IsLeftOut(const CGroupAtHand& group, std::size_t i, const CSourceFile& source) {
    // Only a file with no extension is still open to its contents: the folder pass left out
    // every other one by its name.
    const std::string& strName = group.members[i]->strName;
    if (MediaRoleOf(strName) != EMediaRole::Other || strName.find('.', 1) != std::string::npos) {
        return false;
    }
    char head[kSniffBytes];
    std::size_t nHead = 0;
    if (m_fs.ReadAt(source, head, sizeof head, 0, nHead)) {
        return true;
    }
    return SniffMediaFormat(std::string_view(head, nHead)) == EMediaFormat::Unknown;
}

std::vector<CFileAhead> CPlacer::DatedAhead(const CCopyAhead::CJob* pJob) {
    std::vector<CFileAhead> next;
    if (m_state.m_bDateTaken && pJob != nullptr) {
        // Each group by the member that will date it.
        for (const CCopyAhead::CJob* pNext : m_workAhead.OpenedAhead(kMaxReadFiles - 1)) {
            next.push_back({&pNext->members.front().source, &pNext->members.front().pEntry->strName});
        }
    }
    return next;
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
    // held): those are told, and the group is done again into the folder made anew, once. Asked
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
