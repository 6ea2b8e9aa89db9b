#include "engine/DateFolders.h"

#include <algorithm>
#include <vector>

#include "engine/CopyAhead.h"
#include "engine/RunReport.h"
#include "engine/TargetNames.h"

namespace kelvaro {

CDateFolders::CDateFolders(CFileSystem& fs, CRunReport& report) : m_fs(fs), m_report(report) {}

void CDateFolders::Start(const CFolder* pRoot, const CFolder* pAbove, const CFileId& idInput, bool bOutputInInput,
                         std::size_t nOpenBudget, CCopyAhead* pAhead) {
    End();
    m_pRoot = pRoot;
    m_pAbove = pAbove;
    m_idInput = idInput;
    m_bOutputInInput = bOutputInInput;
    m_nOpenBudget = nOpenBudget;
    m_pAhead = pAhead;
    m_created.clear();
    m_published.clear();
    m_unchecked.clear();
    m_rootChanged = {};
    m_nextCheck = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    if (m_pRoot != nullptr && m_pRoot->IsOpen()) {
        (void)m_fs.ChangeTime(*m_pRoot, m_rootChanged);
    }
}

void CDateFolders::End() {
    m_folders.clear();
    m_open.clear();
    m_pAhead = nullptr;
}

std::error_code CDateFolders::Make(const std::string& strKey, CDateFolder*& pDateFolder) {
    auto [it, bNew] = m_folders.try_emplace(strKey);
    CDateFolder& dateFolder = it->second;
    pDateFolder = &dateFolder;
    if (!bNew) {
        if (dateFolder.ec || dateFolder.IsOpen()) {
            Touch(dateFolder);
            return dateFolder.ec;
        }
    } else {
        dateFolder.strKey = strKey;
        std::error_code ec = m_fs.MakeFolderIn(*m_pRoot, strKey);
        dateFolder.bCreated = !ec;
        if (!ec) {
            // The root changed by this run's own hand: no reason to look at the date folders.
            (void)m_fs.ChangeTime(*m_pRoot, m_rootChanged);
        }
        if (ec && ec != std::errc::file_exists) {
            dateFolder.ec = ec;
            if (IsOutputFatal(ec) || IsOutOfDescriptors(ec)) {
                m_folders.erase(it);  // room or descriptors may be found again: not the folder's fault
            }
            return ec;
        }
    }
    const std::error_code ec = Open(dateFolder, bNew, false);
    if (IsOutOfDescriptors(ec) && bNew) {
        m_folders.erase(it);  // asked again, once descriptors are given back
    }
    return ec;
}

std::error_code CDateFolders::Plan(const std::string& strKey, CDateFolder*& pDateFolder) {
    auto [it, bNew] = m_folders.try_emplace(strKey);
    CDateFolder& dateFolder = it->second;
    pDateFolder = &dateFolder;
    if (bNew) {
        dateFolder.strKey = strKey;
        // One that does not exist would be made by the run, empty: nothing of it is opened.
        bool bExists = false;
        CFileId id;
        if (m_pRoot != nullptr && m_pRoot->IsOpen()) {
            dateFolder.ec = m_fs.Identify(*m_pRoot, strKey, bExists, id);
        }
        dateFolder.bPlanned = !bExists;
        dateFolder.bCreated = !bExists;  // as a folder the run made: its names are the run's own
    }
    if (dateFolder.bPlanned || dateFolder.ec || dateFolder.IsOpen()) {
        Touch(dateFolder);
        return dateFolder.ec;
    }
    return Open(dateFolder, bNew, true);
}

std::error_code CDateFolders::Open(CDateFolder& dateFolder, bool bNew, bool bLookOnly) {
    // Never through a link: a date folder that is one (planted, or swapped in after it was
    // made) would lead the copies out of the output folder.
    CFolder folder;
    if (auto ec = m_fs.OpenFolderIn(*m_pRoot, dateFolder.strKey, false, folder)) {
        if (!IsOutOfDescriptors(ec)) {
            dateFolder.ec = ec;
        }
        return ec;
    }
    if (!bNew && !(folder.Id() == dateFolder.id)) {
        dateFolder.bCreated = false;  // replaced by another folder since this run last had it open
    }
    dateFolder.id = folder.Id();
    dateFolder.pFolder = std::make_shared<CFolder>(std::move(folder));
    if (bLookOnly) {
        dateFolder.ecNoWrite = m_fs.LooksWritable(dateFolder.Folder());  // the run's copies would fail there
    }
    dateFolder.bInInput = m_bOutputInInput || dateFolder.id == m_idInput;
    if (bNew) {
        if (dateFolder.bCreated) {
            // Known by identity, so a pass that sorts it as a source (the output lies inside
            // the input) can tell.
            m_created.insert(dateFolder.id);
        } else if (!dateFolder.bInInput && !bLookOnly) {
            // A run that ended before it could publish or remove its temporary file may have
            // left one here. Never inside the input: everything there is a source.
            m_fs.RemoveStaleTemps(dateFolder.Folder());
        }
    }
    m_open.push_front(dateFolder.strKey);
    dateFolder.lru = m_open.begin();
    if (m_pAhead != nullptr) {
        // The same handle, held by the workers' copies as long as they need it: closing it here
        // never pulls it from under a copy, and it is never held twice.
        m_pAhead->KnowDateFolder(dateFolder.strKey, dateFolder.pFolder);
    }
    // A run over more dates than it may hold open reopens the least recently used ones.
    if (m_open.size() > m_nOpenBudget) {
        m_folders[m_open.back()].pFolder.reset();
        if (m_pAhead != nullptr) {
            m_pAhead->ForgetDateFolder(m_open.back());
        }
        m_open.pop_back();
    }
    return {};
}

void CDateFolders::Touch(CDateFolder& dateFolder) {
    if (dateFolder.IsOpen()) {
        m_open.splice(m_open.begin(), m_open, dateFolder.lru);
    }
}

void CDateFolders::Forget(const std::string& strKey) {
    if (m_pAhead != nullptr) {
        m_pAhead->ForgetDateFolder(strKey);
    }
    const auto it = m_folders.find(strKey);
    if (it == m_folders.end()) {
        return;
    }
    if (it->second.IsOpen()) {
        m_open.erase(it->second.lru);
    }
    m_folders.erase(it);
}

void CDateFolders::Shed() {
    for (auto& [strKey, dateFolder] : m_folders) {
        dateFolder.pFolder.reset();
        if (m_pAhead != nullptr) {
            m_pAhead->ForgetDateFolder(strKey);
        }
    }
    m_open.clear();
    m_nOpenBudget = std::max<std::size_t>(1, m_nOpenBudget / 2);
}

void CDateFolders::ReadListing(CDateFolder& dateFolder) {
    // A folder this run made holds only what the run put there; any other is read once.
    if (!dateFolder.bListed && !dateFolder.bCreated) {
        std::vector<CFolderEntry> entries;
        if (!m_fs.ListFolder(dateFolder.Folder(), EListing::FoldersOnly, entries)) {
            for (const CFolderEntry& entry : entries) {
                List(dateFolder, entry.strName);
            }
        }
    }
    dateFolder.bListed = true;
}

void CDateFolders::List(CDateFolder& dateFolder, const std::string& strName) {
    const std::string strKey = CFileSystem::NameKey(strName);
    dateFolder.listed.insert(strKey);
    std::string strBase;
    int k = 0;
    if (ParseNumbered(strKey, strBase, k)) {
        dateFolder.numbered[strBase].insert(k);
    }
}

void CDateFolders::Published(CDateFolder& dateFolder, const std::string& strName) {
    if (dateFolder.bInInput) {
        bool bExists = false;
        CFileId idCopy;
        if (!m_fs.Identify(dateFolder.Folder(), strName, bExists, idCopy) && bExists) {
            m_published.insert(idCopy);
        }
    }
    // In the output as long as its date folder stands where it stood: looked at from the output
    // root at the next poll point.
    ++dateFolder.nCopies;
    if (dateFolder.nUnchecked++ == 0) {
        m_unchecked.push_back(dateFolder.strKey);
    }
}

bool CDateFolders::StandsInPlace(const CDateFolder& dateFolder) {
    bool bExists = false;
    CFileId id;
    return !m_fs.Identify(*m_pRoot, dateFolder.strKey, bExists, id) && bExists && id == dateFolder.id;
}

void CDateFolders::CheckInPlace(bool bFinal, CDateTally* pTally) {
    if (m_pRoot == nullptr || !m_pRoot->IsOpen() || (m_unchecked.empty() && !bFinal)) {
        return;
    }
    // Between poll points, one look at the output root: a date folder renamed away, or removed,
    // changes the root. Its time may be coarse (the same tick as an earlier change), so the date
    // folders are looked at now and then whatever it says: a second after the last look, or
    // later where the looks take long (on a share each is a round trip on the run's own thread:
    // they may cost a hundredth of the run), and always at the end.
    const auto start = std::chrono::steady_clock::now();
    if (!bFinal) {
        CFileTime changed;
        const bool bRootChanged = m_fs.ChangeTime(*m_pRoot, changed) || !(changed == m_rootChanged);
        m_rootChanged = changed;
        if (!bRootChanged && start < m_nextCheck) {
            return;
        }
    }
    std::vector<std::string> keys;
    keys.swap(m_unchecked);
    if (bFinal) {
        keys.clear();
        for (const auto& [strKey, dateFolder] : m_folders) {
            if (dateFolder.nCopies > 0) {
                keys.push_back(strKey);
            }
        }
        std::sort(keys.begin(), keys.end());  // the log in date order, whatever the map's
    }
    for (const std::string& strKey : keys) {
        const auto it = m_folders.find(strKey);
        if (it == m_folders.end() || (!bFinal && it->second.nUnchecked == 0)) {
            continue;
        }
        if (StandsInPlace(it->second)) {
            it->second.nUnchecked = 0;
            continue;
        }
        // Moved away (or removed) with the copies in it: they are not where the log would say.
        m_report.CopiesGone(JoinPath(m_report.OutputRoot(), strKey), it->second.nCopies, pTally);
        Forget(strKey);  // the next file of that date opens the name again, no link followed
    }
    const auto end = std::chrono::steady_clock::now();
    m_nextCheck = end + std::max<std::chrono::steady_clock::duration>(std::chrono::seconds(1), 100 * (end - start));
}

}  // namespace kelvaro
