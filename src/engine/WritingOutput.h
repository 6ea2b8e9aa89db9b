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
    CTargetView& Begin(const CFileAtHand& file, CSourceFile& source, CDateFolder& dateFolder,
                       bool bInOwnDateFolder) override;
    std::error_code Prepare(CCopyAhead::CJob* pJob, bool& bRedo) override;
    std::error_code Claim(const CTarget& target) override;
    void Claimed(const CTarget& target) override;
    void Drop() override;
    const CCopyNotes& Notes() const override { return m_pJob != nullptr ? m_pJob->notes : m_notes; }

private:
    bool LooksFirst() const override;
    std::error_code Look(const std::string& strName, bool bCompare, EStands& stands) override;
    CTempFile& Temp() { return m_pJob != nullptr ? m_pJob->temp : m_temp; }

    CFileSystem& m_fs;
    CRunState& m_state;
    CSourceFile* m_pSource = nullptr;
    bool m_bInOwnDateFolder = false;
    CCopyAhead::CJob* m_pJob = nullptr;  // the worker whose copy is taken
    CTempFile m_temp;
    CCopyNotes m_notes;
};

}  // namespace kelvaro
