#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "engine/CopyAhead.h"
#include "engine/TargetPolicy.h"
#include "platform/FileSystem.h"

namespace kelvaro {

class CDateFolders;
struct CDateFolder;

// The files at hand, placed together: a file alone, or a photo or video with the files that
// belong to it (its group), its main member first: the one that dates them.
struct CGroupAtHand {
    const std::string& strFolder;  // the path of their folder, as the walk built it
    const CFolder& folder;         // that folder, open
    std::vector<const CFolderEntry*> members;
    std::vector<std::string> sources;  // their paths, member by member
};

// Where a run's placements go: the output that writes (a run) and the one that plans (a
// preview) are the two kinds, so the placement of a file is the same code for both and "the
// preview shows what the run will do" holds by construction. A run of either kind makes these
// calls for each group of files, in this order: OpenRoot once; then DateFolder, Begin, the
// policy's looks through the view, Prepare for each member to be copied, Claim for each of them
// (again after a taken one) and Claimed, and Drop for what no name took.
class COutput {
public:
    virtual ~COutput() = default;

    // The output root strOpen: opened (a run makes it where it is missing) and found able to
    // take files, or why not. A preview of one still to be made leaves root closed and opens
    // above, the folder it would be made in.
    virtual std::error_code OpenRoot(CFileSystem& fs, const std::string& strOpen, CFolder& root, CFolder& above) = 0;
    // The date folder of strKey (its path below the root, in the run's layout): made (a run) or
    // looked for (a preview); strFailedAt names the folder that is the reason of an error.
    virtual std::error_code DateFolder(CDateFolders& folders, const std::string& strKey, CDateFolder*& pDateFolder,
                                       std::string& strFailedAt) = 0;
    // A group goes to dateFolder, its member i from sources[i] (null: a member that failed);
    // bInOwnDateFolder: their folder is a date folder this run made. The view its targets are
    // decided over.
    virtual CTargetView& Begin(const CGroupAtHand& group, const std::vector<CSourceFile*>& sources,
                               CDateFolder& dateFolder, bool bInOwnDateFolder) = 0;
    // Makes ready what member i's target needs (a run: the copy, written in the date folder, or
    // the one a worker made there: pMember of pJob; bRedo when the worker's copy cannot be taken
    // and the group is to be done again from the start). An error fails the member.
    virtual std::error_code Prepare(std::size_t i, CCopyAhead::CJob* pJob, CCopyAhead::CMember* pMember,
                                    bool& bRedo) = 0;
    // Gives what Prepare made for member i the target's name: EEXIST where the name is taken
    // (never replaced), except for EPlacement::Over, which replaces what stands there.
    virtual std::error_code Claim(std::size_t i, const CTarget& target) = 0;
    // Member i's target got its name: counted, kept for what follows.
    virtual void Claimed(std::size_t i, const CTarget& target) = 0;
    // What Prepare made and no name took.
    virtual void Drop() = 0;
    // What member i's copy could not take along from its source (a run; nothing in a preview).
    virtual const CCopyNotes& Notes(std::size_t i) const = 0;
};

// What both outputs answer alike of a date folder: the names its listing and this run's names
// put there, and the numbers found taken in this run. Each output adds what stands at a name.
class CFolderView : public CTargetView {
public:
    explicit CFolderView(CDateFolders& folders) : m_folders(folders) {}

    bool IsListed(const std::string& strName) override;
    const std::set<int>& ListedNumbers(const std::string& strName) override;
    void List(const std::string& strName) override;
    int& LastNumber(const std::string& strName) override;

protected:
    // What stands at strName in the date folder at hand, on the disk: the source itself, with
    // bCompare its very bytes, else a file "Overwrite" may replace or an original of the input.
    std::error_code LookOnDisk(CFileSystem& fs, CSourceFile& source, const std::string& strName, bool bCompare,
                               EStands& stands);

    std::vector<CSourceFile*> m_sources;  // the group's, member by member

    CDateFolders& m_folders;
    CDateFolder* m_pDateFolder = nullptr;  // the date folder of the file at hand
};

}  // namespace kelvaro
