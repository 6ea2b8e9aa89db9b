#pragma once

#include "engine/Output.h"

namespace kelvaro {

struct CRunState;

// The output of a run: every copy written into a temporary file of its date folder (or taken
// from a worker that wrote it there) and given its name without replacing, or over a taken
// name where "Overwrite" allows it. What stands at a name is looked at on the disk.
class CWritingOutput final : public COutput, private CFolderView {
public:
    CWritingOutput(CFileSystem& fs, CDateFolders& folders, CRunState& state);

    std::error_code OpenRoot(CFileSystem& fs, const std::string& strOpen, CFolder& root, CFolder& above) override;
    std::error_code DateFolder(CDateFolders& folders, const std::string& strKey, CDateFolder*& pDateFolder,
                               std::string& strFailedAt) override;
    CTargetView& Begin(const CGroupAtHand& group, const std::vector<CSourceFile*>& sources, CDateFolder& dateFolder,
                       bool bInOwnDateFolder) override;
    std::error_code Prepare(std::size_t i, CCopyAhead::CJob* pJob, CCopyAhead::CMember* pMember, bool& bRedo) override;
    std::error_code Claim(std::size_t i, const CTarget& target) override;
    void Claimed(std::size_t i, const CTarget& target) override;
    void Drop() override;
    const CCopyNotes& Notes(std::size_t i) const override;

private:
    bool LooksFirst() const override;
    std::error_code Look(std::size_t nMember, const std::string& strName, bool bCompare, EStands& stands) override;
    // Member i's copy: its own, or the one a worker made.
    CTempFile& Temp(std::size_t i) { return m_taken[i] != nullptr ? m_taken[i]->temp : m_temps[i]; }

    CFileSystem& m_fs;
    CRunState& m_state;
    bool m_bInOwnDateFolder = false;
    std::vector<CTempFile> m_temps;             // the copies made here, member by member
    std::vector<CCopyNotes> m_notes;            // what they could not take along
    std::vector<CCopyAhead::CMember*> m_taken;  // the workers' copies taken instead
};

}  // namespace kelvaro
