#include "engine/SortEngine.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "engine/DateTally.h"
#include "engine/PathText.h"
#include "engine/RunLog.h"
#include "engine/RunState.h"
#include "engine/SortHost.h"
#include "engine/TargetNames.h"
#include "platform/DateTakenReader.h"
#include "platform/LocalTime.h"

namespace kelvaro {
namespace {

std::string Format(const char* pszFormat, int n) {
    char szText[64];
    std::snprintf(szText, sizeof szText, pszFormat, n);
    return szText;
}

// A closing count line, only for a count that is not 0.
void AppendCount(CRunLog& log, const char* pszFormat, int n) {
    if (n > 0) {
        log.Append(Format(pszFormat, n));
    }
}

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

// strPath below strRoot, without the separator between them.
std::string Below(const std::string& strRoot, const std::string& strPath) {
    if (strPath.compare(0, strRoot.size(), strRoot) != 0) {
        return strPath;
    }
    std::size_t nAt = strRoot.size();
    while (nAt < strPath.size() && IsPathSeparator(strPath[nAt])) {
        ++nAt;
    }
    return strPath.substr(nAt);
}

}  // namespace

std::string SizeText(std::int64_t nBytes) {
    char szText[32];
    if (nBytes < 1000) {
        std::snprintf(szText, sizeof szText, "%lld bytes", static_cast<long long>(nBytes));
        return szText;
    }
    static const char* const s_units[] = {"KB", "MB", "GB", "TB", "PB"};
    double dValue = static_cast<double>(nBytes) / 1000;
    std::size_t nUnit = 0;
    while (dValue >= 999.95 && nUnit + 1 < std::size(s_units)) {
        dValue /= 1000;
        ++nUnit;
    }
    std::snprintf(szText, sizeof szText, "%.1f %s", dValue, s_units[nUnit]);
    return szText;
}

CSortEngine::CSortEngine(CSortHost& host, CFileSystem& fs)
    : m_host(host), m_fs(fs), m_state(host.RunState()), m_log(host.Log()), m_pDateTaken(&DefaultDateTakenReader()) {}

void CSortEngine::OnProcess() {
    Run(false);
}

void CSortEngine::OnPreview() {
    Run(true);
}

void CSortEngine::Run(bool bPreview) {
    m_bPreview = bPreview;
    m_bSpaceChecked = false;
    RefreshTimeZone();
    m_state.m_bStop = 0;
    m_host.UpdateData(true);
    m_log.Clear();
    m_summary = {};
    m_summary.bPreview = bPreview;
    m_dateFolders.clear();
    m_openDateFolders.clear();
    m_createdFolders.clear();
    m_published.clear();
    m_lastNumber.clear();
    m_outputRoot.Close();
    m_plannedParent.Close();
    m_unchecked.clear();
    m_jobs.clear();
    m_bAheadSpent = false;
    // Folders kept open take a quarter of what may be held; the files worked on ahead (each a
    // source, a copy and maybe the folder it is written in) up to half.
    const std::size_t nBudget = m_fs.DescriptorBudget();
    m_nOpenDateFolders = std::clamp<std::size_t>(nBudget / 4, 1, 4096);

    if (!m_fs.Exists(m_state.m_strInput)) {
        m_log.Append("Folder does not exist");
        m_summary.notStarted = ENotStarted::NoInputFolder;
        m_host.UpdateData(false);
        return;
    }
    m_state.m_nFilesCopied = 0;
    // An input that exists but is no folder one can read (a file, a folder without permission)
    // still starts the run, whose folder pass reports it as a failure; the command line counts
    // it with the inputs it cannot use.
    CFolder input;
    m_summary.bInputUnreadable = static_cast<bool>(m_fs.OpenFolder(m_state.m_strInput, input));
    if (!OpenOutputRoot(input.Id())) {
        m_summary.notStarted = ENotStarted::OutputUnusable;
        m_log.ShowLast();
        return;
    }
    input.Close();
    m_summary.bStarted = true;

    // One large file can take many seconds: the window answers meanwhile, and a Stop ends it.
    m_lastPump = std::chrono::steady_clock::now();
    m_lastPlaceCheck = m_lastPump;
    m_rootChanged = {};
    if (m_outputRoot.IsOpen()) {
        (void)m_fs.ChangeTime(m_outputRoot, m_rootChanged);
    }
    m_fs.SetProgressHook([this](std::int64_t nBytes) { return OnCopyProgress(nBytes); });
    // The totals come from a count on a second thread, so the first copy need not wait for it.
    m_bProgress = m_host.WantsProgress();
    m_progress = {};
    m_progress.bRunning = true;
    if (m_bProgress) {
        m_counter.Start(m_state.m_strInput, m_pCountingFs);
        m_estimator.Start(m_lastPump);
        ShowProgress();
    }
    if (m_state.m_bDateTaken) {
        m_pDateTaken->SetWaitHook([this] { return OnReaderWait(); });
    }
    // The default adapts to how long files take; a number asked for is taken as it is.
    const int nJobs = m_state.m_nJobs > 0 ? std::min(m_state.m_nJobs, kMostJobs) : kDefaultJobs;
    m_bAheadOn = true;
    m_bPaced = m_state.m_nJobs <= 0;
    m_dFileMicros = 4 * kQuickFileMicros;
    // A preview copies nothing: the workers have nothing to do ahead but read for "Skip
    // Identical"'s comparisons.
    m_nWindow = std::clamp<std::size_t>(nBudget / 6, 1, 2 * static_cast<std::size_t>(nJobs));
    if (nJobs > 1 && (!m_bPreview || m_state.m_nCollision == kCollisionSkipIdentical)) {
        m_pAhead = std::make_unique<CCopyAhead>(m_fs, nJobs,
                                                [](const CSourceFile& source) { return DateKey(source.m_mtime.nSec); });
    }
    struct CUnhook {
        CSortEngine& engine;
        ~CUnhook() {
            engine.m_pDateTaken->SetWaitHook(nullptr);
            engine.m_pDateTaken->EndRun();
            engine.m_fs.SetProgressHook(nullptr);
            engine.m_counter.Stop();
            engine.m_pAhead.reset();
            engine.m_dateFolders.clear();
            engine.m_openDateFolders.clear();
            engine.m_outputRoot.Close();
            engine.m_plannedParent.Close();
        }
    } unhook{*this};
    m_strInputRoot = m_state.m_strInput;
    SortFolder(m_state.m_strInput);

    if (m_bPreview) {
        LogPlan();
    } else {
        LogDone();
    }
    if (m_bProgress) {
        m_counter.Stop();
        m_progress.bRunning = false;
        m_progress.bStopped = m_summary.bStopped;
        if (!m_summary.bStopped) {
            // A whole run has met every file: its own numbers are the totals, counted or not.
            m_progress.nFilesTotal = m_progress.nFilesDone;
            m_progress.nBytesTotal = m_progress.nBytesDone;
            m_progress.bTotalsFinal = true;
            m_host.ShowProgress(m_progress);
        } else {
            ShowProgress();
        }
    }
}

void CSortEngine::LogDone() {
    // "Done!" means the copies are on the disk, where the run put them: whoever reads it may
    // pull the drive.
    if (m_state.m_nFilesCopied > 0) {
        if (auto ec = m_fs.FlushFileSystem(m_outputRoot)) {
            m_summary.bNotFlushed = true;
            m_summary.failures.push_back("Cannot flush the output folder: " + ec.message());
            m_log.Append(m_summary.failures.back());
        }
    }
    CheckDateFoldersInPlace(true, nullptr);
    m_log.Append("Done!");
    m_log.Append(Format("Files copied: %d", m_state.m_nFilesCopied));
    AppendCount(m_log, "Files failed: %d", m_summary.nFailed);
    AppendCount(m_log, "Files skipped (not regular files): %d", m_summary.nSkipped);
    AppendCount(m_log, "Files already in place: %d", m_summary.nInPlace);
    AppendCount(m_log, "Files already there (identical): %d", m_summary.nIdentical);
    AppendCount(m_log, "Files dated by last write (no date taken): %d", m_summary.nNoDateTaken);
    m_log.ShowLast();
}

void CSortEngine::LogPlan() {
    if (m_summary.nFiles == 0) {
        m_log.Append("Preview: 0 files");
    } else {
        char szText[256];
        std::snprintf(szText, sizeof szText, "Preview: %d files, %s in %d date folders, %s to %s", m_summary.nFiles,
                      SizeText(m_summary.nBytes).c_str(), static_cast<int>(m_summary.dates.size()),
                      m_summary.dates.begin()->c_str(), m_summary.dates.rbegin()->c_str());
        m_log.Append(szText);
    }
    if (m_summary.nNew + m_summary.nNumbered + m_summary.nOver > 0) {
        char szText[160];
        std::snprintf(szText, sizeof szText, "Would copy: %d new, %d under a numbered name, %d over an existing file",
                      m_summary.nNew, m_summary.nNumbered, m_summary.nOver);
        m_log.Append(szText);
    }
    AppendCount(m_log, "Already there (identical): %d", m_summary.nIdentical);
    AppendCount(m_log, "Already in place: %d", m_summary.nInPlace);
    AppendCount(m_log, "Would fail: %d", m_summary.nFailed);
    AppendCount(m_log, "Would skip (not regular files): %d", m_summary.nSkipped);
    AppendCount(m_log, "Files dated by last write (no date taken): %d", m_summary.nNoDateTaken);
    // The output folder, or the folder it would be made in: where the copies would land.
    const CFolder& where = m_outputRoot.IsOpen() ? m_outputRoot : m_plannedParent;
    std::int64_t nFree = 0;
    if (where.IsOpen() && !m_fs.FreeSpace(where, nFree)) {
        m_summary.nFree = nFree;
        m_log.Append("Output folder: " + SizeText(nFree) + " free, the copies need " +
                     SizeText(m_summary.nBytesToCopy));
        if (m_summary.nBytesToCopy > nFree) {
            m_log.Append("Not enough space: the copies need " + SizeText(m_summary.nBytesToCopy - nFree) +
                         " more than is free");
        }
    }
    m_log.ShowLast();
}

bool CSortEngine::OpenOutputRoot(const CFileId& idInput) {
    // An output root that cannot be made a folder, or one that cannot take files, would fail
    // every copy: say so once, up front. A link typed as the root is the user's to follow;
    // below it, nothing is followed.
    m_strOutputRoot = TrimTrailingSeparators(m_state.m_strOutput);
    // A field of separators only means the root.
    const std::string strOpen = FolderToOpen(m_state.m_strOutput, m_strOutputRoot);
    std::error_code ec = m_fs.OpenFolder(strOpen, m_outputRoot);
    if (m_bPreview) {
        // Looked at only: one that does not exist yet would be made in its parent, with every
        // date folder in it.
        if (ec == std::errc::no_such_file_or_directory) {
            const std::string strParent = strOpen.substr(0, FileNameStart(strOpen));
            m_plannedParent.Close();
            ec = m_fs.OpenFolder(
                strParent.empty() ? std::string(".") : FolderToOpen(strParent, TrimTrailingSeparators(strParent)),
                m_plannedParent);
            if (!ec) {
                ec = m_fs.LooksWritable(m_plannedParent);
            }
            bool bTaken = false;
            CFileId idTaken;
            // A link that leads nowhere stands there: the run could not make the folder either.
            if (!ec &&
                !(ec = m_fs.Identify(m_plannedParent, strOpen.substr(FileNameStart(strOpen)), bTaken, idTaken)) &&
                bTaken) {
                ec = std::make_error_code(std::errc::file_exists);
            }
            if (!ec) {
                m_idInput = idInput;
                m_bOutputInInput = false;
                return true;
            }
        } else if (!ec) {
            ec = m_fs.LooksWritable(m_outputRoot);
        }
    } else if (ec == std::errc::no_such_file_or_directory) {
        ec = m_fs.CreateFolder(strOpen);
        if (!ec) {
            ec = m_fs.OpenFolder(strOpen, m_outputRoot);
        }
    }
    if (!ec && !m_bPreview) {
        ec = m_fs.CheckWritable(m_outputRoot);
    }
    if (ec) {
        m_log.Append("Cannot use the output folder " + QuotePath(m_state.m_strOutput) + ": " + ec.message());
        m_outputRoot.Close();
        return false;
    }
    // Where the output lies inside the input, its files are sources too: "Overwrite" must
    // not replace them. Where that cannot be told, it is taken to lie inside.
    m_idInput = idInput;
    m_bOutputInInput = true;
    if (m_fs.IsWithin(m_outputRoot, m_idInput, m_bOutputInInput)) {
        m_bOutputInInput = true;
    }
    return true;
}

// --- the walk -----------------------------------------------------------------------------

void CSortEngine::SortFolder(const std::string& strInput) {
    // Every file the run uses it opens, and checks there: the listing need not look at each.
    CTreeWalk walk(m_fs, CTreeWalk::ESubfolders::ListedAgain, EListing::ToOpen);
    if (!walk.Walk(strInput, *this) && !m_summary.bStopped) {
        StopRequested(nullptr);  // a Stop seen within a listing
    }
}

bool CSortEngine::KeepWalking() {
    // As within a large file: every 50 ms of work, half what a person notices as a frozen window.
    if (PumpDue()) {
        RawPump();
    }
    return m_state.m_bStop == 0;
}

bool CSortEngine::OnUnreadable(const std::string& strPath, const std::error_code& ec) {
    LogFailure("Cannot read folder " + QuotePath(strPath) + ": " + ec.message(), nullptr);
    AppPump();
    return !StopRequested(nullptr);
}

void CSortEngine::OnLost(const std::string& strPath, const std::error_code& ec) {
    LogFailure("Cannot read folder " + QuotePath(strPath) + ": " + ec.message(), nullptr);
}

void CSortEngine::OnLoop(const std::string& strPath) {
    LogLine("Skipped folder " + QuotePath(strPath) + ": it leads back into a folder above it", nullptr);
}

void CSortEngine::OnWalkedBefore(const std::string& strPath, const std::string& strFirstPath) {
    LogLine("Folder " + QuotePath(strPath) + " was already sorted through " + QuotePath(strFirstPath), nullptr);
}

bool CSortEngine::OnFolder(const std::string& strPath, const CFolder& folder,
                           const std::vector<CFolderEntry>& entries) {
    // File pass: all files of this folder before any subfolder.
    CDateTally tally;
    int nPassCounter = 0;
    // The files the workers open and copy ahead; none outlives the pass (a Stop, an output
    // that can take no more: the copies not taken are dropped).
    m_jobs.clear();
    m_nQueued = 0;
    struct CDropAhead {
        CSortEngine& engine;
        ~CDropAhead() {
            if (engine.m_pAhead) {
                engine.m_pAhead->Cancel();
            }
            engine.m_jobs.clear();
        }
    } dropAhead{*this};
    for (std::size_t nAt = 0; nAt < entries.size(); ++nAt) {
        const CFolderEntry& entry = entries[nAt];
        if (entry.IsFolder()) {
            continue;
        }
        m_nAt = nAt;
        CCopyAhead::CJob* pJob = nullptr;
        if (m_pAhead) {
            if (m_bAheadOn && !m_bAheadSpent) {
                QueueAhead(folder, entries, nAt);
            }
            pJob = nAt < m_jobs.size() ? m_jobs[nAt].get() : nullptr;
        }
        m_nFileBytes = 0;
        m_nFileSize = entry.nSize;
        m_bFilePumped = false;
        // Timed only where the workers follow how long files take.
        const bool bPace = m_pAhead && m_bPaced && entry.kind == EFileKind::Regular;
        const auto start = bPace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        const EOutcome outcome = CopyFile(strPath, folder, entry, tally, pJob);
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
        if (outcome == EOutcome::Stopped) {
            // Dropped before it was published: not done, and its bytes so far not either.
            m_progress.nBytesDone -= m_nFileBytes;
            m_nFileBytes = 0;
            StopRequested(&tally);
            return false;
        }
        FileDone(entry);
        if (outcome == EOutcome::Fatal) {
            m_state.m_bStop = 1;  // the enclosing passes end as after a Stop
            StopRequested(nullptr);
            return false;
        }
        ++nPassCounter;
        if (nPassCounter % 4 == 0) {
            CheckDateFoldersInPlace(false, &tally);
            m_host.SetStatus(DisplayName(entry.strName));
            tally.WriteTo(m_log);
            RawPump();
            if (StopRequested(&tally)) {
                return false;
            }
        }
    }
    CheckDateFoldersInPlace(false, &tally);
    AppPump();
    return !StopRequested(&tally);
}

void CSortEngine::QueueAhead(const CFolder& folder, const std::vector<CFolderEntry>& entries, std::size_t nAt) {
    if (m_jobs.size() < entries.size()) {
        m_jobs.resize(entries.size());
    }
    // Opened only, for what must be decided before anything is written: the date taken (one
    // reader, in order) and "Skip Identical" (a second run reads, it does not write: what its
    // comparison will read is read ahead).
    const bool bSkipIdentical = m_state.m_nCollision == kCollisionSkipIdentical;
    const bool bCopy = !m_state.m_bDateTaken && !bSkipIdentical && !m_bPreview;
    const bool bReadAhead = !m_state.m_bDateTaken && bSkipIdentical;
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
        pJob->bCopy = bCopy;
        pJob->bReadAhead = bReadAhead;
        m_pAhead->Submit(*pJob);
        m_jobs[m_nQueued] = std::move(pJob);
    }
}

void CSortEngine::FilePace(std::int64_t nMicros) {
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

bool CSortEngine::WaitForJob(CCopyAhead::CJob& job) {
    for (;;) {
        const auto sinceLast = std::chrono::steady_clock::now() - m_lastPump;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(PumpEvery() - sinceLast);
        if (m_pAhead->Wait(job, std::max(wait, std::chrono::milliseconds(0)))) {
            return true;
        }
        // 50 ms without a pump: the window answers, and a Stop or Close ends the wait (the
        // copies not yet taken are dropped).
        RawPump();
        if (m_state.m_bStop != 0) {
            return false;
        }
    }
}

// --- one file -----------------------------------------------------------------------------

bool CSortEngine::IsCopyable(const std::string& strSource, const CFolderEntry& entry, CDateTally& tally) {
    switch (entry.kind) {
        case EFileKind::Regular:
            return true;
        case EFileKind::Fifo:
        case EFileKind::Socket:
        case EFileKind::CharDevice:
        case EFileKind::BlockDevice:
            // Never opened: a FIFO would block the run, and its writer would lose what it wrote;
            // a device can act on being opened.
            ++m_summary.nSkipped;
            LogLine("Skipped " + QuotePath(strSource) + ": " + KindText(entry.kind), &tally);
            return false;
        default:
            if (entry.ecClassify) {
                LogFailure("Cannot read " + QuotePath(strSource) + ": " + entry.ecClassify.message(), &tally);
            } else {
                ++m_summary.nSkipped;
                LogLine("Skipped " + QuotePath(strSource) + ": " + KindText(entry.kind), &tally);
            }
            return false;
    }
}

CSortEngine::EOutcome CSortEngine::CopyFile(const std::string& strFolder, const CFolder& folder,
                                            const CFolderEntry& entry, CDateTally& tally, CCopyAhead::CJob* pAhead) {
    const std::string strSource = JoinPath(strFolder, entry.strName);
    if (!IsCopyable(strSource, entry, tally)) {
        return EOutcome::Done;
    }
    // A name the system's own programs could not open is never created, nor one of its
    // numbered names: the file fails alone.
    if (auto ec = CFileSystem::CheckName(entry.strName)) {
        LogFailure("Cannot copy " + QuotePath(strSource) + ": " + ec.message(), &tally);
        return EOutcome::Done;
    }
    // A date folder this run made and now meets as a source (the output lies inside the
    // input) holds this run's copies: a taken name there may be the source itself.
    const bool bInOwnDateFolder = m_createdFolders.count(folder.Id()) != 0;
    bool bCounted = false;
    bool bRetriedAlone = false;  // work ahead gave back room or descriptors for this file once
    bool bRemade = false;        // its date folder went away and was made again for it once
    // A source that changes while it is copied is tried once more from the start.
    for (int nAttempt = 1;; ++nAttempt) {
        // A worker's job is what this attempt would have done up to its copy; it is taken only
        // once: a copy that failed there is done again here, from a source opened again (the
        // worker's has been read to its end).
        CCopyAhead::CJob* pJob = nAttempt == 1 ? pAhead : nullptr;
        if (pJob != nullptr && !WaitForJob(*pJob)) {
            return EOutcome::Stopped;
        }
        if (pJob != nullptr && pJob->bCopied && pJob->ecCopy && pJob->ecCopy != EFsError::ChangedWhileCopied) {
            pJob->temp.Discard();
            pAhead = pJob = nullptr;
            --nAttempt;
            continue;
        }
        CSourceFile ownSource;
        CSourceFile& source = pJob != nullptr ? pJob->source : ownSource;
        if (auto ec = pJob != nullptr ? pJob->ecOpen : m_fs.OpenSource(folder, entry, source)) {
            if (RetryAlone(ec, bRetriedAlone)) {
                pAhead = nullptr;
                --nAttempt;
                continue;
            }
            if (ec == EFsError::Replaced) {
                LogFailure("Skipped " + QuotePath(strSource) + ": " + ec.message(), &tally);
            } else {
                LogFailure("Cannot read " + QuotePath(strSource) + ": " + ec.message(), &tally);
            }
            return EOutcome::Done;
        }
        m_nFileSize = source.m_nSize;
        const std::string strKey = SourceDateKey(source, entry.strName, strSource, !bCounted, tally);
        if (m_state.m_bStop != 0) {
            return EOutcome::Stopped;  // Stop or Close while the reader was at this file: not copied
        }
        if (!bCounted) {
            tally.Add(strKey);
            bCounted = true;
            if (m_bPreview) {
                ++m_summary.nFiles;
                m_summary.nBytes += source.m_nSize;
                m_summary.dates.insert(strKey);
            }
        }
        const std::string strDateFolder = JoinPath(m_strOutputRoot, strKey);
        const std::string strTarget = JoinPath(strDateFolder, entry.strName);

        CDateFolder* pDateFolder = nullptr;
        if (auto ec = OpenDateFolder(strKey, pDateFolder)) {
            if (ec == EFsError::LinkedFolder || ec == EFsError::NotAFolder) {
                LogFailure("Cannot copy " + QuotePath(strSource) + ": the date folder " + QuotePath(strDateFolder) +
                               (ec == EFsError::LinkedFolder ? " is a link; nothing is written through it"
                                                             : " is not a folder"),
                           &tally);
                return EOutcome::Done;
            }
            if (RetryAlone(ec, bRetriedAlone)) {
                pAhead = nullptr;
                --nAttempt;
                continue;
            }
            return ReportCopyFailure(strSource, strTarget, ec, tally);
        }
        // Open until this attempt is over, whatever a shortage of descriptors closes meanwhile:
        // the copy below is written in it.
        const std::shared_ptr<CFolder> pHeld = pDateFolder->pFolder;
        if (m_bPreview) {
            return PlanCopy(strSource, strFolder, entry, source, *pDateFolder, strKey, strTarget, tally);
        }

        // A taken target may be the source itself (copying would destroy it). Look before
        // copying wherever that can be; in a date folder this run made and is not sorting as
        // a source, a name can only be taken by this run's own copies: look only when
        // publishing finds it taken, which saves a stat per file in the common case. "Skip
        // Identical" looks at every name it tries below, the source itself included.
        const bool bSkipIdentical = m_state.m_nCollision == kCollisionSkipIdentical;
        ETarget target = ETarget::Free;
        CFileId idTarget;
        if (!bSkipIdentical && (!pDateFolder->bCreated || bInOwnDateFolder)) {
            if (auto ec = LookAtTarget(*pDateFolder, entry.strName, source.m_id, target, idTarget)) {
                return ReportCopyFailure(strSource, strTarget, ec, tally);
            }
            if (target == ETarget::Source) {
                ++m_summary.nInPlace;
                Placed(strSource, strKey, entry.strName, EPlacement::InPlace, 0);
                return EOutcome::Done;
            }
        }

        // "Skip Identical": the first name that is free or already holds these very bytes is
        // found before anything is written, so a second run over the same files only reads.
        int nNumber = 0;
        std::string strPublished = entry.strName;
        EPlaced placed = EPlaced::Published;
        if (bSkipIdentical) {
            const std::error_code ec =
                FindFreeOrIdentical(*pDateFolder, entry.strName, source, nNumber, strPublished, placed);
            if (ec == std::errc::operation_canceled) {
                return EOutcome::Stopped;  // Stop or Close during a comparison
            }
            if (ec == EFsError::ChangedWhileCopied && nAttempt < 2) {
                continue;  // compared while it changed: look again from the start
            }
            if (ec == EFsError::ChangedWhileCopied) {
                LogFailure("Cannot copy " + QuotePath(strSource) + ": " + ec.message(), &tally);
                return EOutcome::Done;
            }
            if (ec && RetryAlone(ec, bRetriedAlone)) {
                pAhead = nullptr;
                --nAttempt;
                continue;
            }
            if (ec || placed != EPlaced::Published) {
                return ReportPlacement(strSource, strTarget, strDateFolder, strPublished, ec, placed, tally);
            }
        }

        // A worker's copy counts where it was made for this very date folder.
        const bool bCopiedAhead = pJob != nullptr && pJob->bCopied && pJob->strKey == strKey &&
                                  pJob->idDateFolder == pDateFolder->id && pDateFolder->IsOpen();
        CTempFile ownTemp;
        CCopyNotes ownNotes;
        CTempFile& temp = bCopiedAhead ? pJob->temp : ownTemp;
        CCopyNotes& notes = bCopiedAhead ? pJob->notes : ownNotes;
        std::error_code ec = bCopiedAhead ? pJob->ecCopy : std::error_code{};
        if (!bCopiedAhead) {
            if (pJob != nullptr && pJob->bCopied) {
                // Made for another date folder than the one it goes to now: read again here.
                pJob->temp.Discard();
                pAhead = nullptr;
                --nAttempt;
                continue;
            }
            ec = m_fs.WriteCopy(source, pDateFolder->Folder(), temp, notes);
        }
        // The date folder went away during the run (removed, with whatever copies of this run it
        // held): those are told, and the file is done again into the folder made anew, once.
        // Asked only where a copy or its name failed, whatever the error (in a removed folder the
        // system refuses an unnamed file with EPERM, a named one with ENOENT).
        const auto folderGone = [&](const std::error_code& ecNow) {
            if (!ecNow || bRemade || ecNow == std::errc::operation_canceled || StandsInPlace(strKey, pDateFolder->id)) {
                return false;
            }
            bRemade = true;
            CheckDateFoldersInPlace(true, &tally);
            ForgetDateFolder(strKey);
            temp.Discard();
            return true;
        };
        if (folderGone(ec)) {
            pAhead = nullptr;
            --nAttempt;
            continue;
        }
        if (ec == std::errc::operation_canceled) {
            return EOutcome::Stopped;  // Stop or Close during the copy: its temporary file is gone
        }
        if (ec == EFsError::ChangedWhileCopied) {
            if (nAttempt < 2) {
                continue;
            }
            LogFailure("Cannot copy " + QuotePath(strSource) + ": " + ec.message(), &tally);
            return EOutcome::Done;
        }
        if (ec && RetryAlone(ec, bRetriedAlone)) {
            pAhead = nullptr;
            --nAttempt;
            continue;
        }
        if (ec) {
            return ReportCopyFailure(strSource, strTarget, ec, tally);
        }

        bool bOver = false;
        if (bSkipIdentical) {
            ec = PublishSkipping(temp, *pDateFolder, entry.strName, source, nNumber, strPublished, placed);
            if (ec == std::errc::operation_canceled) {
                return EOutcome::Stopped;  // the copy is dropped with temp, unpublished
            }
            if (ec == EFsError::ChangedWhileCopied && nAttempt < 2) {
                continue;
            }
            if (ec == EFsError::ChangedWhileCopied) {
                LogFailure("Cannot copy " + QuotePath(strSource) + ": " + ec.message(), &tally);
                return EOutcome::Done;
            }
            if (!ec && placed == EPlaced::Published) {
                AddToIndex(IndexOf(*pDateFolder), strPublished);
            }
        } else {
            bool bInPlace = false;
            ec = Publish(temp, *pDateFolder, strTarget, entry.strName, source.m_id, target, idTarget, strPublished,
                         bInPlace, bOver);
            placed = bInPlace ? EPlaced::InPlace : EPlaced::Published;
        }
        if (folderGone(ec)) {
            pAhead = nullptr;
            --nAttempt;
            continue;
        }
        if (ec && RetryAlone(ec, bRetriedAlone)) {
            pAhead = nullptr;
            --nAttempt;
            continue;
        }
        if (ec || placed != EPlaced::Published) {
            return ReportPlacement(strSource, strTarget, strDateFolder, strPublished, ec, placed, tally);
        }
        Placed(strSource, strKey, strPublished,
               bOver                           ? EPlacement::Over
               : strPublished != entry.strName ? EPlacement::Numbered
                                               : EPlacement::New,
               source.m_nSize);
        if (pDateFolder->bInInput) {
            bool bExists = false;
            CFileId idCopy;
            if (!m_fs.Identify(pDateFolder->Folder(), strPublished, bExists, idCopy) && bExists) {
                m_published.insert(idCopy);
            }
        }
        ++m_state.m_nFilesCopied;
        // In the output as long as its date folder stands where it stood: looked at from the
        // output root at the next poll point.
        ++pDateFolder->nCopies;
        if (pDateFolder->nUnchecked++ == 0) {
            m_unchecked.push_back(strKey);
        }
        if (!notes.strNotKept.empty()) {
            LogLine("Copied " + QuotePath(strSource) + " without " + notes.strNotKept + ": " + notes.ec.message(),
                    &tally);
        }
        return EOutcome::Done;
    }
}

CSortEngine::EOutcome CSortEngine::ReportPlacement(const std::string& strSource, const std::string& strTarget,
                                                   const std::string& strDateFolder, const std::string& strPublished,
                                                   const std::error_code& ec, EPlaced placed, CDateTally& tally) {
    if (!ec) {
        // Nothing to copy: the source is its own target, or its bytes are already there.
        ++(placed == EPlaced::InPlace ? m_summary.nInPlace : m_summary.nIdentical);
        Placed(strSource, strDateFolder.substr(FileNameStart(strDateFolder)), strPublished,
               placed == EPlaced::InPlace ? EPlacement::InPlace : EPlacement::Identical, 0);
        return EOutcome::Done;
    }
    if (ec == std::errc::filename_too_long || (ec == std::errc::file_exists && strPublished.empty())) {
        LogFailure("Cannot copy " + QuotePath(strSource) + ": " + QuotePath(strTarget) +
                       " is taken and no numbered name fits within the name length limit",
                   &tally);
        return EOutcome::Done;
    }
    return ReportCopyFailure(strSource, JoinPath(strDateFolder, strPublished), ec, tally);
}

std::string CSortEngine::SourceDateKey(const CSourceFile& source, const std::string& strName,
                                       const std::string& strSource, bool bFirstLook, CDateTally& tally) {
    if (m_state.m_bDateTaken) {
        CDateTaken taken;
        if (m_pDateTaken->Read(source, strName, taken)) {
            // A camera's clock reading is the date as written; a moment in UTC is dated like a file time.
            return taken.kind == CDateTaken::EKind::WallClock ? DateKey(taken.date) : DateKey(taken.nSeconds);
        }
        if (bFirstLook && m_state.m_bStop == 0) {
            ++m_summary.nNoDateTaken;
            // A damaged file, or one the reader crashed on or gave up: it goes by its last write,
            // and the log says why.
            if (!taken.strWhyNot.empty()) {
                LogLine("Cannot read the date taken of " + QuotePath(strSource) + ": " + taken.strWhyNot, &tally);
            }
        }
    }
    return DateKey(source.m_mtime.nSec);
}

CSortEngine::EOutcome CSortEngine::ReportCopyFailure(const std::string& strSource, const std::string& strTarget,
                                                     const std::error_code& ec, CDateTally& tally) {
    LogFailure("Cannot copy " + QuotePath(strSource) + " to " + QuotePath(strTarget) + ": " + ec.message(), &tally);
    if (IsOutputFatal(ec)) {
        m_summary.bOutputFull = true;
        m_summary.bStopped = true;
        LogLine("Run ended: the output folder can take no more files (" + ec.message() + ")", &tally);
        return EOutcome::Fatal;
    }
    return EOutcome::Done;
}

std::error_code CSortEngine::OpenDateFolder(const std::string& strKey, CDateFolder*& pDateFolder) {
    auto [it, bNew] = m_dateFolders.try_emplace(strKey);
    CDateFolder& dateFolder = it->second;
    pDateFolder = &dateFolder;
    if (m_bPreview && (bNew || dateFolder.bPlanned)) {
        if (bNew) {
            dateFolder.ec = OpenPlannedDateFolder(strKey, dateFolder);
        }
        if (dateFolder.bPlanned || dateFolder.ec) {
            return dateFolder.ec;
        }
    } else if (!bNew) {
        if (dateFolder.ec || dateFolder.IsOpen()) {
            if (dateFolder.IsOpen()) {
                m_openDateFolders.splice(m_openDateFolders.begin(), m_openDateFolders, dateFolder.lru);
            }
            return dateFolder.ec;
        }
    } else if (!m_bPreview) {
        std::error_code ec = m_fs.MakeFolderIn(m_outputRoot, strKey);
        dateFolder.bCreated = !ec;
        if (ec && ec != std::errc::file_exists) {
            dateFolder.ec = ec;
            if (IsOutputFatal(ec) || IsOutOfDescriptors(ec)) {
                m_dateFolders.erase(it);  // room or descriptors may be found again: not the folder's fault
            }
            return ec;
        }
    }
    // Never through a link: a date folder that is one (planted, or swapped in after it was
    // made) would lead the copies out of the output folder.
    CFolder folder;
    if (auto ec = m_fs.OpenFolderIn(m_outputRoot, strKey, false, folder)) {
        if (IsOutOfDescriptors(ec)) {
            if (bNew) {
                m_dateFolders.erase(it);  // asked again, once descriptors are given back
            }
            return ec;
        }
        dateFolder.ec = ec;
        return ec;
    }
    if (!bNew && !(folder.Id() == dateFolder.id)) {
        dateFolder.bCreated = false;  // replaced by another folder since this run last had it open
    }
    dateFolder.id = folder.Id();
    dateFolder.pFolder = std::make_shared<CFolder>(std::move(folder));
    if (m_bPreview) {
        dateFolder.ecNoWrite = m_fs.LooksWritable(dateFolder.Folder());  // the run's copies would fail there
    }
    dateFolder.bInInput = m_bOutputInInput || dateFolder.id == m_idInput;
    if (bNew) {
        if (dateFolder.bCreated) {
            // Known by identity, so a pass that sorts it as a source (the output lies inside
            // the input) can tell.
            m_createdFolders.insert(dateFolder.id);
        } else if (!dateFolder.bInInput && !m_bPreview) {
            // A run that ended before it could publish or remove its temporary file may have
            // left one here. Never inside the input: everything there is a source.
            m_fs.RemoveStaleTemps(dateFolder.Folder());
        }
    }
    m_openDateFolders.push_front(strKey);
    dateFolder.lru = m_openDateFolders.begin();
    if (m_pAhead) {
        // The same handle, held by the workers' copies as long as they need it: closing it here
        // never pulls it from under a copy, and it is never held twice.
        m_pAhead->KnowDateFolder(strKey, dateFolder.pFolder);
    }
    // A run over more dates than it may hold open reopens the least recently used ones.
    if (m_openDateFolders.size() > m_nOpenDateFolders) {
        m_dateFolders[m_openDateFolders.back()].pFolder.reset();
        if (m_pAhead) {
            m_pAhead->ForgetDateFolder(m_openDateFolders.back());
        }
        m_openDateFolders.pop_back();
    }
    return {};
}

std::error_code CSortEngine::OpenPlannedDateFolder(const std::string& strKey, CDateFolder& dateFolder) {
    // One that does not exist would be made by the run, empty: nothing of it is opened.
    bool bExists = false;
    CFileId id;
    if (m_outputRoot.IsOpen()) {
        if (auto ec = m_fs.Identify(m_outputRoot, strKey, bExists, id)) {
            return ec;
        }
    }
    dateFolder.bPlanned = !bExists;
    dateFolder.bCreated = !bExists;  // as a folder the run made: its names are the run's own
    return {};
}

void CSortEngine::ForgetDateFolder(const std::string& strKey) {
    if (m_pAhead) {
        m_pAhead->ForgetDateFolder(strKey);
    }
    const auto it = m_dateFolders.find(strKey);
    if (it == m_dateFolders.end()) {
        return;
    }
    if (it->second.IsOpen()) {
        m_openDateFolders.erase(it->second.lru);
    }
    m_dateFolders.erase(it);
}

std::error_code CSortEngine::LookAtTarget(CDateFolder& dateFolder, const std::string& strName, const CFileId& idSource,
                                          ETarget& target, CFileId& idTarget) {
    bool bExists = false;
    const std::error_code ec = m_fs.Identify(dateFolder.Folder(), strName, bExists, idTarget);
    target = !bExists ? ETarget::Free : (idTarget == idSource ? ETarget::Source : ETarget::Taken);
    return ec;
}

std::error_code CSortEngine::Publish(CTempFile& temp, CDateFolder& dateFolder, const std::string& strTarget,
                                     const std::string& strName, const CFileId& idSource, ETarget target,
                                     const CFileId& idTarget, std::string& strPublished, bool& bInPlace, bool& bOver) {
    std::error_code ec =
        target == ETarget::Taken ? std::make_error_code(std::errc::file_exists) : m_fs.PublishNew(temp, strName);
    if (ec != std::errc::file_exists) {
        return ec;
    }
    CFileId idTaken = idTarget;
    if (target == ETarget::Free) {
        // Taken after all (by this run's copies, or meanwhile): it may be the source itself.
        ETarget now = ETarget::Taken;
        if (auto ecLook = LookAtTarget(dateFolder, strName, idSource, now, idTaken)) {
            return ecLook;
        }
        if (now == ETarget::Source) {
            bInPlace = true;
            return {};
        }
    }
    // "Overwrite" replaces a taken name, unless what stands there is a file of the input tree
    // that this run did not make: that is a source, and sources are never written.
    if (m_state.m_nCollision == kCollisionOverwrite && (!dateFolder.bInInput || m_published.count(idTaken) != 0)) {
        bOver = true;
        return m_fs.PublishOver(temp, strName);
    }
    return PublishNumbered(temp, strTarget, strName, strPublished);
}

CSortEngine::CNameIndex& CSortEngine::IndexOf(CDateFolder& dateFolder) {
    CNameIndex& index = dateFolder.index;
    // A folder this run made holds only what the run put there; any other is read once.
    if (!index.bRead && !dateFolder.bCreated) {
        std::vector<CFolderEntry> entries;
        if (!m_fs.ListFolder(dateFolder.Folder(), EListing::FoldersOnly, entries)) {
            for (const CFolderEntry& entry : entries) {
                AddToIndex(index, entry.strName);
            }
        }
    }
    index.bRead = true;
    return index;
}

void CSortEngine::AddToIndex(CNameIndex& index, const std::string& strName) {
    const std::string strKey = CFileSystem::NameKey(strName);
    index.names.insert(strKey);
    std::string strBase;
    int k = 0;
    if (ParseNumbered(strKey, strBase, k)) {
        index.numbered[strBase].insert(k);
    }
}

std::error_code CSortEngine::CompareAt(CDateFolder& dateFolder, const std::string& strCandidate, CSourceFile& source,
                                       EPlaced& placed, bool& bFound) {
    bFound = false;
    ETarget target = ETarget::Free;
    CFileId idTarget;
    if (auto ec = m_bPreview ? LookAtPlanned(dateFolder, strCandidate, source.m_id, target, idTarget)
                             : LookAtTarget(dateFolder, strCandidate, source.m_id, target, idTarget)) {
        return ec;
    }
    if (target == ETarget::Source) {
        placed = EPlaced::InPlace;
        bFound = true;
        return {};
    }
    bool bSame = false;
    const auto itPlanned = dateFolder.planned.find(CFileSystem::NameKey(strCandidate));
    if (target == ETarget::Taken && itPlanned != dateFolder.planned.end()) {
        // A preview's earlier copy, not made: its source stands in for it.
        CFolder folder;
        if (auto ec = OpenBelowInput(itPlanned->second.first, folder)) {
            return ec;
        }
        if (auto ec = m_fs.HasSameContents(source, folder, itPlanned->second.second, bSame)) {
            return ec;
        }
    } else if (target == ETarget::Taken) {
        if (auto ec = m_fs.HasSameContents(source, dateFolder.Folder(), strCandidate, bSame)) {
            return ec;
        }
    }
    if (bSame) {
        placed = EPlaced::Identical;
        bFound = true;
    }
    return {};
}

std::error_code CSortEngine::FindFreeOrIdentical(CDateFolder& dateFolder, const std::string& strName,
                                                 CSourceFile& source, int& nNumber, std::string& strCandidate,
                                                 EPlaced& placed) {
    // Every name of the file that stands in the folder (the name itself, then _0001, _0002, ...
    // as the folder's listing has them, gaps and all) is looked at first: one that holds the same
    // bytes (or is the source itself) means there is nothing to copy. Otherwise the first number
    // from nNumber on that is free receives the copy.
    const CNameIndex& index = IndexOf(dateFolder);
    const std::string strKey = CFileSystem::NameKey(strName);
    const auto itNumbered = index.numbered.find(strKey);
    static const std::set<int> s_none;
    const std::set<int>& numbers = itNumbered == index.numbered.end() ? s_none : itNumbered->second;
    const bool bNameTaken = index.names.count(strKey) != 0;
    if (nNumber == 0) {
        bool bFound = false;
        if (bNameTaken) {
            if (auto ec = CompareAt(dateFolder, strName, source, placed, bFound); ec || bFound) {
                strCandidate = strName;
                return ec;
            }
        }
        for (const int k : numbers) {
            strCandidate = NumberedCandidate(strName, k);
            if (auto ec = CompareAt(dateFolder, strCandidate, source, placed, bFound); ec || bFound) {
                return ec;
            }
        }
        if (!bNameTaken) {
            strCandidate = strName;
            placed = EPlaced::Published;
            return {};
        }
        nNumber = 1;
    }
    while (numbers.count(nNumber) != 0) {
        if (nNumber == INT_MAX) {
            strCandidate.clear();
            return std::make_error_code(std::errc::file_exists);
        }
        ++nNumber;
    }
    strCandidate = NumberedCandidate(strName, nNumber);
    placed = EPlaced::Published;
    return {};
}

std::error_code CSortEngine::PublishSkipping(CTempFile& temp, CDateFolder& dateFolder, const std::string& strName,
                                             CSourceFile& source, int& nNumber, std::string& strPublished,
                                             EPlaced& placed) {
    for (;;) {
        const std::error_code ec = m_fs.PublishNew(temp, strPublished);
        if (ec != std::errc::file_exists) {
            placed = EPlaced::Published;
            return ec;
        }
        // Taken meanwhile: what came may be these very bytes.
        CNameIndex& index = IndexOf(dateFolder);
        AddToIndex(index, strPublished);
        bool bFound = false;
        if (auto ecLook = CompareAt(dateFolder, strPublished, source, placed, bFound); ecLook || bFound) {
            return ecLook;
        }
        if (nNumber == INT_MAX) {
            strPublished.clear();
            return std::make_error_code(std::errc::file_exists);
        }
        ++nNumber;
        if (auto ecFind = FindFreeOrIdentical(dateFolder, strName, source, nNumber, strPublished, placed);
            ecFind || placed != EPlaced::Published) {
            return ecFind;
        }
    }
}

std::error_code CSortEngine::PublishNumbered(CTempFile& temp, const std::string& strTarget, const std::string& strName,
                                             std::string& strPublished) {
    // Numbers already found taken in this run are not tried again.
    int& nLast = m_lastNumber[strTarget];
    for (;;) {
        if (nLast == INT_MAX) {
            strPublished.clear();
            return std::make_error_code(std::errc::file_exists);
        }
        const int k = nLast + 1;
        strPublished = NumberedCandidate(strName, k);
        const std::error_code ec = m_fs.PublishNew(temp, strPublished);
        if (ec != std::errc::file_exists) {
            if (!ec) {
                nLast = k;
            } else if (ec == std::errc::filename_too_long) {
                strPublished.clear();
            }
            return ec;
        }
        nLast = k;
    }
}

// --- what a shortage or a move takes back -------------------------------------------------

bool CSortEngine::RetryAlone(const std::error_code& ec, bool& bRetried) {
    if (bRetried) {
        return false;
    }
    if (IsOutOfRoom(ec)) {
        // The copies made ahead hold room this file may fit in: from here on one file after the
        // other, so the run copies what one file after the other would.
        const bool bHeldAhead =
            m_pAhead && std::any_of(m_jobs.begin() + static_cast<std::ptrdiff_t>(std::min(m_nAt, m_jobs.size())),
                                    m_jobs.end(), [](const auto& pJob) { return pJob != nullptr; });
        if (!bHeldAhead) {
            return false;
        }
    } else if (IsOutOfDescriptors(ec)) {
        // Folders kept open for reuse are given back too, and fewer kept from now on.
        for (auto& [strKey, dateFolder] : m_dateFolders) {
            dateFolder.pFolder.reset();
            if (m_pAhead) {
                m_pAhead->ForgetDateFolder(strKey);
            }
        }
        m_openDateFolders.clear();
        m_nOpenDateFolders = std::max<std::size_t>(1, m_nOpenDateFolders / 2);
    } else {
        return false;
    }
    bRetried = true;
    DropWorkAhead();
    return true;
}

bool CSortEngine::StandsInPlace(const std::string& strKey, const CFileId& id) {
    bool bExists = false;
    CFileId idNow;
    return !m_fs.Identify(m_outputRoot, strKey, bExists, idNow) && bExists && idNow == id;
}

void CSortEngine::DropWorkAhead() {
    m_bAheadSpent = true;
    m_bAheadOn = false;
    if (!m_pAhead) {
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

void CSortEngine::CheckDateFoldersInPlace(bool bFinal, CDateTally* pTally) {
    if (!m_outputRoot.IsOpen() || (m_unchecked.empty() && !bFinal)) {
        return;
    }
    // Between poll points, one look at the output root: a date folder renamed away, or removed,
    // changes the root. Its time may be coarse (the same tick as an earlier change): a second
    // after the last look the date folders are looked at whatever it says, and always at the end.
    const auto now = std::chrono::steady_clock::now();
    if (!bFinal) {
        CFileTime changed;
        const bool bRootChanged = m_fs.ChangeTime(m_outputRoot, changed) || !(changed == m_rootChanged);
        m_rootChanged = changed;
        if (!bRootChanged && now - m_lastPlaceCheck < std::chrono::seconds(1)) {
            return;
        }
    }
    m_lastPlaceCheck = now;
    std::vector<std::string> keys;
    keys.swap(m_unchecked);
    if (bFinal) {
        keys.clear();
        for (const auto& [strKey, dateFolder] : m_dateFolders) {
            if (dateFolder.nCopies > 0) {
                keys.push_back(strKey);
            }
        }
        std::sort(keys.begin(), keys.end());  // the log in date order, whatever the map's
    }
    for (const std::string& strKey : keys) {
        const auto it = m_dateFolders.find(strKey);
        if (it == m_dateFolders.end() || (!bFinal && it->second.nUnchecked == 0)) {
            continue;
        }
        if (StandsInPlace(strKey, it->second.id)) {
            it->second.nUnchecked = 0;
            continue;
        }
        // Moved away (or removed) with the copies in it: they are not where the log would say.
        const int nGone = it->second.nCopies;
        m_state.m_nFilesCopied -= nGone;
        char szCount[96];
        std::snprintf(szCount, sizeof szCount, " was moved away during the run: %d copies are not in the output",
                      nGone);
        m_summary.nFailed += nGone;
        m_summary.failures.push_back("The date folder " + QuotePath(JoinPath(m_strOutputRoot, strKey)) + szCount);
        LogLine(m_summary.failures.back(), pTally);
        ForgetDateFolder(strKey);  // the next file of that date opens the name again, no link followed
    }
}

// --- a preview --------------------------------------------------------------------------

std::error_code CSortEngine::LookAtPlanned(CDateFolder& dateFolder, const std::string& strName, const CFileId& idSource,
                                           ETarget& target, CFileId& idTarget) {
    target = ETarget::Free;
    idTarget = {};
    if (dateFolder.planned.count(CFileSystem::NameKey(strName)) != 0) {
        target = ETarget::Taken;
        return {};
    }
    if (dateFolder.bPlanned) {
        // Nothing stands in a folder still to be made. A name too long for its file system is
        // refused there as in the output root above it (what stands there does not matter).
        bool bExists = false;
        const CFolder& above = m_outputRoot.IsOpen() ? m_outputRoot : m_plannedParent;
        return above.IsOpen() ? m_fs.Identify(above, strName, bExists, idTarget) : std::error_code();
    }
    return LookAtTarget(dateFolder, strName, idSource, target, idTarget);
}

CSortEngine::EOutcome CSortEngine::PlanCopy(const std::string& strSource, const std::string& strFolder,
                                            const CFolderEntry& entry, CSourceFile& source, CDateFolder& dateFolder,
                                            const std::string& strKey, const std::string& strTarget,
                                            CDateTally& tally) {
    const std::string& strName = entry.strName;
    const std::string strDateFolder = JoinPath(m_strOutputRoot, strKey);
    std::string strPlanned = strName;
    EPlacement kind = EPlacement::New;
    if (m_state.m_nCollision == kCollisionSkipIdentical) {
        // As a run finds it before it copies: the first name free or holding these very bytes.
        int nNumber = 0;
        EPlaced placed = EPlaced::Published;
        const std::error_code ec = FindFreeOrIdentical(dateFolder, strName, source, nNumber, strPlanned, placed);
        if (ec == std::errc::operation_canceled) {
            return EOutcome::Stopped;
        }
        if (ec == EFsError::ChangedWhileCopied) {
            LogFailure("Cannot copy " + QuotePath(strSource) + ": " + ec.message(), &tally);
            return EOutcome::Done;
        }
        if (!ec && placed == EPlaced::Published) {
            ETarget target = ETarget::Free;
            CFileId idTarget;
            // A numbered name the listing did not show may still be too long to be made.
            if (auto ecLook = LookAtPlanned(dateFolder, strPlanned, source.m_id, target, idTarget)) {
                return ReportPlacement(strSource, strTarget, strDateFolder, strPlanned, ecLook, placed, tally);
            }
            AddToIndex(IndexOf(dateFolder), strPlanned);
        }
        if (ec || placed != EPlaced::Published) {
            return ReportPlacement(strSource, strTarget, strDateFolder, strPlanned, ec, placed, tally);
        }
        kind = nNumber > 0 ? EPlacement::Numbered : EPlacement::New;
    } else {
        ETarget target = ETarget::Free;
        CFileId idTarget;
        if (auto ec = LookAtPlanned(dateFolder, strName, source.m_id, target, idTarget)) {
            return ReportCopyFailure(strSource, strTarget, ec, tally);
        }
        if (target == ETarget::Source) {
            ++m_summary.nInPlace;
            Placed(strSource, strKey, strName, EPlacement::InPlace, 0);
            return EOutcome::Done;
        }
        const bool bPlannedHere = dateFolder.planned.count(CFileSystem::NameKey(strName)) != 0;
        if (target == ETarget::Taken && m_state.m_nCollision == kCollisionOverwrite &&
            (!dateFolder.bInInput || bPlannedHere)) {
            kind = EPlacement::Over;
        } else if (target == ETarget::Taken) {
            // The numbers already found taken are not tried again, as in a run.
            int& nLast = m_lastNumber[strTarget];
            for (;;) {
                if (nLast == INT_MAX) {
                    return ReportPlacement(strSource, strTarget, strDateFolder, std::string(),
                                           std::make_error_code(std::errc::file_exists), EPlaced::Published, tally);
                }
                strPlanned = NumberedCandidate(strName, nLast + 1);
                if (auto ec = LookAtPlanned(dateFolder, strPlanned, source.m_id, target, idTarget)) {
                    return ReportPlacement(strSource, strTarget, strDateFolder,
                                           ec == std::errc::filename_too_long ? std::string() : strPlanned, ec,
                                           EPlaced::Published, tally);
                }
                ++nLast;
                if (target == ETarget::Free) {
                    break;
                }
            }
            kind = EPlacement::Numbered;
        }
    }
    if (dateFolder.ecNoWrite) {
        return ReportCopyFailure(strSource, strTarget, dateFolder.ecNoWrite, tally);
    }
    dateFolder.planned[CFileSystem::NameKey(strPlanned)] = {strFolder, strName};
    Placed(strSource, strKey, strPlanned, kind, source.m_nSize);
    return EOutcome::Done;
}

std::error_code CSortEngine::OpenBelowInput(const std::string& strFolder, CFolder& folder) {
    // By names from the input root, one folder at a time, as the walk went down: a tree may be
    // deeper than a path can be long.
    std::error_code ec = m_fs.OpenFolder(m_strInputRoot, folder);
    const std::string strBelow = Below(m_strInputRoot, strFolder);
    for (std::size_t nAt = 0; !ec && nAt < strBelow.size();) {
        std::size_t nEnd = nAt;
        while (nEnd < strBelow.size() && !IsPathSeparator(strBelow[nEnd])) {
            ++nEnd;
        }
        if (nEnd > nAt) {
            CFolder next;
            ec = m_fs.OpenFolderIn(folder, strBelow.substr(nAt, nEnd - nAt), true, next);
            folder = std::move(next);
        }
        nAt = nEnd + 1;
    }
    return ec;
}

void CSortEngine::Placed(const std::string& strSource, const std::string& strKey, const std::string& strName,
                         EPlacement kind, std::int64_t nBytes) {
    switch (kind) {
        case EPlacement::New:
            ++m_summary.nNew;
            break;
        case EPlacement::Numbered:
            ++m_summary.nNumbered;
            break;
        case EPlacement::Over:
            ++m_summary.nOver;
            break;
        default:
            break;
    }
    m_summary.nBytesToCopy += nBytes;
    m_host.OnPlaced({Below(m_strInputRoot, strSource), JoinPath(strKey, strName), kind});
}

// --- poll points and the log --------------------------------------------------------------

void CSortEngine::FileDone(const CFolderEntry& entry) {
    // The bytes the file had when opened (else those the listing saw, where it looked), whatever
    // part of them a chunk report already counted.
    ++m_progress.nFilesDone;
    m_progress.nBytesDone +=
        (entry.kind == EFileKind::Regular ? std::max<std::int64_t>(m_nFileSize, 0) : 0) - m_nFileBytes;
    m_nFileBytes = 0;
}

void CSortEngine::ShowProgress() {
    if (!m_bProgress) {
        return;
    }
    m_progress.nFilesTotal = m_counter.Files();
    m_progress.nBytesTotal = m_counter.Bytes();
    m_progress.bTotalsFinal = m_counter.IsFinal();
    if (m_progress.bTotalsFinal) {
        // Files made meanwhile (the output inside the input) are met but were not counted.
        m_progress.nFilesTotal = std::max(m_progress.nFilesTotal, m_progress.nFilesDone);
        m_progress.nBytesTotal = std::max(m_progress.nBytesTotal, m_progress.nBytesDone);
        if (!m_bSpaceChecked && !m_bPreview) {
            CheckSpace();
        }
    }
    // With the bytes the workers copied of files the run has not reached yet.
    CRunProgress progress = m_progress;
    if (m_pAhead) {
        progress.nBytesDone += m_pAhead->BytesAhead();
        if (progress.bTotalsFinal) {
            progress.nBytesTotal = std::max(progress.nBytesTotal, progress.nBytesDone);
        }
    }
    m_estimator.Update(std::chrono::steady_clock::now(), progress);
    m_host.ShowProgress(progress);
}

void CSortEngine::CheckSpace() {
    // Once the count is known: a run that cannot fit says so at once, and goes on (the copies
    // that do not fit fail one by one, and a full output ends the run as ever).
    m_bSpaceChecked = true;
    const std::int64_t nNeed = m_progress.nBytesTotal - m_progress.nBytesDone;
    std::int64_t nFree = 0;
    if (m_outputRoot.IsOpen() && !m_fs.FreeSpace(m_outputRoot, nFree) && nNeed > nFree) {
        m_log.Append("Not enough space in the output folder: " + SizeText(nFree) + " free, the copies need up to " +
                     SizeText(nNeed));
    }
}

std::chrono::milliseconds CSortEngine::PumpEvery() const {
    return std::chrono::milliseconds(std::max(m_state.m_nPumpMillis, 1));
}

bool CSortEngine::PumpDue() const {
    return std::chrono::steady_clock::now() - m_lastPump >= PumpEvery();
}

void CSortEngine::RawPump() {
    ShowProgress();
    m_host.RawPump();
    m_lastPump = std::chrono::steady_clock::now();
}

void CSortEngine::AppPump() {
    ShowProgress();
    m_host.AppPump();
    m_lastPump = std::chrono::steady_clock::now();
}

bool CSortEngine::OnReaderWait() {
    // A file the date-taken reader takes long over (up to its time limit): the window keeps a
    // poll point every 50 ms meanwhile, so Stop and Close need not wait for the reader.
    if (PumpDue()) {
        RawPump();
    }
    return m_state.m_bStop != 0;
}

bool CSortEngine::OnCopyProgress(std::int64_t nBytes) {
    m_nFileBytes += nBytes;
    m_progress.nBytesDone += nBytes;
    // A file that takes more than one step may take long: the window answers once its first
    // step is done, then every 50 ms, half the 100 ms a person notices as a frozen window (a
    // step takes 40 ms at most). A Stop or Close seen there ends the file between two steps; it
    // is dropped, never published half copied.
    if ((!m_bFilePumped && m_nFileBytes < m_nFileSize) || PumpDue()) {
        m_bFilePumped = true;
        RawPump();
    }
    return m_state.m_bStop == 0;
}

bool CSortEngine::StopRequested(CDateTally* pTally) {
    if (m_state.m_bStop == 0) {
        return false;
    }
    m_summary.bStopped = true;
    LogLine("Stopped!", pTally);
    m_log.ShowLast();
    return true;
}

void CSortEngine::LogLine(const std::string& strText, CDateTally* pTally) {
    if (pTally != nullptr) {
        pTally->AppendTo(m_log, strText);
    } else {
        m_log.Append(strText);
    }
}

void CSortEngine::LogFailure(const std::string& strText, CDateTally* pTally) {
    ++m_summary.nFailed;
    m_summary.failures.push_back(strText);
    LogLine(strText, pTally);
}

}  // namespace kelvaro
