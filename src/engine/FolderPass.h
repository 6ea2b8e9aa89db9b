#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/CopyAhead.h"
#include "engine/Placer.h"
#include "engine/TreeWalk.h"

namespace kelvaro {

class CDateFolders;
class CDateTakenReader;
class CPacing;
class CRunReport;

// What the workers do ahead of the run with the files of a folder.
enum class EWorkAhead {
    None,     // nothing: every file is done on the run's thread
    Open,     // open the sources (what must be decided first: the date taken, one reader, in order)
    Compare,  // open them and have what "Skip Identical" will compare read into the cache
    Copy,     // open and copy them into temporary files of their date folders
};

// The walk's visitor: each folder's files in walk order, each placed by the placer, with the
// files after it handed to the workers ahead (a window as wide as the descriptors allow), and
// a poll point after every fourth file and after the folder's last one (status line, date
// tally, pump, stop test). It logs what the walk meets: folders it cannot read, loops, folders
// met again.
class CFolderPass final : public CWalkVisitor, private CWorkAhead {
public:
    CFolderPass(CFileSystem& fs, CSortHost& host, CRunReport& report, CPacing& pacing, CDateFolders& folders,
                COutput& output, CDateTakenReader& dateTaken);

    // A run begins: the workers (none: pAhead null), what they do ahead, how many files at
    // most, and whether that follows how long files take (bPaced) or is always so.
    void Start(CCopyAhead* pAhead, EWorkAhead workAhead, std::size_t nWindow, bool bPaced);

    bool OnFolder(const std::string& strPath, const CFolder& folder, const std::vector<CFolderEntry>& entries) override;
    bool OnUnreadable(const std::string& strPath, const std::error_code& ec) override;
    void OnLost(const std::string& strPath, const std::error_code& ec) override;
    void OnLoop(const std::string& strPath) override;
    void OnWalkedBefore(const std::string& strPath, const std::string& strFirstPath) override;
    // Between the entries of a listing: a folder of many thousand entries (or a slow share)
    // takes long to list and classify, so the window answers meanwhile, and a Stop ends the walk.
    bool KeepWalking() override;

private:
    // A folder's files as they are placed: a photo or video with the files of its stem that
    // belong to it (sidecars, another photo or video of it), its main member first; every other
    // file alone.
    struct CGroups {
        std::vector<std::vector<std::size_t>> groups;  // by entry index, main member first
        std::vector<int> firstOf;                      // an entry that starts a group: its group (-1: none)
        std::vector<bool> inGroup;                     // an entry that belongs to a group of several
    };
    CGroups GroupsOf(const std::vector<CFolderEntry>& entries) const;
    // The files a run of photos and videos only leaves out by name alone (a file with no
    // extension is left to its first bytes).
    bool LeftOutByName(const CFolderEntry& entry) const;

    bool HoldsWorkAhead() const override;
    void DropWorkAhead() override;
    std::vector<CCopyAhead::CJob*> OpenedAhead(std::size_t nMax) override;
    // Queues the files after entries[nAt] to the workers, up to the window.
    void QueueAhead(const CFolder& folder, const std::vector<CFolderEntry>& entries, const CGroups& groups,
                    std::size_t nAt);
    // How long a file took, where it was done: whether workers pay for the files that come.
    void FilePace(std::int64_t nMicros);

    CRunReport& m_report;
    CPacing& m_pacing;
    CDateFolders& m_folders;
    CSortHost& m_host;
    CPlacer m_placer;
    CCopyAhead* m_pAhead = nullptr;
    EWorkAhead m_workAhead = EWorkAhead::None;
    // The folder's files handed to the workers, by their place in its listing (none outlives the
    // pass), how far they are queued, and the file at hand.
    std::vector<std::unique_ptr<CCopyAhead::CJob>> m_jobs;
    std::size_t m_nQueued = 0;
    std::size_t m_nAt = 0;
    std::size_t m_nWindow = 0;
    bool m_bAheadSpent = false;  // work ahead gave room or descriptors back: none for the rest of the run
    bool m_bMediaOnly = false;   // photos and videos only: every other file is left out
    bool m_bInClutter = false;   // the folder at hand is (or lies in) what cards and NAS boxes leave
    // Below this a file is quick enough to be done here alone (hysteresis up to twice as much).
    static constexpr double kQuickFileMicros = 60;
    bool m_bAheadOn = true;    // files are queued to the workers
    bool m_bPaced = true;      // whether they are as files take long (the default), or always
    double m_dFileMicros = 0;  // how long a file takes, a moving average
};

}  // namespace kelvaro
