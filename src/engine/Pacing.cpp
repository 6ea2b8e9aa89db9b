#include "engine/Pacing.h"

#include <algorithm>
#include <utility>

#include "engine/RunLog.h"
#include "engine/RunReport.h"
#include "engine/RunState.h"
#include "engine/SortHost.h"

namespace kelvaro {

CPacing::CPacing(CSortHost& host, CRunReport& report) : m_host(host), m_state(host.RunState()), m_report(report) {}

void CPacing::Start(bool bProgress, const std::string& strInput, std::shared_ptr<CFileSystem> pCountFs,
                    std::function<void(std::int64_t nNeed)> onTotals) {
    m_lastPump = std::chrono::steady_clock::now();
    m_onTotals = std::move(onTotals);
    m_bTotalsTold = false;
    m_pAhead = nullptr;
    // The totals come from a count on a second thread, so the first copy need not wait for it.
    m_bProgress = bProgress;
    m_progress = {};
    m_progress.bRunning = true;
    if (m_bProgress) {
        m_counter.Start(strInput, std::move(pCountFs));
        m_estimator.Start(m_lastPump);
        ShowProgress();
    }
}

void CPacing::End() {
    m_pAhead = nullptr;
    if (!m_bProgress) {
        return;
    }
    m_counter.Stop();
    m_progress.bRunning = false;
    m_progress.bStopped = m_report.Summary().bStopped;
    if (m_progress.bStopped) {
        ShowProgress();
        return;
    }
    // A whole run has met every file: its own numbers are the totals, counted or not.
    m_progress.nFilesTotal = m_progress.nFilesDone;
    m_progress.nBytesTotal = m_progress.nBytesDone;
    m_progress.bTotalsFinal = true;
    m_host.ShowProgress(m_progress);
}

bool CPacing::StopSet() const {
    return m_state.m_bStop;
}

bool CPacing::StopRequested(CDateTally* pTally) {
    if (!m_state.m_bStop) {
        return false;
    }
    m_report.Summary().bStopped = true;
    m_report.Line("Stopped!", pTally);
    m_host.Log().ShowLast();
    return true;
}

std::chrono::milliseconds CPacing::Every() const {
    return std::chrono::milliseconds(std::max(m_state.m_nPumpMillis, 1));
}

bool CPacing::Due() const {
    return std::chrono::steady_clock::now() - m_lastPump >= Every();
}

void CPacing::RawPump() {
    ShowProgress();
    m_host.RawPump();
    m_lastPump = std::chrono::steady_clock::now();
}

void CPacing::AppPump() {
    ShowProgress();
    m_host.AppPump();
    m_lastPump = std::chrono::steady_clock::now();
}

bool CPacing::KeepWalking() {
    // As within a large file: every 50 ms of work, half what a person notices as a frozen window.
    if (Due()) {
        RawPump();
    }
    return !m_state.m_bStop;
}

void CPacing::FileStarts(std::int64_t nListedSize) {
    m_nFileBytes = 0;
    m_nFileSize = nListedSize;
    m_bFilePumped = false;
}

void CPacing::FileDone(bool bRegular, std::int64_t nFiles) {
    // The bytes the files had when opened (else those the listing saw, where it looked), whatever
    // part of them a chunk report already counted.
    m_progress.nFilesDone += nFiles;
    m_progress.nBytesDone += (bRegular ? std::max<std::int64_t>(m_nFileSize, 0) : 0) - m_nFileBytes;
    m_nFileBytes = 0;
}

void CPacing::FileDropped() {
    // Dropped before it was published: not done, and its bytes so far not either.
    m_progress.nBytesDone -= m_nFileBytes;
    m_nFileBytes = 0;
}

bool CPacing::OnCopyProgress(std::int64_t nBytes) {
    m_nFileBytes += nBytes;
    m_progress.nBytesDone += nBytes;
    // A file that takes more than one step may take long: the window answers once its first
    // step is done, then every 50 ms, half the 100 ms a person notices as a frozen window (a
    // step takes 40 ms at most). A Stop or Close seen there ends the file between two steps; it
    // is dropped, never published half copied.
    if ((!m_bFilePumped && m_nFileBytes < m_nFileSize) || Due()) {
        m_bFilePumped = true;
        RawPump();
    }
    return !m_state.m_bStop;
}

bool CPacing::OnReaderWait() {
    // A file the date-taken reader takes long over (up to its time limit): the window keeps a
    // poll point every 50 ms meanwhile, so Stop and Close need not wait for the reader.
    if (Due()) {
        RawPump();
    }
    return m_state.m_bStop;
}

bool CPacing::WaitFor(CCopyAhead& ahead, CCopyAhead::CJob& job) {
    for (;;) {
        const auto sinceLast = std::chrono::steady_clock::now() - m_lastPump;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(Every() - sinceLast);
        if (ahead.Wait(job, std::max(wait, std::chrono::milliseconds(0)))) {
            return true;
        }
        // 50 ms without a pump: the window answers, and a Stop or Close ends the wait (the
        // copies not yet taken are dropped).
        RawPump();
        if (m_state.m_bStop) {
            return false;
        }
    }
}

void CPacing::ShowProgress() {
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
        if (!m_bTotalsTold && m_onTotals) {
            m_bTotalsTold = true;
            m_onTotals(m_progress.nBytesTotal - m_progress.nBytesDone);
        }
    }
    // With the bytes the workers copied of files the run has not reached yet.
    CRunProgress progress = m_progress;
    if (m_pAhead != nullptr) {
        progress.nBytesDone += m_pAhead->BytesAhead();
        if (progress.bTotalsFinal) {
            progress.nBytesTotal = std::max(progress.nBytesTotal, progress.nBytesDone);
        }
    }
    m_estimator.Update(std::chrono::steady_clock::now(), progress);
    m_host.ShowProgress(progress);
}

}  // namespace kelvaro
