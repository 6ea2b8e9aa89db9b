#pragma once

#include <map>
#include <string>
#include <utility>

#include "engine/Output.h"

namespace kelvaro {

// The output of a preview: nothing is written. A date folder that does not exist is planned as
// the run would make it, empty; a name is claimed where the run's copy would find it free,
// looking at the disk and at the names this preview gave earlier copies; "Skip Identical"
// compares with the source that would have been copied to such a name, as if it stood there.
class CPlanningOutput final : public COutput, private CFolderView {
public:
    CPlanningOutput(CFileSystem& fs, CDateFolders& folders, std::string strInputRoot);

    std::error_code OpenRoot(CFileSystem& fs, const std::string& strOpen, CFolder& root, CFolder& above) override;
    std::error_code DateFolder(CDateFolders& folders, const std::string& strKey, CDateFolder*& pDateFolder,
                               std::string& strFailedAt) override;
    CTargetView& Begin(const CGroupAtHand& group, const std::vector<CSourceFile*>& sources, CDateFolder& dateFolder,
                       bool bInOwnDateFolder) override;
    std::error_code Prepare(std::size_t i, CCopyAhead::CJob* pJob, CCopyAhead::CMember* pMember, bool& bRedo) override;
    std::error_code Claim(std::size_t i, const CTarget& target) override;
    void Claimed(std::size_t i, const CTarget& target) override;
    void Drop() override {}
    const CCopyNotes& Notes(std::size_t /*i*/) const override { return m_notes; }

private:
    // Where the preview gave a name: the folder below the input and the name of its source.
    using CPlanned = std::pair<std::string, std::string>;

    bool LooksFirst() const override { return true; }
    std::error_code Look(std::size_t nMember, const std::string& strName, bool bCompare, EStands& stands) override;
    // The copy planned under strName in the date folder at hand, or nullptr.
    const CPlanned* PlannedAt(const std::string& strName) const;
    // A folder of the input tree, by its path as the walk built it.
    std::error_code OpenBelowInput(const std::string& strFolder, CFolder& folder);

    CFileSystem& m_fs;
    std::string m_strInputRoot;
    const CGroupAtHand* m_pGroup = nullptr;
    std::map<std::string, EStands> m_looked;  // what the file at hand found at a name without comparing
    // By date key, then by CFileSystem::NameKey: the names this preview gave copies.
    std::map<std::string, std::map<std::string, CPlanned>> m_planned;
    CCopyNotes m_notes;
};

}  // namespace kelvaro
