#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "platform/FileSystem.h"

namespace kelvaro {

class CCopyAhead;
class CDateTally;
class CRunReport;

// A date folder below the output root, as this run knows it; in a layout of several levels
// (2023/01/06) each folder above it is one too, which copies never go to.
struct CDateFolder {
    std::string strKey;     // its path below the output root, as LayoutPath makes it
    std::string strName;    // its name in the folder above
    std::string strParent;  // the key of the folder above; empty: the output root
    // Open (the workers' copies into it hold it too), or none to keep the number of open handles
    // bounded: then opened again by name when next needed.
    std::shared_ptr<CFolder> pFolder;
    CFileId id;
    bool bCreated = false;    // this run made it (a preview: would make it)
    bool bInInput = false;    // it lies inside the input tree: its files may be sources
    std::error_code ec;       // it cannot be used (a link, not a folder, not creatable)
    std::string strFailedAt;  // with ec: the key of the folder that is the reason (this or one above)
    CFileTime changed;        // its change time as last read, as the folder above others
    int nCopies = 0;          // copies this run published in it
    int nUnchecked = 0;       // of those, the ones since it was last found in its place
    // A preview: it does not exist yet, and is never opened; or why the run could not write there.
    bool bPlanned = false;
    std::error_code ecNoWrite;
    // "Skip Identical": the names that stand in it, by CFileSystem::NameKey, read once per run
    // and kept up to date with what the run gives a name there.
    bool bListed = false;
    std::set<std::string> listed;
    std::map<std::string, std::set<int>> numbered;  // a name -> the numbers of its numbered names there
    // The last number of a name found taken there in this run (never tried again).
    std::unordered_map<std::string, int> lastNumbers;
    // A folder this run made: the names it gave copies there, as hashes of their NameKey. Only
    // they can stand there, so a name whose hash is not among them is free without a look (two
    // names of one hash cost a look, nothing more).
    std::unordered_set<std::size_t> given;

    bool IsOpen() const { return pFolder && pFolder->IsOpen(); }
    // Whether a copy of this run may stand at the name (always, in a folder it did not make).
    bool MayHold(const std::string& strNameThere) const;
    const CFolder& Folder() const { return *pFolder; }

private:
    friend class CDateFolders;
    std::list<std::string>::iterator lru;
};

// The date folders of a run below its output root: made (a run) or looked for (a preview) as a
// file first needs one, never through a link, and held open for reuse within a budget of
// handles, the least recently used closed first. It owns the handles; the workers share them.
// It also knows, by identity, the folders this run made and the copies it made inside the
// input, and whether each folder that got copies still stands where it stood.
class CDateFolders {
public:
    CDateFolders(CFileSystem& fs, CRunReport& report);

    // A run begins with its output root open (or, for a preview of one still to be made, none,
    // pAbove the folder it would be made in).
    void Start(const CFolder* pRoot, const CFolder* pAbove, const CFileId& idInput, bool bOutputInInput,
               std::size_t nOpenBudget, CCopyAhead* pAhead);
    // The run is over: every handle closed.
    void End();

    // The date folder of strKey for a run: made where missing with every folder above it,
    // each opened without following a link; stale temporary files of killed runs removed the
    // first time. An error fails the file; strFailedAt is then the key of the folder that is
    // the reason.
    std::error_code Make(const std::string& strKey, CDateFolder*& pDateFolder, std::string& strFailedAt);
    // The same for a preview: looked at only. One that does not exist is planned (bPlanned),
    // and so is every folder below one that is: the run would make them, empty, and nothing of
    // them is opened.
    std::error_code Plan(const std::string& strKey, CDateFolder*& pDateFolder, std::string& strFailedAt);
    // Forgets a date folder: the next file of that date opens its name again.
    void Forget(const std::string& strKey);
    // Forgets a folder and every folder below it.
    void ForgetBelow(const std::string& strKey);
    // Closes every handle kept for reuse, and keeps fewer from now on: the process has no
    // descriptor left.
    void Shed();

    // Whether the folder of identity id is a date folder this run made.
    bool IsMadeByRun(const CFileId& id) const { return m_created.count(id) != 0; }
    // The folder the run's names are looked for where a date folder is planned.
    const CFolder* Above() const { return m_pRoot != nullptr && m_pRoot->IsOpen() ? m_pRoot : m_pAbove; }

    // "Skip Identical": the names standing in the folder (its listing, read once), and one more.
    void ReadListing(CDateFolder& dateFolder);
    static void List(CDateFolder& dateFolder, const std::string& strName);

    // A copy got its name there: counted, and known by identity where it lies inside the input.
    void Published(CDateFolder& dateFolder, const std::string& strName);
    // Whether a file of that identity is a copy this run made inside the input.
    bool IsPublished(const CFileId& id) const { return m_published.count(id) != 0; }

    // Whether the date folders that got copies still stand where they stood, by identity from
    // the output root: at a poll point those with copies since their last look, when the root
    // changed or a second passed (more where looks take long); with bFinal every one that got a
    // copy. All the copies in one
    // taken away are not in the output: told, and its name is opened again for the next file.
    void CheckInPlace(bool bFinal, CDateTally* pTally);
    // strGone: the key of the highest folder that does not (this one or one above it).
    bool StandsInPlace(const CDateFolder& dateFolder, std::string& strGone);

private:
    // One level of a key: made (bMake) or looked for, in the level above, which it holds open
    // while it works in it; bLast for the date folder itself.
    std::error_code Level(const std::string& strKey, bool bMake, bool bLast, CDateFolder*& pLevel,
                          std::string& strFailedAt);
    // The folder above a level, open: the output root, or the level above (made or looked for
    // as that level is). pHold keeps it open.
    std::error_code Above(const CDateFolder& level, bool bMake, const CFolder*& pAbove, std::shared_ptr<CFolder>& pHold,
                          CDateFolder*& pAboveLevel, std::string& strFailedAt);
    // Opens the folder of a level in the folder above (a new entry where bNew) and keeps it
    // open; bLookOnly: for a preview, which removes nothing and asks whether the run could write
    // there.
    std::error_code Open(CDateFolder& dateFolder, const CFolder& above, bool bNew, bool bLookOnly, bool bLast);
    void Touch(CDateFolder& dateFolder);
    // Whether the output root, or a folder above a date folder with copies not yet looked at,
    // changed since its time was last read.
    bool AboveChanged();

    CFileSystem& m_fs;
    CRunReport& m_report;
    const CFolder* m_pRoot = nullptr;
    const CFolder* m_pAbove = nullptr;
    CFileId m_idInput;
    bool m_bOutputInInput = false;
    std::size_t m_nOpenBudget = 0;  // how many may stay open at once
    CCopyAhead* m_pAhead = nullptr;
    std::unordered_map<std::string, CDateFolder> m_folders;  // by date key, for this run
    std::list<std::string> m_open;                           // keys of the open ones, most recent first
    std::set<CFileId> m_created;                             // the date folders this run made
    std::set<CFileId> m_published;                           // copies this run made in date folders inside the input
    std::vector<std::string> m_unchecked;                    // keys of folders with copies since their last look
    CFileTime m_rootChanged;                                 // the output root's change time, as last read
    std::chrono::steady_clock::time_point m_nextCheck;       // when they are looked at unprompted next
    std::chrono::steady_clock::time_point m_nextAboveLook;   // when a layout's upper folders are looked at next
};

}  // namespace kelvaro
