#include "engine/WritingOutput.h"

#include "engine/DateFolders.h"
#include "engine/RunState.h"

namespace kelvaro {

CWritingOutput::CWritingOutput(CFileSystem& fs, CDateFolders& folders, CRunState& state)
    : CFolderView(folders), m_fs(fs), m_state(state) {}

std::error_code CWritingOutput::OpenRoot(CFileSystem& fs, const std::string& strOpen, CFolder& root,
                                         CFolder& /*above*/) {
    std::error_code ec = fs.OpenFolder(strOpen, root);
    if (ec == std::errc::no_such_file_or_directory) {
        ec = fs.CreateFolder(strOpen);
        if (!ec) {
            ec = fs.OpenFolder(strOpen, root);
        }
    }
    return ec ? ec : fs.CheckWritable(root);
}

std::error_code CWritingOutput::DateFolder(CDateFolders& folders, const std::string& strKey, CDateFolder*& pDateFolder,
                                           std::string& strFailedAt) {
    return folders.Make(strKey, pDateFolder, strFailedAt);
}

CTargetView& CWritingOutput::Begin(const CGroupAtHand& group, const std::vector<CSourceFile*>& sources,
                                   CDateFolder& dateFolder, bool bInOwnDateFolder) {
    // What the last group left was dropped at the end of its try; the workers' jobs it took
    // copies from may be gone since, so nothing of them is touched here.
    m_taken.assign(group.members.size(), nullptr);
    std::vector<CTempFile>(group.members.size()).swap(m_temps);
    m_notes.assign(group.members.size(), CCopyNotes());
    m_sources = sources;
    m_pDateFolder = &dateFolder;
    m_bInOwnDateFolder = bInOwnDateFolder;
    return *this;
}

bool CWritingOutput::LooksFirst() const {
    // A taken target may be the source itself (copying would destroy it): looked at before
    // copying wherever that can be. In a date folder this run made and is not sorting as a
    // source, a name can only be taken by this run's own copies: looked at only when giving the
    // name finds it taken, which saves a look a file in the common case.
    return !m_pDateFolder->bCreated || m_bInOwnDateFolder;
}

std::error_code CWritingOutput::Look(std::size_t nMember, const std::string& strName, bool bCompare, EStands& stands) {
    // A group's members are looked at before any is copied; in a date folder this run made, what
    // it gave no copy stands free.
    if (!LooksFirst() && !m_pDateFolder->MayHold(strName)) {
        stands = EStands::Nothing;
        return {};
    }
    return LookOnDisk(m_fs, *m_sources[nMember], strName, bCompare, stands);
}

std::error_code CWritingOutput::Prepare(std::size_t i, CCopyAhead::CJob* pJob, CCopyAhead::CMember* pMember,
                                        bool& bRedo) {
    bRedo = false;
    if (pJob != nullptr && pMember != nullptr && pMember->bCopied) {
        // A worker's copy counts where it was made for this very date folder; one made for
        // another (the date folder was replaced since) is made again from the start.
        if (pJob->strKey == m_pDateFolder->strKey && pJob->idDateFolder == m_pDateFolder->id &&
            m_pDateFolder->IsOpen()) {
            m_taken[i] = pMember;
            return pMember->ecCopy;
        }
        pMember->temp.Discard();
        bRedo = true;
        return {};
    }
    return m_fs.WriteCopy(*m_sources[i], m_pDateFolder->Folder(), m_temps[i], m_notes[i]);
}

std::error_code CWritingOutput::Claim(std::size_t i, const CTarget& target) {
    return target.kind == EPlacement::Over ? m_fs.PublishOver(Temp(i), target.strName)
                                           : m_fs.PublishNew(Temp(i), target.strName);
}

void CWritingOutput::Claimed(std::size_t /*i*/, const CTarget& target) {
    m_folders.Published(*m_pDateFolder, target.strName);
    ++m_state.m_nFilesCopied;
}

void CWritingOutput::Drop() {
    for (std::size_t i = 0; i < m_temps.size(); ++i) {
        Temp(i).Discard();
    }
}

const CCopyNotes& CWritingOutput::Notes(std::size_t i) const {
    return m_taken[i] != nullptr ? m_taken[i]->notes : m_notes[i];
}

}  // namespace kelvaro
