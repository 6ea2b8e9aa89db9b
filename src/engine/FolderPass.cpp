#include "engine/FolderPass.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <utility>

#include "engine/DateFolders.h"
#include "engine/DateTally.h"
#include "engine/MediaNames.h"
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
    m_bMediaOnly = m_host.RunState().m_bMediaOnly;
    m_jobs.clear();
}

CFolderPass::CGroups CFolderPass::GroupsOf(const std::vector<CFolderEntry>& entries) const {
    CGroups groups;
    groups.firstOf.assign(entries.size(), -1);
    groups.inGroup.assign(entries.size(), false);
    // By stem, letter case ignored: the regular files a name says are photos, videos or sidecars
    // (with photos and videos only, the clutter beside them never joins a group).
    // Sorted by stem, then by place in the folder: each stem's files in walk order, side by side.
    std::vector<std::pair<std::string, std::size_t>> stems;
    stems.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CFolderEntry& entry = entries[i];
        if (entry.kind != EFileKind::Regular || MediaRoleOf(entry.strName) == EMediaRole::Other ||
            (m_bMediaOnly && IsClutterFile(entry.strName))) {
            continue;
        }
        std::string strStem = GroupStem(entry.strName);
        if (!strStem.empty()) {
            stems.emplace_back(std::move(strStem), i);
        }
    }
    std::sort(stems.begin(), stems.end());
    // Who leads: a raw picture, then another photo, then a video; never a sidecar. The first in
    // walk order among equals.
    const auto rank = [&](std::size_t i) {
        switch (MediaRoleOf(entries[i].strName)) {
            case EMediaRole::Raw:
                return 0;
            case EMediaRole::Photo:
                return 1;
            case EMediaRole::Video:
                return 2;
            default:
                return 3;
        }
    };
    for (std::size_t nFirst = 0, nEnd = 0; nFirst < stems.size(); nFirst = nEnd) {
        for (nEnd = nFirst + 1; nEnd < stems.size() && stems[nEnd].first == stems[nFirst].first; ++nEnd) {
        }
        if (nEnd - nFirst < 2) {
            continue;  // a file alone: an ordinary file
        }
        std::size_t nMain = stems[nFirst].second;
        for (std::size_t j = nFirst + 1; j < nEnd; ++j) {
            if (rank(stems[j].second) < rank(nMain)) {
                nMain = stems[j].second;
            }
        }
        if (rank(nMain) == 3) {
            continue;  // sidecars of no photo: ordinary files
        }
        std::vector<std::size_t> group = {nMain};
        for (std::size_t j = nFirst; j < nEnd; ++j) {
            if (stems[j].second != nMain) {
                group.push_back(stems[j].second);
            }
            groups.inGroup[stems[j].second] = true;
        }
        groups.firstOf[stems[nFirst].second] = static_cast<int>(groups.groups.size());  // the first in walk order
        groups.groups.push_back(std::move(group));
    }
    return groups;
}

bool CFolderPass::LeftOutByName(const CFolderEntry& entry) const {
    if (m_bInClutter || IsClutterFile(entry.strName)) {
        return true;  // whatever its name says
    }
    switch (MediaRoleOf(entry.strName)) {
        case EMediaRole::Raw:
        case EMediaRole::Photo:
        case EMediaRole::Video:
            return false;
        case EMediaRole::Sidecar:
            return true;  // of no photo or video here: its group would have kept it
        case EMediaRole::Other:
            return entry.strName.find('.', 1) != std::string::npos;  // with no extension: its first bytes decide
    }
    return true;
}

bool CFolderPass::OnFolder(const std::string& strPath, const CFolder& folder,
                           const std::vector<CFolderEntry>& entries) {
    // File pass: all files of this folder before any subfolder.
    CDateTally tally;
    int nPassCounter = 0;
    // What cards, Macs and NAS boxes keep in folders of their own: left out whole.
    m_bInClutter = false;
    if (m_bMediaOnly) {
        const std::string& strRoot = m_report.InputRoot();
        std::string strBelow = strPath.compare(0, strRoot.size(), strRoot) == 0 ? strPath.substr(strRoot.size()) : "";
        for (std::size_t nAt = 0; nAt < strBelow.size();) {
            std::size_t nEnd = nAt;
            while (nEnd < strBelow.size() && !IsPathSeparator(strBelow[nEnd])) {
                ++nEnd;
            }
            m_bInClutter = m_bInClutter || IsClutterFolder(strBelow.substr(nAt, nEnd - nAt));
            nAt = nEnd + 1;
        }
    }
    const CGroups groups = GroupsOf(entries);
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
        if (entry.IsFolder() || (groups.inGroup[nAt] && groups.firstOf[nAt] < 0)) {
            continue;  // a folder, or a file placed with its group where the walk met the group
        }
        m_nAt = nAt;
        const std::size_t alone[] = {nAt};
        const std::span<const std::size_t> members =
            groups.firstOf[nAt] >= 0
                ? std::span<const std::size_t>(groups.groups[static_cast<std::size_t>(groups.firstOf[nAt])])
                : std::span<const std::size_t>(alone);
        m_pacing.FileStarts(entry.nSize);
        CPlacer::EOutcome outcome = CPlacer::EOutcome::Done;
        if (m_bMediaOnly && members.size() == 1 && LeftOutByName(entry)) {
            m_report.LeftOut(JoinPath(strPath, entry.strName));
        } else {
            CCopyAhead::CJob* pJob = nullptr;
            if (m_workAhead != EWorkAhead::None) {
                if (m_bAheadOn && !m_bAheadSpent) {
                    QueueAhead(folder, entries, groups, nAt);
                }
                pJob = nAt < m_jobs.size() ? m_jobs[nAt].get() : nullptr;
            }
            CGroupAtHand group{strPath, folder, {}, {}};
            group.members.reserve(members.size());
            group.sources.reserve(members.size());
            for (const std::size_t i : members) {
                group.members.push_back(&entries[i]);
                group.sources.push_back(JoinPath(strPath, entries[i].strName));
            }
            // Timed only where the workers follow how long files take.
            const bool bPace = m_workAhead != EWorkAhead::None && m_bPaced && entry.kind == EFileKind::Regular;
            const auto start = bPace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
            outcome = m_placer.Place(group, tally, pJob);
            std::int64_t nMicros =
                bPace ? std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                            .count()
                      : 0;
            if (pJob != nullptr && m_pAhead->IsDone(*pJob)) {
                nMicros = pJob->nMicros;  // where the work was done
                m_pAhead->Took(*pJob);
                m_jobs[nAt].reset();  // closes its sources, drops copies that were not taken
            }
            if (bPace) {
                FilePace(nMicros);
            }
        }
        if (outcome == CPlacer::EOutcome::Stopped) {
            m_pacing.FileDropped();
            m_pacing.StopRequested(&tally);
            return false;
        }
        m_pacing.FileDone(entry.kind == EFileKind::Regular, static_cast<std::int64_t>(members.size()));
        if (outcome == CPlacer::EOutcome::Fatal) {
            m_host.RunState().m_bStop = true;  // the enclosing passes end as after a Stop
            m_pacing.StopRequested(nullptr);
            return false;
        }
        // After every fourth file (a group counts its files).
        const int nBefore = nPassCounter;
        nPassCounter += static_cast<int>(members.size());
        if (nPassCounter / 4 != nBefore / 4) {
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

void CFolderPass::QueueAhead(const CFolder& folder, const std::vector<CFolderEntry>& entries, const CGroups& groups,
                             std::size_t nAt) {
    if (m_jobs.size() < entries.size()) {
        m_jobs.resize(entries.size());
    }
    m_nQueued = std::max(m_nQueued, nAt);
    for (; m_nQueued < entries.size() && m_nQueued <= nAt + m_nWindow; ++m_nQueued) {
        const CFolderEntry& entry = entries[m_nQueued];
        // What the run would not open is not opened ahead either; a group is one job, where the
        // walk meets it.
        if (entry.kind != EFileKind::Regular || (groups.inGroup[m_nQueued] && groups.firstOf[m_nQueued] < 0) ||
            (m_bMediaOnly && !groups.inGroup[m_nQueued] && LeftOutByName(entry))) {
            continue;
        }
        const std::vector<std::size_t> members =
            groups.firstOf[m_nQueued] >= 0 ? groups.groups[static_cast<std::size_t>(groups.firstOf[m_nQueued])]
                                           : std::vector<std::size_t>{m_nQueued};
        if (std::any_of(members.begin(), members.end(),
                        [&](std::size_t i) { return static_cast<bool>(CFileSystem::CheckName(entries[i].strName)); })) {
            continue;
        }
        auto pJob = std::make_unique<CCopyAhead::CJob>(members.size());
        pJob->pFolder = &folder;
        for (std::size_t j = 0; j < members.size(); ++j) {
            pJob->members[j].pEntry = &entries[members[j]];
        }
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
    // The files at hand keep their job (the run reads what it holds) but not the copies it made.
    if (m_nAt < m_jobs.size() && m_jobs[m_nAt]) {
        for (CCopyAhead::CMember& member : m_jobs[m_nAt]->members) {
            member.temp.Discard();
        }
    }
    m_nQueued = m_jobs.size();
}

std::vector<CCopyAhead::CJob*> CFolderPass::OpenedAhead(std::size_t nMax) {
    std::vector<CCopyAhead::CJob*> opened;
    if (m_pAhead == nullptr) {
        return opened;
    }
    // Files never queued (folders, special files, names that cannot be, companions placed with
    // their group) are never read: past them.
    for (std::size_t i = m_nAt + 1; i < m_nQueued && i < m_jobs.size() && opened.size() < nMax; ++i) {
        CCopyAhead::CJob* pJob = m_jobs[i].get();
        if (pJob == nullptr) {
            continue;
        }
        if (!m_pAhead->IsDone(*pJob) ||
            std::any_of(pJob->members.begin(), pJob->members.end(),
                        [](const CCopyAhead::CMember& member) { return static_cast<bool>(member.ecOpen); })) {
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
