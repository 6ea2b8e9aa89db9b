#include "datetaken/IsolatedDateTakenReader.h"

#include <algorithm>
#include <utility>

#include "datetaken/MediaFormat.h"
#include "datetaken/ReaderFrame.h"
#include "datetaken/TakenOutcome.h"
#include "platform/FileSystem.h"

namespace kelvaro {
namespace {

using Clock = CReaderProcess::Clock;
using EWait = CReaderProcess::EWait;

// Up to nLength bytes of the source at nOffset, fewer only at its end: through the file system
// it was opened with, so its faults are the run's (and the tests' injected ones reach here).
std::error_code ReadFully(CFileSystem& fs, const CSourceFile& source, std::uint64_t nOffset, std::size_t nLength,
                          unsigned char* pOut, std::size_t& nRead) {
    nRead = 0;
    while (nRead < nLength) {
        std::size_t nGot = 0;
        if (auto ec = fs.ReadAt(source, reinterpret_cast<char*>(pOut + nRead), nLength - nRead,
                                static_cast<std::int64_t>(nOffset + nRead), nGot)) {
            return ec;
        }
        if (nGot == 0) {
            break;  // the end came early: it was cut short since it was opened
        }
        nRead += nGot;
    }
    return {};
}

std::string Seconds(std::chrono::milliseconds time) {
    const long long n = time.count();
    return n % 1000 == 0 ? std::to_string(n / 1000) + " s" : std::to_string(n) + " ms";
}

}  // namespace

CIsolatedDateTakenReader::CIsolatedDateTakenReader(std::string strProgram)
    : CIsolatedDateTakenReader(std::move(strProgram), CLimits{}) {}

CIsolatedDateTakenReader::CIsolatedDateTakenReader(std::string strProgram, CLimits limits)
    : m_strProgram(std::move(strProgram)), m_limits(limits) {}

void CIsolatedDateTakenReader::EndRun() {
    m_process.End();
    m_inFlight.clear();
    m_strStartFailure.clear();
    m_nTimeoutsInARow = 0;
}

bool CIsolatedDateTakenReader::EnsureStarted(std::string& strWhyNot) {
    if (m_process.IsRunning()) {
        return true;
    }
    // A reader that cannot start now will not start for the next file either: one try a run.
    if (m_strStartFailure.empty()) {
        ++m_stats.nStarts;
        std::string strWhy;
        if (const std::error_code ec = m_process.Start(m_strProgram)) {
            strWhy = ec.message();
        } else {
            CReaderFrame ready;
            const EWait wait = m_process.Receive(ready, Clock::now() + m_limits.startTimeout, m_onWait);
            std::uint32_t nVersion = 0;
            if (wait == EWait::Done && ready.Type() == EReaderMessage::Ready && ready.TakeU32(nVersion) &&
                nVersion == kReaderProtocolVersion && ready.TakeU32(m_nSandbox)) {
                return true;
            }
            const std::string strEnd = m_process.End();
            if (wait == EWait::GaveUp) {
                return false;  // Stop or Close: no reason to give, and the next run tries again
            }
            strWhy = wait == EWait::TimedOut ? "it did not answer within " + Seconds(m_limits.startTimeout)
                     : !strEnd.empty()       ? strEnd
                                             : "it did not answer as a reader";
        }
        m_strStartFailure = "the metadata reader cannot be started: " + strWhy;
    }
    strWhyNot = m_strStartFailure;
    return false;
}

bool CIsolatedDateTakenReader::Read(CFileSystem& fs, const CSourceFile& source, const std::string& strName,
                                    CDateTaken& taken) {
    return ReadWithNext(fs, source, strName, {}, taken);
}

bool CIsolatedDateTakenReader::Prepare(CFileSystem& fs, const CSourceFile& source, const std::string& strName,
                                       CToSend& file, CDateTaken& taken) {
    file.kind = MediaNameOf(strName);
    if (file.kind == EMediaName::Other) {
        return false;
    }
    file.nSize = static_cast<std::uint64_t>(std::max<std::int64_t>(source.m_nSize, 0));
    m_buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.nSize, m_limits.nFirstBytes)));
    std::size_t nHead = 0;
    if (const std::error_code ec = ReadFully(fs, source, 0, m_buffer.size(), m_buffer.data(), nHead)) {
        taken.strWhyNot = ec.message();
        return false;
    }
    file.strHead.assign(reinterpret_cast<const char*>(m_buffer.data()), nHead);
    // A file without an extension is looked into only when its first bytes are a photo's or
    // a video's: most such files are not, and cost no more than this.
    return file.kind != EMediaName::Unnamed || SniffMediaFormat(file.strHead) != EMediaFormat::Unknown;
}

bool CIsolatedDateTakenReader::ReadWithNext(CFileSystem& fs, const CSourceFile& source, const std::string& strName,
                                            const std::vector<CFileAhead>& next, CDateTaken& taken) {
    taken = {};
    const EMediaName kind = MediaNameOf(strName);
    if (kind == EMediaName::Other) {
        return false;
    }
    const auto IsFront = [&] {
        const CInFlight& front = m_inFlight.front();
        return front.id == source.m_id && front.nSize == source.m_nSize && front.mtime == source.m_mtime &&
               front.strName == strName;
    };
    // Sent with an earlier file: its answer is under way, or there already. A file other than the
    // one expected (the files between were dropped, or a Stop came) ends what was sent: it goes
    // again when asked for.
    if (!m_inFlight.empty() && kind != EMediaName::Unnamed && IsFront()) {
        return Answer(fs, source, taken);
    }
    CToSend file;
    if (!Prepare(fs, source, strName, file, taken)) {
        return false;
    }
    if (!m_inFlight.empty()) {
        if (IsFront()) {
            return Answer(fs, source, taken);
        }
        m_process.End();
        m_inFlight.clear();
    }
    if (!EnsureStarted(taken.strWhyNot)) {
        return false;
    }
    // With this file go those that follow it, up to the first whose first bytes cannot be read
    // (its reason is the run's to hear in its turn), while no file ran out of time lately: a
    // flood of files that each take the whole limit goes one file at a time.
    std::vector<CToSend> files;
    files.push_back(std::move(file));
    std::vector<const CFileAhead*> sent{nullptr};
    std::size_t nBytes = files.front().strHead.size();
    for (const CFileAhead& ahead : next) {
        if (m_nTimeoutsInARow > 0 || files.size() == kMaxReadFiles) {
            break;
        }
        CToSend nextFile;
        CDateTaken unused;
        if (!Prepare(fs, *ahead.pSource, *ahead.pName, nextFile, unused)) {
            if (!unused.strWhyNot.empty()) {
                break;
            }
            continue;  // answered here when it is asked for
        }
        if (nextFile.strHead.size() > kMaxReadBytes - nBytes) {
            break;
        }
        nBytes += nextFile.strHead.size();
        files.push_back(std::move(nextFile));
        sent.push_back(&ahead);
    }
    CReaderFrame& request = m_request;
    request.Clear(EReaderMessage::Read);
    request.PutU8(static_cast<std::uint8_t>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        request.PutU8(static_cast<std::uint8_t>(files[i].kind));
        request.PutU64(files[i].nSize);
        request.PutU32(static_cast<std::uint32_t>(files[i].strHead.size()));
        request.PutBytes(files[i].strHead);
        const CSourceFile& sentSource = sent[i] == nullptr ? source : *sent[i]->pSource;
        m_inFlight.push_back({sentSource.m_id, sentSource.m_nSize, sentSource.m_mtime,
                              sent[i] == nullptr ? strName : *sent[i]->pName, files[i].strHead.size()});
        ++m_stats.nFiles;
        m_stats.nBytes += static_cast<std::int64_t>(files[i].strHead.size());
    }
    ++m_stats.nRequests;
    const std::chrono::milliseconds timeout =
        m_nTimeoutsInARow >= m_limits.nTimeoutsBeforeShort ? m_limits.shortTimeout : m_limits.timeout;
    // One file: the reader and this thread take turns on one processor until its answer is in (a
    // turn then costs a context switch, not the wake-up of another processor). Several: the
    // reader goes on with them where the system puts it, while this thread copies.
    struct CHold {
        CReaderProcess& process;
        ~CHold() { process.ReleaseCaller(); }
    } hold{m_process};
    if (files.size() == 1) {
        m_process.HoldCaller();
    } else {
        m_process.FreeReader();
    }
    const EWait wait = m_process.Send(request, Clock::now() + timeout, m_onWait);
    if (wait != EWait::Done) {
        GiveUp(wait, timeout, taken);
        return false;
    }
    return Answer(fs, source, taken);
}

bool CIsolatedDateTakenReader::Answer(CFileSystem& fs, const CSourceFile& source, CDateTaken& taken) {
    const CInFlight file = m_inFlight.front();
    m_inFlight.pop_front();
    // A run of files that each take the whole limit (thousands of hostile files) would cost as
    // many times the limit: after a few, a file that takes long is given up sooner.
    const std::chrono::milliseconds timeout =
        m_nTimeoutsInARow >= m_limits.nTimeoutsBeforeShort ? m_limits.shortTimeout : m_limits.timeout;
    return Converse(fs, source, static_cast<std::uint64_t>(std::max<std::int64_t>(file.nSize, 0)), file.nSent, timeout,
                    taken);
}

bool CIsolatedDateTakenReader::Converse(CFileSystem& fs, const CSourceFile& source, std::uint64_t nSize,
                                        std::uint64_t nSent, std::chrono::milliseconds timeout, CDateTaken& taken) {
    // The reader's own time: reading the source here (a slow disk, a network share) does not
    // count against it.
    auto remaining = std::chrono::duration_cast<Clock::duration>(timeout);
    std::uint32_t nFetches = 0;
    for (;;) {
        CReaderFrame frame;
        const auto start = Clock::now();
        EWait wait = m_process.Receive(frame, start + remaining, m_onWait);
        remaining -= Clock::now() - start;
        if (wait != EWait::Done) {
            GiveUp(wait, timeout, taken);
            return false;
        }
        if (frame.Type() == EReaderMessage::Fetch) {
            std::uint64_t nOffset = 0;
            std::uint32_t nLength = 0;
            if (!frame.TakeU64(nOffset) || !frame.TakeU32(nLength) || !frame.AtEnd() || nLength > kMaxFetchBytes) {
                GiveUp(EWait::Garbage, timeout, taken);
                return false;
            }
            ++m_stats.nFetches;
            const std::size_t nWant =
                nOffset >= nSize ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(nLength, nSize - nOffset));
            // Past its share the reader gets nothing more of this file, and says so in its result.
            CReaderFrame answer(EReaderMessage::Refused);
            if (++nFetches <= m_limits.nMaxFetches && nSent + nWant <= m_limits.nMaxBytes) {
                m_buffer.resize(nWant);
                std::size_t nRead = 0;
                if (!ReadFully(fs, source, nOffset, nWant, m_buffer.data(), nRead)) {
                    answer = CReaderFrame(EReaderMessage::Data);
                    answer.PutBytes(std::string_view(reinterpret_cast<const char*>(m_buffer.data()), nRead));
                    nSent += nRead;
                    m_stats.nBytes += static_cast<std::int64_t>(nRead);
                }
            }
            const auto sendStart = Clock::now();
            wait = m_process.Send(answer, sendStart + remaining, m_onWait);
            remaining -= Clock::now() - sendStart;
            if (wait != EWait::Done) {
                GiveUp(wait, timeout, taken);
                return false;
            }
            continue;
        }
        std::uint8_t nOutcome = 0;
        std::uint8_t nKind = 0;
        std::uint32_t nYear = 0;
        std::uint8_t nMonth = 0;
        std::uint8_t nDay = 0;
        std::uint64_t nSeconds = 0;
        if (frame.Type() != EReaderMessage::Result || !frame.TakeU8(nOutcome) || !frame.TakeU8(nKind) ||
            !frame.TakeU32(nYear) || !frame.TakeU8(nMonth) || !frame.TakeU8(nDay) || !frame.TakeU64(nSeconds) ||
            !frame.AtEnd()) {
            GiveUp(EWait::Garbage, timeout, taken);
            return false;
        }
        m_nTimeoutsInARow = 0;
        const auto outcome = static_cast<ETakenOutcome>(nOutcome);
        if (outcome == ETakenOutcome::Date || outcome == ETakenOutcome::DateOfDamaged) {
            CDateTaken read;
            read.kind = static_cast<CDateTaken::EKind>(nKind);
            read.date = {static_cast<int>(nYear), nMonth, nDay};
            read.nSeconds = static_cast<std::int64_t>(nSeconds);
            if ((read.kind == CDateTaken::EKind::WallClock && IsTakenDate(read.date)) ||
                read.kind == CDateTaken::EKind::Instant) {
                taken = read;
                if (outcome == ETakenOutcome::DateOfDamaged) {
                    taken.strWhyNot = WhyNotText(outcome);
                }
                return true;
            }
            GiveUp(EWait::Garbage, timeout, taken);
            return false;
        }
        if (outcome == ETakenOutcome::NoDate || outcome == ETakenOutcome::NotRead) {
            return false;
        }
        const char* pszWhy = WhyNotText(outcome);
        if (pszWhy == nullptr) {
            GiveUp(EWait::Garbage, timeout, taken);
            return false;
        }
        taken.strWhyNot = pszWhy;
        return false;
    }
}

void CIsolatedDateTakenReader::GiveUp(EWait wait, std::chrono::milliseconds timeout, CDateTaken& taken) {
    // The reader is in the middle of this file, or gone: either way it is ended here, and the
    // next file that needs one starts a new one (the files sent after this one go again).
    const std::string strEnd = m_process.End();
    m_inFlight.clear();
    switch (wait) {
        case EWait::TimedOut:
            ++m_nTimeoutsInARow;
            taken.strWhyNot = "reading its metadata took longer than " + Seconds(timeout);
            break;
        case EWait::Gone:
            taken.strWhyNot = strEnd.empty()                 ? "the metadata reader ended while reading it"
                              : strEnd.rfind("exit", 0) == 0 ? "the metadata reader ended on it (" + strEnd + ")"
                                                             : "the metadata reader crashed on it (" + strEnd + ")";
            break;
        case EWait::Garbage:
            taken.strWhyNot = "the metadata reader gave an answer that makes no sense";
            break;
        case EWait::GaveUp:
        case EWait::Done:
            break;
    }
}

CDateTakenReader& DefaultDateTakenReader() {
    static CIsolatedDateTakenReader reader;
    return reader;
}

}  // namespace kelvaro
