#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "datetaken/DateTakenReader.h"
#include "datetaken/ReaderFrame.h"
#include "datetaken/ReaderProcess.h"
#include "platform/FileSystem.h"

namespace kelvaro {

// Reads dates taken in a reader process of its own, never in this process: one process per
// run, started at the first file that needs it and again after one that ended it. This side
// never parses a file and never hands the reader a handle of one; it sends the first bytes
// and then the byte ranges the reader asks for, read from the source it already holds open,
// within a share per file. A file that crashes the reader, takes longer than the time limit
// or asks for more than its share costs only its own date taken; Read says why.
//
// Given the files that follow (ReadWithNext), one request carries the first bytes of up to
// kMaxReadFiles of them: the reader answers each in turn and goes on while the run copies,
// and a later Read takes the answer that is there. The time limit counts while the run waits
// for a file's answer; the share of bytes, the memory and the reasons are each file's own.
// After a time-out, files are sent one at a time until one answers in time again.
class CIsolatedDateTakenReader final : public CDateTakenReader {
public:
    struct CLimits {
        std::chrono::milliseconds timeout{2000};  // the reader's time for one file
        // After this many files in a row ran out of time (a flood of hostile files), a file
        // gets only shortTimeout, until one answers in time again.
        int nTimeoutsBeforeShort = 3;
        std::chrono::milliseconds shortTimeout{200};
        std::chrono::milliseconds startTimeout{20000};  // for a reader to start and say Ready
        std::uint64_t nMaxBytes = 16 * 1024 * 1024;     // bytes of one file a reader may be sent
        std::uint32_t nMaxFetches = 8192;               // requests for more of one file
        // Sent with the request, unasked: a camera's JPEG has its date in its first few
        // kilobytes, and a frame larger than this costs more in copies than one more turn
        // for the rest where a file needs it.
        std::size_t nFirstBytes = 16 * 1024;
    };

    // What went over the pipe, for measurements and tests.
    struct CStats {
        std::int64_t nFiles = 0;     // files handed to a reader
        std::int64_t nBytes = 0;     // bytes of files sent, the first bytes included
        std::int64_t nFetches = 0;   // requests for more bytes
        std::int64_t nStarts = 0;    // reader processes started
        std::int64_t nRequests = 0;  // requests sent, each for one file or several: the reader's turns
    };

    // strProgram: the program to start as a reader (empty: this very program, which must call
    // RunMetadataReader when started with kMetadataReaderArgument).
    explicit CIsolatedDateTakenReader(std::string strProgram = {});
    CIsolatedDateTakenReader(std::string strProgram, CLimits limits);

    bool Read(CFileSystem& fs, const CSourceFile& source, const std::string& strName, CDateTaken& taken) override;
    bool ReadWithNext(CFileSystem& fs, const CSourceFile& source, const std::string& strName,
                      const std::vector<CFileAhead>& next, CDateTaken& taken) override;
    void SetWaitHook(std::function<bool()> onWait) override { m_onWait = std::move(onWait); }
    void EndRun() override;

    const CStats& Stats() const { return m_stats; }
    // The running reader's kSandbox... flags and process id; 0 when none runs.
    std::uint32_t SandboxFlags() const { return m_process.IsRunning() ? m_nSandbox : 0; }
    std::int64_t ReaderProcessId() const { return m_process.ProcessId(); }

private:
    // A file sent to the reader whose answer is not taken yet, as it is known again when the run
    // asks for it.
    struct CInFlight {
        CFileId id;
        std::int64_t nSize = 0;
        CFileTime mtime;
        std::string strName;
        std::uint64_t nSent = 0;  // bytes of it sent, its first bytes
    };
    // A file to send: its kind of name, size and first bytes.
    struct CToSend {
        EMediaName kind = EMediaName::Other;
        std::uint64_t nSize = 0;
        std::string strHead;
    };

    // Whether the file needs the reader at all, with its first bytes read; false where it is
    // answered here (taken says why, where it has a reason: its first bytes cannot be read).
    bool Prepare(CFileSystem& fs, const CSourceFile& source, const std::string& strName, CToSend& file,
                 CDateTaken& taken);
    // Takes the answer for the file at the front of what is in flight, within its time limit.
    bool Answer(CFileSystem& fs, const CSourceFile& source, CDateTaken& taken);
    bool EnsureStarted(std::string& strWhyNot);
    // Serves the reader's requests for one file until its result; false with strWhyNot when it
    // gave none.
    bool Converse(CFileSystem& fs, const CSourceFile& source, std::uint64_t nSize, std::uint64_t nSent,
                  std::chrono::milliseconds timeout, CDateTaken& taken);
    // Ends the reader and says why in taken; timeout: the limit the file had.
    void GiveUp(CReaderProcess::EWait wait, std::chrono::milliseconds timeout, CDateTaken& taken);

    std::string m_strProgram;
    CLimits m_limits;
    CReaderProcess m_process;
    std::uint32_t m_nSandbox = 0;
    std::string m_strStartFailure;  // why no reader could be started in this run
    int m_nTimeoutsInARow = 0;      // files that ran out of time since one answered in time
    std::function<bool()> m_onWait;
    CStats m_stats;
    std::vector<unsigned char> m_buffer;
    std::deque<CInFlight> m_inFlight;  // sent, in the order the reader answers them
    CReaderFrame m_request;            // the last request, its room kept for the next
};

}  // namespace kelvaro
