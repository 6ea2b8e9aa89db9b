#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace kelvaro {

class CSortHost;
class CRunLog;
struct CRunState;

// How the last run ended, beyond what its log says.
struct CRunSummary {
    bool bStarted = false;     // the input root existed and the output root was usable
    bool bStopped = false;     // ended early: Stop, or an output that can take no more
    bool bOutputFull = false;  // ended early because the output is full, read-only or over quota
    int nFailed = 0;           // files (and folders) that could not be copied or read
    int nSkipped = 0;          // special files (FIFOs, sockets, devices), never opened for reading
    int nInPlace = 0;          // files that already are their own target
};

// The sort run. OnProcess is the run frame behind the Process button; SortFolder is the
// folder pass, which copies a folder's files into date folders under the output root and
// then calls itself for each subfolder. Sources are only read. A copy is written under a
// temporary name and published only when complete, never over a different file unless
// "Overwrite" was chosen. Every failure is logged once, and the run goes on.
class CSortEngine {
public:
    CSortEngine(CSortHost& host, CFileSystem& fs);

    void OnProcess();
    void SortFolder(std::string strInput, std::string strOutput);

    const CRunSummary& Summary() const { return m_summary; }

private:
    // The per-date counts of one folder pass, in first-seen order.
    struct CTally {
        std::vector<std::string> keys;
        std::vector<std::uint32_t> counts;
        std::vector<std::uint32_t> written;  // the count this pass last wrote to the log (0: none)
        std::vector<std::size_t> dirty;      // entries whose count changed since written
        std::vector<int> lines;              // the log line this pass last wrote for each entry (-1: none)
        std::unordered_map<std::string, std::size_t> index;
        std::uint64_t nLogRevision = ~std::uint64_t{0};  // the log as this pass last left it
        void Add(const std::string& strKey);
    };

    enum class EOutcome { Done, Fatal };
    enum class ETarget { Free, Taken, Source };

    EOutcome CopyFile(const std::string& strFolder, const CFolderEntry& entry, const std::string& strOutput,
                      bool bInOwnDateFolder, CTally& tally);
    std::error_code EnsureDateFolder(const std::string& strDateFolder, bool& bCreated);
    std::error_code LookAtTarget(const std::string& strTarget, const CSourceFile& source, ETarget& target);
    std::error_code WriteInto(CSourceFile& source, const std::string& strDateFolder, CTempFile& temp);
    std::error_code PublishNumbered(CTempFile& temp, const std::string& strTarget, std::string& strPublished);
    void UpdateTally(CTally& tally);
    bool StopRequested(CTally* pTally);
    void RawPump();
    void AppPump();
    void OnCopyProgress();
    void LogLine(const std::string& strText, CTally* pTally);
    void LogFailure(const std::string& strText, CTally* pTally);

    CSortHost& m_host;
    CFileSystem& m_fs;
    CRunState& m_state;
    CRunLog& m_log;
    CRunSummary m_summary;
    std::vector<CFileId> m_descent;                       // folders on the current descent path
    std::unordered_map<std::string, bool> m_dateFolders;  // date folders known to exist this run: made by it?
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_createdFolders;  // identities of the date folders it made
    std::unordered_map<std::string, int> m_lastNumber;                   // target -> last number found taken this run
    std::chrono::steady_clock::time_point m_lastPump;                    // when the window last handled its events
};

}  // namespace kelvaro
