/*
 * Answers what a date folder holds, from its listing and from the disk, for the folder
 * m_pDateFolder points to, which must be set before any call. The listing is read before each
 * lookup in it.
 */
#include "engine/Output.h"

#include "engine/DateFolders.h"

namespace kelvaro {

bool CFolderView::IsListed(const std::string& strName) {
    m_folders.ReadListing(*m_pDateFolder);
    return m_pDateFolder->listed.count(CFileSystem::NameKey(strName)) != 0;
}

const std::set<int>& CFolderView::ListedNumbers(const std::string& strName) {
    // The result is a reference, so a name without numbers needs an empty set that outlives the
    // call.
    static const std::set<int> s_none;
    m_folders.ReadListing(*m_pDateFolder);
    const auto it = m_pDateFolder->numbered.find(CFileSystem::NameKey(strName));
    return it == m_pDateFolder->numbered.end() ? s_none : it->second;
}

void CFolderView::List(const std::string& strName) {
    m_folders.ReadListing(*m_pDateFolder);
    CDateFolders::List(*m_pDateFolder, strName);
}

int& CFolderView::LastNumber(const std::string& strName) {
    return m_pDateFolder->lastNumbers[strName];
}

// On an error stands is left as it was. Identity is tested before contents, so a source that
// already stands at its target is reported as Itself without comparing bytes; with bCompare the
// answer is never Original.
std::error_code CFolderView::LookOnDisk(CFileSystem& fs, CSourceFile& source, const std::string& strName, bool bCompare,
                                        EStands& stands) {
    bool bExists = false;
    CFileId id;
    if (auto ec = fs.Identify(m_pDateFolder->Folder(), strName, bExists, id)) {
        return ec;
    }
    if (!bExists) {
        stands = EStands::Nothing;
    } else if (id == source.m_id) {
        stands = EStands::Itself;
    } else if (bCompare) {
        bool bSame = false;
        if (auto ec = fs.HasSameContents(source, m_pDateFolder->Folder(), strName, bSame)) {
            return ec;
        }
        stands = bSame ? EStands::Same : EStands::Other;
    } else {
        // Where the output lies inside the input, its files are sources too, but for the copies
        // this run made there.
        stands = m_pDateFolder->bInInput && !m_folders.IsPublished(id) ? EStands::Original : EStands::Other;
    }
    return {};
}

}  // namespace kelvaro
