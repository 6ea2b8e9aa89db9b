#include "engine/SortEngine.h"

#include <algorithm>
#include <utility>

#include "datetaken/DateTakenReader.h"
#include "engine/CopyAhead.h"
#include "engine/FolderPass.h"
#include "engine/PathText.h"
#include "engine/PlanningOutput.h"
#include "engine/RunLog.h"
#include "engine/RunState.h"
#include "engine/TargetNames.h"
#include "engine/TreeWalk.h"
#include "engine/WritingOutput.h"
#include "platform/LocalTime.h"

namespace kelvaro {

CSortEngine::CSortEngine(CSortHost& host) : CSortEngine(host, nullptr) {}

CSortEngine::CSortEngine(CSortHost& host, CFileSystem& fs) : CSortEngine(host, &fs) {}

CSortEngine::CSortEngine(CSortHost& host, CFileSystem* pFs)
    : m_host(host),
      m_pOwnFs(pFs == nullptr ? std::make_unique<CFileSystem>() : nullptr),
      m_fs(pFs != nullptr ? *pFs : *m_pOwnFs),
      m_state(host.RunState()),
      m_log(host.Log()),
      m_report(host),
      m_pacing(host, m_report),
      m_folders(m_fs, m_report),
      m_pDateTaken(&DefaultDateTakenReader()) {}

bool CSortEngine::SortsByDateTaken() {
    return DateTakenAvailable();
}

bool CSortEngine::IsFolder(const std::string& strPath) {
    CFileSystem fs;
    bool bFolder = false;
    return !fs.IsFolder(strPath, bFolder) && bFolder;
}

void CSortEngine::Sort() {
    Run(false);
}

void CSortEngine::Preview() {
    Run(true);
}

void CSortEngine::Run(bool bPreview) {
    RefreshTimeZone();
    m_state.m_bStop = false;
    m_host.UpdateData(true);
    m_log.Clear();
    m_report.Start(bPreview);
    m_outputRoot.Close();
    m_above.Close();

    if (!m_fs.Exists(m_state.m_strInput)) {
        m_log.Append("Folder does not exist");
        m_report.Summary().notStarted = ENotStarted::NoInputFolder;
        m_host.UpdateData(false);
        return;
    }
    m_state.m_nFilesCopied = 0;
    // An input that exists but is no folder one can read (a file, a folder without permission)
    // still starts the run, whose folder pass reports it as a failure; the command line counts
    // it with the inputs it cannot use.
    CFolder input;
    m_report.Summary().bInputUnreadable = static_cast<bool>(m_fs.OpenFolder(m_state.m_strInput, input));
    const CFileId idInput = input.Id();
    m_report.SetRoots(m_state.m_strInput, TrimTrailingSeparators(m_state.m_strOutput));
    CWritingOutput writing(m_fs, m_folders, m_state);
    CPlanningOutput planning(m_fs, m_folders, m_state.m_strInput);
    COutput& output = bPreview ? static_cast<COutput&>(planning) : writing;
    bool bOutputInInput = false;
    if (!OpenOutputRoot(output, idInput, bOutputInInput)) {
        m_report.Summary().notStarted = ENotStarted::OutputUnusable;
        m_log.ShowLast();
        return;
    }
    input.Close();
    m_report.Summary().bStarted = true;

    // One large file can take many seconds: the window answers meanwhile, and a Stop ends it.
    m_fs.SetProgressHook([this](std::int64_t nBytes) { return m_pacing.OnCopyProgress(nBytes); });
    // Once the tree is counted, a run says whether its copies fit; a preview says it at its end.
    std::function<void(std::int64_t)> onTotals;
    if (!bPreview) {
        onTotals = [this](std::int64_t nNeed) { m_report.CheckSpace(m_fs, m_outputRoot, nNeed); };
    }
    m_pacing.Start(m_host.WantsProgress(), m_state.m_strInput, m_pCountingFs, std::move(onTotals));
    if (m_state.m_bDateTaken) {
        m_pDateTaken->SetWaitHook([this] { return m_pacing.OnReaderWait(); });
    }

    // The default adapts to how long files take; a number asked for is taken as it is.
    const int nJobs = m_state.m_nJobs > 0 ? std::min(m_state.m_nJobs, kMostJobs) : kDefaultJobs;
    const bool bSkipIdentical = m_state.m_nCollision == kCollisionSkipIdentical;
    // Folders kept open take a quarter of what may be held; the files worked on ahead (each a
    // source, a copy and maybe the folder it is written in) up to half.
    const std::size_t nBudget = m_fs.DescriptorBudget();
    std::unique_ptr<CCopyAhead> pAhead;
    // A preview copies nothing: the workers have nothing to do ahead but read for "Skip
    // Identical"'s comparisons.
    if (nJobs > 1 && (!bPreview || bSkipIdentical)) {
        pAhead = std::make_unique<CCopyAhead>(m_fs, nJobs, [nLayout = m_state.m_nLayout](const CSourceFile& source) {
            return LayoutPath(nLayout, DateKey(source.m_mtime.nSec));
        });
    }
    // What must be decided before anything is written is done in order, by the run: the date
    // taken (one reader), and "Skip Identical" (a second run reads, it does not write: what its
    // comparisons will read is read ahead). Otherwise the workers copy ahead.
    const EWorkAhead workAhead = m_state.m_bDateTaken ? EWorkAhead::Open
                                 : bSkipIdentical     ? EWorkAhead::Compare
                                                      : EWorkAhead::Copy;
    m_pacing.SetAhead(pAhead.get());
    m_folders.Start(&m_outputRoot, &m_above, idInput, bOutputInInput, std::clamp<std::size_t>(nBudget / 4, 1, 4096),
                    pAhead.get());
    CFolderPass pass(m_fs, m_host, m_report, m_pacing, m_folders, output, *m_pDateTaken);
    pass.Start(pAhead.get(), workAhead, std::clamp<std::size_t>(nBudget / 6, 1, 2 * static_cast<std::size_t>(nJobs)),
               m_state.m_nJobs <= 0);
    struct CUnhook {
        CSortEngine& engine;
        std::unique_ptr<CCopyAhead>& pAhead;
        ~CUnhook() {
            engine.m_pDateTaken->SetWaitHook(nullptr);
            engine.m_pDateTaken->EndRun();
            engine.m_fs.SetProgressHook(nullptr);
            engine.m_pacing.SetAhead(nullptr);
            pAhead.reset();
            engine.m_folders.End();
            engine.m_outputRoot.Close();
            engine.m_above.Close();
        }
    } unhook{*this, pAhead};

    // Every file the run uses it opens, and checks there: the listing need not look at each.
    CTreeWalk walk(m_fs, CTreeWalk::ESubfolders::ListedAgain, EListing::ToOpen);
    if (!walk.Walk(m_state.m_strInput, pass) && !m_report.Summary().bStopped) {
        m_pacing.StopRequested(nullptr);  // a Stop seen within a listing
    }

    if (bPreview) {
        m_report.Plan(m_fs, m_outputRoot.IsOpen() ? m_outputRoot : m_above);
    } else {
        // "Done!" means the copies are on the disk, where the run put them: whoever reads it may
        // pull the drive.
        if (m_state.m_nFilesCopied > 0) {
            if (auto ec = m_fs.FlushFileSystem(m_outputRoot)) {
                m_report.FlushFailed(ec);
            }
        }
        m_folders.CheckInPlace(true, nullptr);
        m_report.Done();
    }
    m_pacing.End();
}

bool CSortEngine::OpenOutputRoot(COutput& output, const CFileId& idInput, bool& bOutputInInput) {
    // An output root that cannot be made a folder, or one that cannot take files, would fail
    // every copy: say so once, up front. A link typed as the root is the user's to follow;
    // below it, nothing is followed. A field of separators only means the root.
    const std::string strOpen = FolderToOpen(m_state.m_strOutput, m_report.OutputRoot());
    if (auto ec = output.OpenRoot(m_fs, strOpen, m_outputRoot, m_above)) {
        m_log.Append("Cannot use the output folder " + QuotePath(m_state.m_strOutput) + ": " + ec.message());
        m_outputRoot.Close();
        return false;
    }
    if (!m_outputRoot.IsOpen()) {
        bOutputInInput = false;  // a preview's, still to be made, where nothing of the input is
        return true;
    }
    // Where the output lies inside the input, its files are sources too: "Overwrite" must
    // not replace them. Where that cannot be told, it is taken to lie inside.
    bOutputInInput = true;
    if (m_fs.IsWithin(m_outputRoot, idInput, bOutputInInput)) {
        bOutputInInput = true;
    }
    return true;
}

}  // namespace kelvaro
