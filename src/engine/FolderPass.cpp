#include "engine/FolderPass.h"

#include <algorithm>
#include <chrono>

#include "engine/DateFolders.h"
#include "engine/DateTally.h"
#include "engine/Pacing.h"
#include "engine/PathText.h"
#include "engine/RunLog.h"
#include "engine/RunReport.h"
#include "engine/RunState.h"
#include "engine/SortHost.h"
#include "engine/TargetNames.h"

namespace kelvaro {

CFolderPass::CFolderPass(CFileSystem& fs, CSortHost& host, CRunReport& report, CPacing& pacing, CDateFolders& folders,
                         COutput& output, CDateTakenReader& dateTaken)
    : m_report(report),
      m_pacing(pacing),
      m_folders(folders),
      m_host(host),
      m_placer(fs, host.RunState(), report, pacing, folders, output, dateTaken, *this) {}

void CFolderPass::Start(CCopyAhead* pAhead, EWorkAhead workAhead, std::size_t nWindow, bool bPaced) {
    m_pAhead = pAhead;
    m_placer.SetAhead(pAhead);
    m_workAhead = pAhead != nullptr ? workAhead : EWorkAhead::None;
    m_nWindow = nWindow;
    // Sources opened ahead let the reader take the dates of the files after one in the same turn:
    // they pay however quick each file is.
    m_bPaced = bPaced && workAhead != EWorkAhead::Open;
    m_bAheadOn = true;
    m_bAheadSpent = false;
    m_dFileMicros = 4 * kQuickFileMicros;
    m_jobs.clear();
}

bool CFolderPass::OnFolder(const std::string& strPath, const CFolder& folder,
                           const std::vector<CFolderEntry>& entries) {
    // File pass: all files of this folder before any subfolder.
    CDateTally tally;
    int nPassCounter = 0;
    // The files the workers open and copy ahead; none outlives the pass (a Stop, an output
    // that can take no more: the copies not taken are dropped).
    m_jobs.clear();
    m_nQueued = 0;
    struct CDropAhead {
        CFolderPass& pass;
        ~CDropAhead() {
            if (pass.m_pAhead != nullptr) {
                pass.m_pAhead->Cancel();
            }
            pass.m_jobs.clear();
        }
    } dropAhead{*this};
    for (std::size_t nAt = 0; nAt < entries.size(); ++nAt) {
        const CFolderEntry& entry = entries[nAt];
        if (entry.IsFolder()) {
            continue;
        }
        m_nAt = nAt;
        CCopyAhead::CJob* pJob = nullptr;
        if (m_workAhead != EWorkAhead::None) {
            if (m_bAheadOn && !m_bAheadSpent) {
                QueueAhead(folder, entries, nAt);
            }
            pJob = nAt < m_jobs.size() ? m_jobs[nAt].get() : nullptr;
        }
        m_pacing.FileStarts(entry.nSize);
        // Timed only where the workers follow how long files take.
        const bool bPace = m_workAhead != EWorkAhead::None && m_bPaced && entry.kind == EFileKind::Regular;
        const auto start = bPace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        const CPlacer::EOutcome outcome =
            m_placer.Place(CFileAtHand{strPath, folder, entry, JoinPath(strPath, entry.strName)}, tally, pJob);
        std::int64_t nMicros =
            bPace ? std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                        .count()
                  : 0;
        if (pJob != nullptr && m_pAhead->IsDone(*pJob)) {
            nMicros = pJob->nMicros;  // where the work was done
            m_pAhead->Took(*pJob);
            m_jobs[nAt].reset();  // closes its source, drops a copy that was not taken
        }
        if (bPace) {
            FilePace(nMicros);
        }
        if (outcome == CPlacer::EOutcome::Stopped) {
            m_pacing.FileDropped();
            m_pacing.StopRequested(&tally);
            return false;
        }
        m_pacing.FileDone(entry.kind == EFileKind::Regular);
        if (outcome == CPlacer::EOutcome::Fatal) {
            m_host.RunState().m_bStop = true;  // the enclosing passes end as after a Stop
            m_pacing.StopRequested(nullptr);
            return false;
        }
        ++nPassCounter;
        if (nPassCounter % 4 == 0) {
            m_folders.CheckInPlace(false, &tally);
            m_host.SetStatus(DisplayName(entry.strName));
            tally.WriteTo(m_host.Log());
            m_pacing.RawPump();
            if (m_pacing.StopRequested(&tally)) {
                return false;
            }
        }
    }
    m_folders.CheckInPlace(false, &tally);
    m_pacing.AppPump();
    return !m_pacing.StopRequested(&tally);
}

void CFolderPass::QueueAhead(const CFolder& folder, const std::vector<CFolderEntry>& entries, std::size_t nAt) {
    if (m_jobs.size() < entries.size()) {
        m_jobs.resize(entries.size());
    }
    m_nQueued = std::max(m_nQueued, nAt);
    for (; m_nQueued < entries.size() && m_nQueued <= nAt + m_nWindow; ++m_nQueued) {
        const CFolderEntry& entry = entries[m_nQueued];
        // What the run would not open is not opened ahead either.
        if (entry.kind != EFileKind::Regular || CFileSystem::CheckName(entry.strName)) {
            continue;
        }
        auto pJob = std::make_unique<CCopyAhead::CJob>();
        pJob->pFolder = &folder;
        pJob->pEntry = &entry;
        pJob->bCopy = m_workAhead == EWorkAhead::Copy;
        pJob->bReadAhead = m_workAhead == EWorkAhead::Compare;
        m_pAhead->Submit(*pJob);
        m_jobs[m_nQueued] = std::move(pJob);
    }
}

void CFolderPass::FilePace(std::int64_t nMicros) {
    // Where a file takes a few tens of microseconds (a local disk with its data in memory),
    // handing it to a worker costs more than it saves: the run copies alone until files take
    // long again (a cold disk, a share, a slow card), with a margin so it does not flap.
    m_dFileMicros += (static_cast<double>(nMicros) - m_dFileMicros) / 16;
    if (m_bAheadOn && m_dFileMicros < kQuickFileMicros) {
        m_bAheadOn = false;
    } else if (!m_bAheadOn && m_dFileMicros > 2 * kQuickFileMicros) {
        m_bAheadOn = true;
    }
}

bool CFolderPass::HoldsWorkAhead() const {
    return m_pAhead != nullptr &&
           std::any_of(m_jobs.begin() + static_cast<std::ptrdiff_t>(std::min(m_nAt, m_jobs.size())), m_jobs.end(),
                       [](const auto& pJob) { return pJob != nullptr; });
}

void CFolderPass::DropWorkAhead() {
    m_bAheadSpent = true;
    m_bAheadOn = false;
    if (m_pAhead == nullptr) {
        return;
    }
    m_pAhead->Cancel();
    for (std::size_t i = m_nAt + 1; i < m_jobs.size(); ++i) {
        m_jobs[i].reset();
    }
    // The file at hand keeps its job (the run reads what it holds) but not the copy it made.
    if (m_nAt < m_jobs.size() && m_jobs[m_nAt]) {
        m_jobs[m_nAt]->temp.Discard();
    }
    m_nQueued = m_jobs.size();
}

std::vector<CCopyAhead::CJob*> CFolderPass::OpenedAhead(std::size_t nMax) {
    std::vector<CCopyAhead::CJob*> opened;
    if (m_pAhead == nullptr) {
        return opened;
    }
    // Files never queued (folders, special files, names that cannot be) are never read: past them.
    for (std::size_t i = m_nAt + 1; i < m_nQueued && i < m_jobs.size() && opened.size() < nMax; ++i) {
        CCopyAhead::CJob* pJob = m_jobs[i].get();
        if (pJob == nullptr) {
            continue;
        }
        if (!m_pAhead->IsDone(*pJob) || pJob->ecOpen) {
            break;
        }
        opened.push_back(pJob);
    }
    return opened;
}

bool CFolderPass::KeepWalking() {
    return m_pacing.KeepWalking();
}

bool CFolderPass::OnUnreadable(const std::string& strPath, const std::error_code& ec) {
    m_report.Failure("Cannot read folder " + QuotePath(strPath) + ": " + ec.message(), nullptr);
    m_pacing.AppPump();
    return !m_pacing.StopRequested(nullptr);
}

void CFolderPass::OnLost(const std::string& strPath, const std::error_code& ec) {
    m_report.Failure("Cannot read folder " + QuotePath(strPath) + ": " + ec.message(), nullptr);
}

void CFolderPass::OnLoop(const std::string& strPath) {
    m_report.Line("Skipped folder " + QuotePath(strPath) + ": it leads back into a folder above it", nullptr);
}

void CFolderPass::OnWalkedBefore(const std::string& strPath, const std::string& strFirstPath) {
    m_report.Line("Folder " + QuotePath(strPath) + " was already sorted through " + QuotePath(strFirstPath), nullptr);
}

}  // namespace kelvaro
