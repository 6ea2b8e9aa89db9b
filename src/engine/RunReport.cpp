/*
 * Turns the outcomes of a run or a preview into log lines, summary counts and calls to the host.
 * Start clears the summary and SetRoots gives the input root that source paths are shortened by,
 * so both come before the outcomes are told. Failures collect both in the log and in the summary,
 * and CopyFailed also decides whether the run must end. At the end, Done writes the closing counts
 * of a run, while Plan writes those of a preview from the same summary.
 */
#include "engine/RunReport.h"

#include <cstdio>
#include <iterator>

#include "engine/DateTally.h"
#include "engine/PathText.h"
#include "engine/RunLog.h"
#include "engine/RunState.h"
#include "engine/TargetNames.h"
#include "platform/FileSystem.h"

namespace kelvaro {
namespace {

std::string Format(const char* pszFormat, int n) {
    // pszFormat must hold exactly one %d. A longer text would be cut to the buffer, but the count
    // lines used here fit with any int.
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

// strPath below strRoot, without the separator between them.
std::string Below(const std::string& strRoot, const std::string& strPath) {
    // A path that does not begin with the root is returned whole.
    if (strPath.compare(0, strRoot.size(), strRoot) != 0) {
        return strPath;
    }
    std::size_t nAt = strRoot.size();
    // Works for a root with or without a trailing separator: "/in" and "/in/" both turn
    // "/in/a.jpg" into "a.jpg".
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
    // The limit is 999.95 because %.1f would round from there to 1000.0: 999,949 bytes give "999.9
    // KB", while 999,950 give "1.0 MB". The test on nUnit keeps the index inside the table, so
    // larger sizes stay in PB.
    while (dValue >= 999.95 && nUnit + 1 < std::size(s_units)) {
        dValue /= 1000;
        ++nUnit;
    }
    std::snprintf(szText, sizeof szText, "%.1f %s", dValue, s_units[nUnit]);
    return szText;
}

CRunReport::CRunReport(CSortHost& host) : m_host(host), m_state(host.RunState()), m_log(host.Log()) {}

void CRunReport::Start(bool bPreview) {
    m_summary = {};
    m_summary.bPreview = bPreview;
}

void CRunReport::SetRoots(const std::string& strInputRoot, const std::string& strOutputRoot) {
    m_strInputRoot = strInputRoot;
    m_strOutputRoot = strOutputRoot;
}

void CRunReport::Line(const std::string& strText, CDateTally* pTally) {
    // With a tally, the tally places the line in the log; without one it goes to the end.
    if (pTally != nullptr) {
        pTally->AppendTo(m_log, strText);
    } else {
        m_log.Append(strText);
    }
}

void CRunReport::Failure(const std::string& strText, CDateTally* pTally) {
    // Stands for exactly one failed file. CopiesGone, which covers several files with one text,
    // and FlushFailed, which covers none, fill the summary themselves, so nFailed and the number
    // of failure texts can differ.
    ++m_summary.nFailed;
    m_summary.failures.push_back(strText);
    Line(strText, pTally);
}

bool CRunReport::CopyFailed(const std::string& strSource, const std::string& strTarget, const std::error_code& ec,
                            CDateTally* pTally) {
    Failure("Cannot copy " + QuotePath(strSource) + " to " + QuotePath(strTarget) + ": " + ec.message(), pTally);
    // The result tells the caller whether to go on: false means this file failed alone, true that
    // the output can take no more and the run ends.
    if (!IsOutputFatal(ec)) {
        return false;
    }
    m_summary.bOutputFull = true;
    m_summary.bStopped = true;
    Line("Run ended: the output folder can take no more files (" + ec.message() + ")", pTally);
    return true;
}

bool CRunReport::NameFailed(const std::string& strSource, const std::string& strTarget, const std::string& strName,
                            const std::error_code& ec, CDateTally* pTally) {
    // Here no usable name was found, which says nothing about the state of the output, so the run
    // goes on without asking IsOutputFatal. An existing file with a name given is a different case
    // and is told as a failed copy below.
    if (ec == std::errc::filename_too_long || (ec == std::errc::file_exists && strName.empty())) {
        Failure("Cannot copy " + QuotePath(strSource) + ": " + QuotePath(strTarget) +
                    " is taken and no numbered name fits within the name length limit",
                pTally);
        return false;
    }
    // The message names the path that was really tried: for the target "2024/a.jpg" and the name
    // "b.jpg" it shows "2024/b.jpg".
    const std::string strDateFolder = strTarget.substr(0, FileNameStart(strTarget));
    return CopyFailed(strSource, strDateFolder + strName, ec, pTally);
}

void CRunReport::CopiesGone(const std::string& strDateFolder, int nCopies, CDateTally* pTally) {
    // These copies were counted as made, so they are taken back here before they count as failed;
    // otherwise Done would report them twice.
    m_state.m_nFilesCopied -= nCopies;
    char szCount[96];
    // Only the count goes through the fixed buffer; the folder's path is joined outside it, so a
    // long path is not cut.
    std::snprintf(szCount, sizeof szCount, " was moved away during the run: %d copies are not in the output", nCopies);
    m_summary.nFailed += nCopies;
    m_summary.failures.push_back("The date folder " + QuotePath(strDateFolder) + szCount);
    Line(m_summary.failures.back(), pTally);
}

void CRunReport::Dated(const std::string& strKey, std::int64_t nBytes) {
    ++m_summary.nFiles;
    m_summary.nBytes += nBytes;
    // Only a preview names its date folders: a run's date lines do, and a lookup a file costs.
    if (m_summary.bPreview) {
        m_summary.dates.insert(strKey);
    }
}

void CRunReport::Placed(const std::string& strSource, const std::string& strKey, const std::string& strName,
                        EPlacement kind, EDateSource dateSource, std::int64_t nBytes) {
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
        case EPlacement::Identical:
            ++m_summary.nIdentical;
            break;
        case EPlacement::InPlace:
            ++m_summary.nInPlace;
            break;
        case EPlacement::LeftOut:
            ++m_summary.nLeftOut;
            break;
    }
    // Added whatever the kind, so the caller must pass the bytes that placement needs, not simply
    // the size of the file.
    m_summary.nBytesToCopy += nBytes;
    m_host.OnPlaced({Below(m_strInputRoot, strSource), JoinPath(strKey, strName), kind, dateSource});
}

void CRunReport::LeftOut(const std::string& strSource) {
    ++m_summary.nLeftOut;
    // Nothing was placed, so the host gets an empty target path.
    m_host.OnPlaced({Below(m_strInputRoot, strSource), std::string(), EPlacement::LeftOut});
}

void CRunReport::FlushFailed(const std::error_code& ec) {
    // No file failed by itself, so nFailed stays as it is, and the line goes to the end of the log
    // rather than to a date.
    m_summary.bNotFlushed = true;
    m_summary.failures.push_back("Cannot flush the output folder: " + ec.message());
    m_log.Append(m_summary.failures.back());
}

void CRunReport::Done() {
    m_log.Append("Done!");
    // Written even when it is 0, unlike the counts below. It comes from the run state, where
    // CopiesGone has already subtracted the lost copies.
    m_log.Append(Format("Files copied: %d", m_state.m_nFilesCopied));
    AppendCount(m_log, "Files failed: %d", m_summary.nFailed);
    AppendCount(m_log, "Files skipped (not regular files): %d", m_summary.nSkipped);
    AppendCount(m_log, "Files already in place: %d", m_summary.nInPlace);
    AppendCount(m_log, "Files already there (identical): %d", m_summary.nIdentical);
    AppendCount(m_log, "Files dated by file name: %d", m_summary.nDatedByName);
    AppendCount(m_log, "Files dated by last write (no date taken): %d", m_summary.nNoDateTaken);
    AppendCount(m_log, "Companion files kept with their photo: %d", m_summary.nCompanions);
    AppendCount(m_log, "Left out (not photos or videos): %d", m_summary.nLeftOut);
    m_log.ShowLast();
}

void CRunReport::Plan(CFileSystem& fs, const CFolder& where) {
    // Also guards the first and last date below, which cannot be read from an empty set. The other
    // branch relies on Dated having been called in a preview, since only then does it collect
    // dates.
    if (m_summary.nFiles == 0) {
        m_log.Append("Preview: 0 files");
    } else {
        char szText[256];
        std::snprintf(szText, sizeof szText, "Preview: %d files, %s in %d date folders, %s to %s", m_summary.nFiles,
                      SizeText(m_summary.nBytes).c_str(), static_cast<int>(m_summary.dates.size()),
                      m_summary.dates.begin()->c_str(), m_summary.dates.rbegin()->c_str());
        m_log.Append(szText);
    }
    // The three counts share one line, so it appears when at least one is above 0 and may show
    // zeros for the others.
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
    AppendCount(m_log, "Files dated by file name: %d", m_summary.nDatedByName);
    AppendCount(m_log, "Files dated by last write (no date taken): %d", m_summary.nNoDateTaken);
    AppendCount(m_log, "Companion files kept with their photo: %d", m_summary.nCompanions);
    AppendCount(m_log, "Left out (not photos or videos): %d", m_summary.nLeftOut);
    // The output folder, or the folder it would be made in: where the copies would land.
    std::int64_t nFree = 0;
    // FreeSpace returns an error code, so the block runs only when the call succeeded; on failure
    // the space lines are left out and the summary's nFree is not set.
    if (where.IsOpen() && !fs.FreeSpace(where, nFree)) {
        m_summary.nFree = nFree;
        m_log.Append("Output folder: " + SizeText(nFree) + " free, the copies need " +
                     SizeText(m_summary.nBytesToCopy));
        // With 1,000,000 bytes free and 1,500,000 needed, the line says 500.0 KB more. A need
        // equal to the free space counts as fitting.
        if (m_summary.nBytesToCopy > nFree) {
            m_log.Append("Not enough space: the copies need " + SizeText(m_summary.nBytesToCopy - nFree) +
                         " more than is free");
        }
    }
    m_log.ShowLast();
}

void CRunReport::CheckSpace(CFileSystem& fs, const CFolder& root, std::int64_t nNeed) {
    // Once the count is known: a run that cannot fit says so at once, and goes on (the copies
    // that do not fit fail one by one, and a full output ends the run as ever).
    std::int64_t nFree = 0;
    // The order matters: nFree is filled by the second test and compared in the third. If the
    // space cannot be read, nothing is logged.
    if (root.IsOpen() && !fs.FreeSpace(root, nFree) && nNeed > nFree) {
        m_log.Append("Not enough space in the output folder: " + SizeText(nFree) + " free, the copies need up to " +
                     SizeText(nNeed));
    }
}

}  // namespace kelvaro
