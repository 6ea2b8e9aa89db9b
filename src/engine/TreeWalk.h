#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"

namespace kelvaro {

// What a walk tells the one it walks for, on the walking thread.
class CWalkVisitor {
public:
    virtual ~CWalkVisitor() = default;

    // A folder entered, the first time the walk meets it: open, reached by strPath, with its
    // whole listing, classified (its subfolders are the walk's to enter). false ends the walk.
    virtual bool OnFolder(const std::string& strPath, const CFolder& folder,
                          const std::vector<CFolderEntry>& entries) = 0;
    // A folder that cannot be opened or listed: nothing in it is walked. false ends the walk.
    virtual bool OnUnreadable(const std::string& /*strPath*/, const std::error_code& /*ec*/) { return true; }
    // What lies below a folder already entered is lost: the listing of its subfolders failed,
    // or it was moved away while walked and cannot be found again (EFsError::Moved).
    virtual void OnLost(const std::string& /*strPath*/, const std::error_code& /*ec*/) {}
    // A folder reached through a link that leads back into a folder on the way down to it: not
    // entered again.
    virtual void OnLoop(const std::string& /*strPath*/) {}
    // A folder walked before by another way (strFirstPath), met again through a link: not
    // entered again, and told once per folder.
    virtual void OnWalkedBefore(const std::string& /*strPath*/, const std::string& /*strFirstPath*/) {}
    // Asked before each folder and between the entries of every listing, so a walk can end
    // within one large folder: false cancels the walk there.
    virtual bool KeepWalking() { return true; }
};

// The walk of a tree that the sort run and the count of its files share, so they meet the same
// folders by the same rules. Depth-first with a stack of its own, so a tree of any depth fits,
// each folder's listing before its subfolders. Folders are reached through open handles, and
// only the root, the folder being visited and the parents of folders reached through links
// stay open; a folder reached without a link is left back through "..", and one that was moved
// away meanwhile is found again by names from the nearest open folder, each step checked by
// identity. Folder links are followed, but each folder is entered once, by its identity: a
// loop is cut and a second way to a folder adds nothing.
class CTreeWalk {
public:
    // Where a folder's subfolders come from: the listing its visitor saw, or a listing of their
    // own taken after the visitor's turn, which also meets folders made meanwhile (by the run
    // itself, when the output lies inside the input).
    enum class ESubfolders { FromListing, ListedAgain };

    // files: how each folder's listing for the visitor looks at its entries (EListing::ToOpen
    // for a visitor that opens every file it uses).
    CTreeWalk(CFileSystem& fs, ESubfolders subfolders, EListing files = EListing::Classify)
        : m_fs(fs), m_subfolders(subfolders), m_files(files) {}

    // Walks the tree below strRoot (following a link typed as the root). True when the walk
    // came to its end, false when the visitor ended or cancelled it.
    bool Walk(const std::string& strRoot, CWalkVisitor& visitor);

private:
    // A folder on the current way down.
    struct CFrame {
        std::string strPath;  // the path it was reached by
        std::string strName;  // its name in its parent
        CFolder folder;       // closed while a subfolder reached without a link is walked
        CFileId id;
        std::vector<CFolderEntry> subfolders;
        std::size_t nNext = 0;
        bool bEntered = false;    // on the way down: its listing went to the visitor
        bool bAbandoned = false;  // skipped, or moved away while walked: nothing more in it
    };

    // A folder this walk has entered: how to name the way it was reached.
    struct CWalked {
        CFileId idParent;     // the folder it was reached from; not known for the root
        std::string strName;  // its name there (the root: its path)
    };

    enum class EEnter { Entered, Skipped, Ended };

    EEnter Enter(CFrame& frame, const CFrame* pParent);
    void Leave(std::vector<CFrame>& stack);
    void ReopenByNames(std::vector<CFrame>& stack);
    std::string WalkedPath(const CFileId& id) const;
    // The listing of a folder, asking the visitor between entries.
    std::error_code List(const CFolder& folder, EListing listing, std::vector<CFolderEntry>& entries);

    CFileSystem& m_fs;
    ESubfolders m_subfolders;
    EListing m_files;
    CWalkVisitor* m_pVisitor = nullptr;
    FKeepListing m_keepListing;
    bool m_bCancelled = false;
    std::set<CFileId> m_onDescent;        // folders on the current way down
    std::map<CFileId, CWalked> m_walked;  // every folder this walk entered
    std::set<CFileId> m_reported;         // folders met again by another way and told so
    std::vector<CFolderEntry> m_entries;  // the listing being visited
};

}  // namespace kelvaro
