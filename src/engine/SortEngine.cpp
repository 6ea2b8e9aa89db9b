#include "engine/SortEngine.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "engine/PathText.h"
#include "engine/RunLog.h"
#include "engine/RunState.h"
#include "engine/SortHost.h"
#include "engine/TargetNames.h"
#include "platform/LocalTime.h"

namespace kelvaro {
namespace {

std::string Join(const std::string& strFolder, const std::string& strName) {
    std::string strPath;
    strPath.reserve(strFolder.size() + 1 + strName.size());
    strPath += strFolder;
    if (strPath.empty() || strPath.back() != '/') {
        strPath += '/';
    }
    strPath += strName;
    return strPath;
}

std::string Format(const char* pszFormat, int n) {
    char szText[64];
    std::snprintf(szText, sizeof szText, pszFormat, n);
    return szText;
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

// The folder to stat for an output root: "" after trimming means the file-system root when
// the field held only separators, and nothing at all when it was empty.
std::string OutputFolderToCheck(const std::string& strTyped, const std::string& strTrimmed) {
    if (strTrimmed.empty() && !strTyped.empty()) {
        return "/";
    }
    return strTrimmed;
}

}  // namespace

void CSortEngine::CTally::Add(const std::string& strKey) {
    auto [it, bNew] = index.try_emplace(strKey, keys.size());
    if (bNew) {
        keys.push_back(strKey);
        counts.push_back(0);
        written.push_back(0);
        lines.push_back(-1);
    }
    const std::size_t i = it->second;
    if (counts[i] == written[i]) {
        dirty.push_back(i);  // was clean until now
    }
    ++counts[i];
}

CSortEngine::CSortEngine(CSortHost& host, CFileSystem& fs)
    : m_host(host), m_fs(fs), m_state(host.RunState()), m_log(host.Log()) {}

void CSortEngine::OnProcess() {
    RefreshTimeZone();
    m_state.m_bStop = 0;
    m_host.UpdateData(true);
    m_log.Clear();
    m_summary = {};
    m_descent.clear();
    m_dateFolders.clear();
    m_createdFolders.clear();
    m_lastNumber.clear();

    if (!m_fs.Exists(m_state.m_strInput)) {
        m_log.Append("Folder does not exist");
        m_host.UpdateData(false);
        return;
    }
    m_state.m_nFilesCopied = 0;

    // An output root that cannot be made a folder would fail every copy: say so once, up front.
    const std::string strTrimmed = TrimTrailingSeparators(m_state.m_strOutput);
    const std::string strCheck = OutputFolderToCheck(m_state.m_strOutput, strTrimmed);
    bool bFolder = false;
    std::error_code ec = m_fs.IsFolder(strCheck, bFolder);
    if (ec == std::errc::no_such_file_or_directory) {
        ec = m_fs.CreateFolder(strCheck);
        bFolder = !ec;
    }
    if (!ec && !bFolder) {
        ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) {
        m_log.Append("Cannot use the output folder " + QuotePath(m_state.m_strOutput) + ": " + ec.message());
        m_log.ShowLast();
        return;
    }
    m_summary.bStarted = true;

    // One large file can take many seconds: the window may repaint meanwhile.
    m_lastPump = std::chrono::steady_clock::now();
    m_fs.SetProgressHook([this] { OnCopyProgress(); });
    struct CUnhook {
        CFileSystem& fs;
        ~CUnhook() { fs.SetProgressHook(nullptr); }
    } unhook{m_fs};
    SortFolder(m_state.m_strInput, m_state.m_strOutput);

    m_log.Append("Done!");
    m_log.Append(Format("Files copied: %d", m_state.m_nFilesCopied));
    if (m_summary.nFailed > 0) {
        m_log.Append(Format("Files failed: %d", m_summary.nFailed));
    }
    if (m_summary.nSkipped > 0) {
        m_log.Append(Format("Files skipped (not regular files): %d", m_summary.nSkipped));
    }
    if (m_summary.nInPlace > 0) {
        m_log.Append(Format("Files already in place: %d", m_summary.nInPlace));
    }
    m_log.ShowLast();
}

void CSortEngine::SortFolder(std::string strInput, std::string strOutput) {
    strOutput = TrimTrailingSeparators(std::move(strOutput));
    const std::string strOutputCheck = strOutput.empty() ? "/" : strOutput;
    if (!m_fs.Exists(strOutputCheck)) {
        m_fs.CreateFolder(strOutputCheck);  // a failure shows in every copy below it
    }

    CFileId idFolder;
    std::vector<CFolderEntry> entries;
    if (auto ec = m_fs.ListFolder(strInput, idFolder, entries)) {
        LogFailure("Cannot read folder " + QuotePath(strInput) + ": " + ec.message(), nullptr);
        AppPump();
        StopRequested(nullptr);
        return;
    }
    if (std::find(m_descent.begin(), m_descent.end(), idFolder) != m_descent.end()) {
        LogLine("Skipped folder " + QuotePath(strInput) + ": it leads back into a folder above it", nullptr);
        return;
    }
    m_descent.push_back(idFolder);
    struct CPop {
        std::vector<CFileId>& descent;
        ~CPop() { descent.pop_back(); }
    } pop{m_descent};

    // File pass: all files of this folder before any subfolder.
    const bool bInOwnDateFolder = m_createdFolders.count({idFolder.nDev, idFolder.nIno}) != 0;
    CTally tally;
    int nPassCounter = 0;
    for (const CFolderEntry& entry : entries) {
        if (entry.bFolder) {
            continue;
        }
        if (CopyFile(strInput, entry, strOutput, bInOwnDateFolder, tally) == EOutcome::Fatal) {
            m_state.m_bStop = 1;  // the enclosing passes end as after a Stop
            StopRequested(nullptr);
            return;
        }
        ++nPassCounter;
        if (nPassCounter % 4 == 0) {
            m_host.SetStatus(DisplayName(entry.strName));
            UpdateTally(tally);
            RawPump();
            if (StopRequested(&tally)) {
                return;
            }
        }
    }
    entries.clear();

    AppPump();
    if (StopRequested(&tally)) {
        return;
    }

    // Subfolder pass, over a fresh listing: a folder made meanwhile is visited too.
    if (m_fs.ListFolder(strInput, idFolder, entries)) {
        return;  // it was readable a moment ago; what changed was reported by the file pass
    }
    for (const CFolderEntry& entry : entries) {
        if (!entry.bFolder) {
            continue;
        }
        SortFolder(Join(strInput, entry.strName), strOutput);
        if (m_state.m_bStop != 0) {
            return;
        }
    }
}

void CSortEngine::RawPump() {
    m_host.RawPump();
    m_lastPump = std::chrono::steady_clock::now();
}

void CSortEngine::AppPump() {
    m_host.AppPump();
    m_lastPump = std::chrono::steady_clock::now();
}

void CSortEngine::OnCopyProgress() {
    // Half the 100 ms a person notices as a frozen window, so a chunk's time never adds up to it.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastPump >= std::chrono::milliseconds(50)) {
        m_host.PaintPump();
        m_lastPump = now;
    }
}

bool CSortEngine::StopRequested(CTally* pTally) {
    if (m_state.m_bStop == 0) {
        return false;
    }
    m_summary.bStopped = true;
    LogLine("Stopped!", pTally);
    m_log.ShowLast();
    return true;
}

void CSortEngine::LogLine(const std::string& strText, CTally* pTally) {
    // An append moves no tally line: a pass that was in step with the log stays in step.
    const bool bInStep = pTally != nullptr && pTally->nLogRevision == m_log.Revision();
    m_log.Append(strText);
    if (bInStep) {
        pTally->nLogRevision = m_log.Revision();
    }
}

void CSortEngine::LogFailure(const std::string& strText, CTally* pTally) {
    ++m_summary.nFailed;
    LogLine(strText, pTally);
}

void CSortEngine::UpdateTally(CTally& tally) {
    // Lines this pass wrote and whose count has not changed since would be rewritten with the
    // same text at the same place: skip them, unless someone else changed the log meanwhile.
    // While nobody else has, a line this pass wrote is still where it wrote it and still the
    // first that starts with its key (no other line starts with a date key, and this pass only
    // replaces in place or appends): it can be replaced there without a search.
    std::vector<std::size_t> order;
    const bool bInStep = tally.nLogRevision == m_log.Revision();
    if (!bInStep) {
        order.resize(tally.keys.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
    } else {
        order.swap(tally.dirty);
        std::sort(order.begin(), order.end());
    }
    tally.dirty.clear();
    for (const std::size_t i : order) {
        char szCount[32];
        std::snprintf(szCount, sizeof szCount, " (%u)", tally.counts[i]);
        const std::string strLine = tally.keys[i] + szCount;
        if (bInStep && tally.lines[i] >= 0) {
            m_log.Replace(tally.lines[i], strLine);
        } else {
            tally.lines[i] = m_log.ReplaceOrAppend(tally.keys[i], strLine);
        }
        tally.written[i] = tally.counts[i];
    }
    tally.nLogRevision = m_log.Revision();
}

std::error_code CSortEngine::EnsureDateFolder(const std::string& strDateFolder, bool& bCreated) {
    if (const auto it = m_dateFolders.find(strDateFolder); it != m_dateFolders.end()) {
        bCreated = it->second;
        return {};
    }
    std::error_code ec = m_fs.CreateFolder(strDateFolder);
    bCreated = !ec;
    if (bCreated) {
        // Known by identity, so a pass that sorts it as a source (the output lies inside the
        // input) can tell.
        bool bExists = false;
        CFileId id;
        if (!m_fs.Identify(strDateFolder, bExists, id) && bExists) {
            m_createdFolders.insert({id.nDev, id.nIno});
        }
    } else if (ec == std::errc::file_exists) {
        // A run killed before it could publish may have left its temporary file in a date
        // folder that already existed (a file standing there shows as "Not a directory" at
        // the copy).
        m_fs.RemoveStaleTemps(strDateFolder);
        ec.clear();
    }
    if (!ec) {
        m_dateFolders.emplace(strDateFolder, bCreated);
    }
    return ec;
}

std::error_code CSortEngine::WriteInto(CSourceFile& source, const std::string& strDateFolder, CTempFile& temp) {
    std::error_code ec = m_fs.WriteCopy(source, strDateFolder, temp);
    if (ec == std::errc::no_such_file_or_directory) {
        // The date folder went away during the run: make it again, once.
        m_dateFolders.erase(strDateFolder);
        bool bCreated = false;
        if (auto ecFolder = EnsureDateFolder(strDateFolder, bCreated)) {
            return ecFolder;
        }
        ec = m_fs.WriteCopy(source, strDateFolder, temp);
    }
    return ec;
}

std::error_code CSortEngine::LookAtTarget(const std::string& strTarget, const CSourceFile& source, ETarget& target) {
    bool bExists = false;
    CFileId id;
    const std::error_code ec = m_fs.Identify(strTarget, bExists, id);
    target = !bExists ? ETarget::Free : (id == source.m_id ? ETarget::Source : ETarget::Taken);
    return ec;
}

std::error_code CSortEngine::PublishNumbered(CTempFile& temp, const std::string& strTarget, std::string& strPublished) {
    // Numbers already found taken in this run are not tried again.
    int& nLast = m_lastNumber[strTarget];
    for (;;) {
        if (nLast == INT_MAX) {
            return std::make_error_code(std::errc::file_exists);
        }
        const int k = nLast + 1;
        strPublished = NumberedCandidate(strTarget, k);
        const std::error_code ec = m_fs.PublishNew(temp, strPublished);
        if (ec != std::errc::file_exists) {
            if (!ec) {
                nLast = k;
            }
            return ec;
        }
        nLast = k;
    }
}

CSortEngine::EOutcome CSortEngine::CopyFile(const std::string& strFolder, const CFolderEntry& entry,
                                            const std::string& strOutput, bool bInOwnDateFolder, CTally& tally) {
    const std::string strSource = Join(strFolder, entry.strName);
    CSourceFile source;
    if (auto ec = m_fs.OpenSource(strSource, source)) {
        LogFailure("Cannot read " + QuotePath(strSource) + ": " + ec.message(), &tally);
        return EOutcome::Done;
    }
    if (source.m_kind != EFileKind::Regular && source.m_kind != EFileKind::Folder) {
        ++m_summary.nSkipped;
        LogLine("Skipped " + QuotePath(strSource) + ": " + KindText(source.m_kind), &tally);
        return EOutcome::Done;
    }
    if (source.m_kind != EFileKind::Regular || (entry.id.IsKnown() && !(entry.id == source.m_id))) {
        LogFailure("Skipped " + QuotePath(strSource) + ": it was replaced while being copied", &tally);
        return EOutcome::Done;
    }

    const std::string strKey = DateKey(source.m_mtime.nSec);
    const std::string strDateFolder = DateFolderPath(strOutput, strKey);
    tally.Add(strKey);
    const std::string strTarget = TargetPath(strDateFolder, entry.strName);

    // A taken target may be the source itself (copying would destroy it). Look before
    // copying in a date folder this run did not make, and in one it made that is now being
    // sorted as a source (the output lies inside the input). Elsewhere a name can only be
    // taken by this run's own copies: look only when publishing finds it taken, which saves a
    // stat per file in the common case.
    bool bCreated = false;
    std::error_code ec = EnsureDateFolder(strDateFolder, bCreated);
    ETarget target = ETarget::Free;
    if (!ec && (!bCreated || bInOwnDateFolder)) {
        ec = LookAtTarget(strTarget, source, target);
    }
    if (!ec && target == ETarget::Source) {
        ++m_summary.nInPlace;
        return EOutcome::Done;
    }

    CTempFile temp;
    std::string strPublished = strTarget;
    if (!ec) {
        ec = WriteInto(source, strDateFolder, temp);
    }
    if (!ec) {
        ec = target == ETarget::Taken ? std::make_error_code(std::errc::file_exists) : m_fs.PublishNew(temp, strTarget);
        if (ec == std::errc::file_exists && target == ETarget::Free) {
            if (!LookAtTarget(strTarget, source, target) && target == ETarget::Source) {
                ++m_summary.nInPlace;
                return EOutcome::Done;
            }
        }
        if (ec == std::errc::file_exists) {
            if (m_state.m_nCollision == kCollisionOverwrite) {
                ec = m_fs.PublishOver(temp, strTarget);
            } else {
                ec = PublishNumbered(temp, strTarget, strPublished);
                if (ec == std::errc::filename_too_long || ec == std::errc::file_exists) {
                    LogFailure("Cannot copy " + QuotePath(strSource) + ": " + QuotePath(strTarget) +
                                   " is taken and no numbered name fits within the name length limit",
                               &tally);
                    return EOutcome::Done;
                }
            }
        }
    }
    if (ec) {
        LogFailure("Cannot copy " + QuotePath(strSource) + " to " + QuotePath(strPublished) + ": " + ec.message(),
                   &tally);
        if (IsOutputFatal(ec)) {
            m_summary.bOutputFull = true;
            m_summary.bStopped = true;
            LogLine("Run ended: the output folder can take no more files (" + ec.message() + ")", &tally);
            return EOutcome::Fatal;
        }
        return EOutcome::Done;
    }
    ++m_state.m_nFilesCopied;
    return EOutcome::Done;
}

}  // namespace kelvaro
