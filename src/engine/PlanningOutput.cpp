#include "engine/PlanningOutput.h"

#include "engine/DateFolders.h"
#include "engine/TargetNames.h"

namespace kelvaro {

CPlanningOutput::CPlanningOutput(CFileSystem& fs, CDateFolders& folders, std::string strInputRoot)
    : CFolderView(folders), m_fs(fs), m_strInputRoot(std::move(strInputRoot)) {}

std::error_code CPlanningOutput::OpenRoot(CFileSystem& fs, const std::string& strOpen, CFolder& root, CFolder& above) {
    std::error_code ec = fs.OpenFolder(strOpen, root);
    if (ec != std::errc::no_such_file_or_directory) {
        return ec ? ec : fs.LooksWritable(root);
    }
    // No name to make (an empty field): the run cannot make it either.
    if (FileNameStart(strOpen) == strOpen.size()) {
        return ec;
    }
    // Looked at only: one that does not exist yet would be made in its parent, with every date
    // folder in it.
    const std::string strParent = strOpen.substr(0, FileNameStart(strOpen));
    ec = fs.OpenFolder(
        strParent.empty() ? std::string(".") : FolderToOpen(strParent, TrimTrailingSeparators(strParent)), above);
    if (!ec) {
        ec = fs.LooksWritable(above);
    }
    bool bTaken = false;
    CFileId idTaken;
    // A link that leads nowhere stands there: the run could not make the folder either.
    if (!ec && !(ec = fs.Identify(above, strOpen.substr(FileNameStart(strOpen)), bTaken, idTaken)) && bTaken) {
        ec = std::make_error_code(std::errc::file_exists);
    }
    return ec;
}

std::error_code CPlanningOutput::DateFolder(CDateFolders& folders, const std::string& strKey, CDateFolder*& pDateFolder,
                                            std::string& strFailedAt) {
    return folders.Plan(strKey, pDateFolder, strFailedAt);
}

CTargetView& CPlanningOutput::Begin(const CGroupAtHand& group, const std::vector<CSourceFile*>& sources,
                                    CDateFolder& dateFolder, bool /*bInOwnDateFolder*/) {
    m_pGroup = &group;
    m_sources = sources;
    m_pDateFolder = &dateFolder;
    m_looked.clear();
    return *this;
}

const CPlanningOutput::CPlanned* CPlanningOutput::PlannedAt(const std::string& strName) const {
    const auto itFolder = m_planned.find(m_pDateFolder->strKey);
    if (itFolder == m_planned.end()) {
        return nullptr;
    }
    const auto it = itFolder->second.find(CFileSystem::NameKey(strName));
    return it == itFolder->second.end() ? nullptr : &it->second;
}

std::error_code CPlanningOutput::Look(std::size_t nMember, const std::string& strName, bool bCompare, EStands& stands) {
    if (const CPlanned* pPlanned = PlannedAt(strName)) {
        // A copy this preview planned there, not made: its source stands in for it.
        stands = EStands::Other;
        if (bCompare) {
            CFolder folder;
            bool bSame = false;
            if (auto ec = OpenBelowInput(pPlanned->first, folder)) {
                return ec;
            }
            if (auto ec = m_fs.HasSameContents(*m_sources[nMember], folder, pPlanned->second, bSame)) {
                return ec;
            }
            stands = bSame ? EStands::Same : EStands::Other;
        }
        return {};
    }
    stands = EStands::Nothing;
    if (m_pDateFolder->bPlanned) {
        // Nothing stands in a folder still to be made. A name too long for its file system is
        // refused there as in the folder above it (what stands there does not matter).
        bool bExists = false;
        CFileId id;
        const CFolder* pAbove = m_folders.Above();
        return pAbove != nullptr && pAbove->IsOpen() ? m_fs.Identify(*pAbove, strName, bExists, id) : std::error_code();
    }
    if (auto ec = LookOnDisk(m_fs, *m_sources[nMember], strName, bCompare, stands)) {
        return ec;
    }
    if (!bCompare) {
        m_looked[strName] = stands;
    }
    return {};
}

std::error_code CPlanningOutput::Prepare(std::size_t /*i*/, CCopyAhead::CJob* /*pJob*/,
                                         CCopyAhead::CMember* /*pMember*/, bool& bRedo) {
    bRedo = false;
    return m_pDateFolder->ecNoWrite;  // the run's copy would fail there
}

std::error_code CPlanningOutput::Claim(std::size_t i, const CTarget& target) {
    if (target.kind == EPlacement::Over) {
        return {};
    }
    // Free where the run would find it free: looked at once for this file.
    EStands stands = EStands::Nothing;
    const auto it = m_looked.find(target.strName);
    if (it != m_looked.end()) {
        stands = it->second;
    } else if (auto ec = Look(i, target.strName, false, stands)) {
        return ec;
    }
    return stands == EStands::Nothing ? std::error_code() : std::make_error_code(std::errc::file_exists);
}

void CPlanningOutput::Claimed(std::size_t i, const CTarget& target) {
    m_planned[m_pDateFolder->strKey][CFileSystem::NameKey(target.strName)] = {m_pGroup->strFolder,
                                                                              m_pGroup->members[i]->strName};
}

std::error_code CPlanningOutput::OpenBelowInput(const std::string& strFolder, CFolder& folder) {
    // By names from the input root, one folder at a time, as the walk went down: a tree may be
    // deeper than a path can be long.
    std::error_code ec = m_fs.OpenFolder(m_strInputRoot, folder);
    std::string strBelow = strFolder.compare(0, m_strInputRoot.size(), m_strInputRoot) == 0
                               ? strFolder.substr(m_strInputRoot.size())
                               : strFolder;
    for (std::size_t nAt = 0; !ec && nAt < strBelow.size();) {
        std::size_t nEnd = nAt;
        while (nEnd < strBelow.size() && !IsPathSeparator(strBelow[nEnd])) {
            ++nEnd;
        }
        if (nEnd > nAt) {
            CFolder next;
            ec = m_fs.OpenFolderIn(folder, strBelow.substr(nAt, nEnd - nAt), true, next);
            folder = std::move(next);
        }
        nAt = nEnd + 1;
    }
    return ec;
}

}  // namespace kelvaro
