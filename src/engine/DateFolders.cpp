#include "engine/DateFolders.h"

#include <algorithm>
#include <set>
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
    m_nextAboveLook = {};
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

namespace {

// The key of the folder above (empty: the output root).
std::string ParentKeyOf(const std::string& strKey) {
    const std::size_t nName = FileNameStart(strKey);
    return nName == 0 ? std::string() : TrimTrailingSeparators(strKey.substr(0, nName));
}

// Whether an error stays a folder's for the run: a link or a file in the way does; room and
// descriptors may be found again.
bool IsLasting(const std::error_code& ec) {
    return !IsOutputFatal(ec) && !IsOutOfDescriptors(ec);
}

}  // namespace

std::error_code CDateFolders::Make(const std::string& strKey, CDateFolder*& pDateFolder, std::string& strFailedAt) {
    return Level(strKey, true, true, pDateFolder, strFailedAt);
}

std::error_code CDateFolders::Plan(const std::string& strKey, CDateFolder*& pDateFolder, std::string& strFailedAt) {
    return Level(strKey, false, true, pDateFolder, strFailedAt);
}

std::error_code CDateFolders::Level(const std::string& strKey, bool bMake, bool bLast, CDateFolder*& pLevel,
                                    std::string& strFailedAt) {
    auto [it, bNew] = m_folders.try_emplace(strKey);
    CDateFolder& level = it->second;
    pLevel = &level;
    if (bNew) {
        level.strKey = strKey;
        level.strName = strKey.substr(FileNameStart(strKey));
        level.strParent = ParentKeyOf(strKey);
    } else if (level.ec || level.IsOpen() || level.bPlanned) {
        Touch(level);
        strFailedAt = level.strFailedAt;
        return level.ec;
    }
    // A new one that fails for want of room or descriptors is not kept: asked again later.
    const auto fail = [&](const std::error_code& ec, const std::string& strAt) {
        strFailedAt = strAt;
        if (IsLasting(ec)) {
            level.ec = ec;
            level.strFailedAt = strAt;
        } else if (bNew) {
            m_folders.erase(strKey);
            pLevel = nullptr;
        }
        return ec;
    };
    const CFolder* pAbove = nullptr;
    std::shared_ptr<CFolder> pHold;
    CDateFolder* pAboveLevel = nullptr;
    if (auto ec = Above(level, bMake, pAbove, pHold, pAboveLevel, strFailedAt)) {
        return fail(ec, strFailedAt);
    }
    if (!bMake) {
        if (bNew) {
            // A preview: one that does not exist would be made by the run, empty: nothing of it
            // is opened, nor of what is below it.
            bool bExists = false;
            CFileId id;
            if (pAbove != nullptr) {
                if (auto ec = m_fs.Identify(*pAbove, level.strName, bExists, id)) {
                    return fail(ec, strKey);
                }
            }
            level.bPlanned = !bExists;
            level.bCreated = !bExists;  // as a folder the run made: its names are the run's own
            if (level.bPlanned) {
                Touch(level);
                return {};
            }
        }
        if (auto ec = Open(level, *pAbove, bNew, true, bLast)) {
            return fail(ec, strKey);
        }
        return {};
    }
    if (bNew) {
        std::error_code ec = m_fs.MakeFolderIn(*pAbove, level.strName);
        level.bCreated = !ec;
        if (!ec) {
            // The folder above changed by this run's own hand: no reason to look at the date
            // folders in it.
            (void)m_fs.ChangeTime(*pAbove, pAboveLevel != nullptr ? pAboveLevel->changed : m_rootChanged);
        } else if (ec != std::errc::file_exists) {
            return fail(ec, strKey);
        }
    }
    if (auto ec = Open(level, *pAbove, bNew, false, bLast)) {
        return fail(ec, strKey);
    }
    return {};
}

std::error_code CDateFolders::Above(const CDateFolder& level, bool bMake, const CFolder*& pAbove,
                                    std::shared_ptr<CFolder>& pHold, CDateFolder*& pAboveLevel,
                                    std::string& strFailedAt) {
    pAboveLevel = nullptr;
    if (level.strParent.empty()) {
        pAbove = m_pRoot != nullptr && m_pRoot->IsOpen() ? m_pRoot : nullptr;  // a preview's, still to be made: none
        return {};
    }
    if (auto ec = Level(level.strParent, bMake, false, pAboveLevel, strFailedAt)) {
        return ec;
    }
    if (pAboveLevel->bPlanned) {
        pAbove = nullptr;
        return {};
    }
    pHold = pAboveLevel->pFolder;  // open for as long as this level works in it
    pAbove = pHold.get();
    return {};
}

std::error_code CDateFolders::Open(CDateFolder& dateFolder, const CFolder& above, bool bNew, bool bLookOnly,
                                   bool bLast) {
    // Never through a link: a date folder that is one (planted, or swapped in after it was
    // made) would lead the copies out of the output folder.
    CFolder folder;
    if (auto ec = m_fs.OpenFolderIn(above, dateFolder.strName, false, folder)) {
        if (!IsOutOfDescriptors(ec)) {
            dateFolder.ec = ec;
            dateFolder.strFailedAt = dateFolder.strKey;
        }
        return ec;
    }
    if (!bNew && !(folder.Id() == dateFolder.id)) {
        dateFolder.bCreated = false;  // replaced by another folder since this run last had it open
    }
    dateFolder.id = folder.Id();
    dateFolder.pFolder = std::make_shared<CFolder>(std::move(folder));
    if (!bLast) {
        (void)m_fs.ChangeTime(dateFolder.Folder(), dateFolder.changed);  // what tells a folder below it moved
    } else if (bLookOnly) {
        dateFolder.ecNoWrite = m_fs.LooksWritable(dateFolder.Folder());  // the run's copies would fail there
    }
    dateFolder.bInInput = m_bOutputInInput || dateFolder.id == m_idInput;
    if (bNew) {
        if (dateFolder.bCreated) {
            // Known by identity, so a pass that sorts it as a source (the output lies inside
            // the input) can tell.
            m_created.insert(dateFolder.id);
        } else if (bLast && !dateFolder.bInInput && !bLookOnly) {
            // A run that ended before it could publish or remove its temporary file may have
            // left one here. Never inside the input: everything there is a source.
            m_fs.RemoveStaleTemps(dateFolder.Folder());
        }
    }
    m_open.push_front(dateFolder.strKey);
    dateFolder.lru = m_open.begin();
    if (m_pAhead != nullptr && bLast) {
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

void CDateFolders::ForgetBelow(const std::string& strKey) {
    const std::string strPrefix = JoinPath(strKey, "");
    std::vector<std::string> keys = {strKey};
    for (const auto& [strOther, dateFolder] : m_folders) {
        if (strOther.compare(0, strPrefix.size(), strPrefix) == 0) {
            keys.push_back(strOther);
        }
    }
    for (const std::string& strOther : keys) {
        Forget(strOther);
    }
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

bool CDateFolder::MayHold(const std::string& strNameThere) const {
    return !bCreated || given.count(std::hash<std::string>()(CFileSystem::NameKey(strNameThere))) != 0;
}

void CDateFolders::Published(CDateFolder& dateFolder, const std::string& strName) {
    if (dateFolder.bCreated) {
        dateFolder.given.insert(std::hash<std::string>()(CFileSystem::NameKey(strName)));
    }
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

bool CDateFolders::StandsInPlace(const CDateFolder& dateFolder, std::string& strGone) {
    // From the output root down, each folder by its identity in the one above.
    std::vector<const CDateFolder*> chain = {&dateFolder};
    while (!chain.back()->strParent.empty()) {
        const auto it = m_folders.find(chain.back()->strParent);
        if (it == m_folders.end()) {
            strGone = chain.back()->strParent;
            return false;
        }
        chain.push_back(&it->second);
    }
    const CFolder* pAbove = m_pRoot;
    CFolder opened[2];
    int nFlip = 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const CDateFolder& level = **it;
        bool bExists = false;
        CFileId id;
        if (m_fs.Identify(*pAbove, level.strName, bExists, id) || !bExists || !(id == level.id)) {
            strGone = level.strKey;
            return false;
        }
        if (&level == &dateFolder) {
            break;
        }
        if (level.IsOpen()) {
            pAbove = &level.Folder();
        } else {
            CFolder& next = opened[nFlip ^= 1];
            if (m_fs.OpenFolderIn(*pAbove, level.strName, false, next)) {
                strGone = level.strKey;
                return false;
            }
            pAbove = &next;
        }
    }
    return true;
}

bool CDateFolders::AboveChanged() {
    CFileTime changed;
    bool bChanged = m_fs.ChangeTime(*m_pRoot, changed) || !(changed == m_rootChanged);
    m_rootChanged = changed;
    // The folders above the date folders that got copies since their last look (a layout of
    // several levels): a folder of theirs moved away changes the one it was in. There may be
    // dozens (the months of some years), each a call on the run's thread, so they are looked at
    // a tenth of a second apart at most, or further where the looks take long; a change
    // meanwhile still shows at the next look, against the time then kept.
    const auto start = std::chrono::steady_clock::now();
    if (start < m_nextAboveLook) {
        return bChanged;
    }
    struct CPace {
        std::chrono::steady_clock::time_point start;
        std::chrono::steady_clock::time_point& next;
        ~CPace() {
            const auto end = std::chrono::steady_clock::now();
            next =
                end + std::max<std::chrono::steady_clock::duration>(std::chrono::milliseconds(100), 10 * (end - start));
        }
    } pace{start, m_nextAboveLook};
    std::set<std::string> seen;
    for (const std::string& strKey : m_unchecked) {
        const auto it = m_folders.find(strKey);
        for (std::string strAbove = it != m_folders.end() ? it->second.strParent : std::string();
             !strAbove.empty() && seen.insert(strAbove).second;) {
            const auto itAbove = m_folders.find(strAbove);
            if (itAbove == m_folders.end()) {
                return true;
            }
            CDateFolder& above = itAbove->second;
            if (above.IsOpen()) {
                bChanged = m_fs.ChangeTime(above.Folder(), changed) || !(changed == above.changed) || bChanged;
                above.changed = changed;
            }
            strAbove = above.strParent;
        }
    }
    return bChanged;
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
    if (!bFinal && !AboveChanged() && start < m_nextCheck) {
        return;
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
        std::string strGone;
        if (StandsInPlace(it->second, strGone)) {
            it->second.nUnchecked = 0;
            continue;
        }
        // Moved away (or removed) with the copies in it: they are not where the log would say.
        m_report.CopiesGone(JoinPath(m_report.OutputRoot(), strKey), it->second.nCopies, pTally);
        // The next file of that date opens the names again, no link followed: of the folder
        // that is gone and of everything below it.
        ForgetBelow(strGone);
    }
    const auto end = std::chrono::steady_clock::now();
    m_nextCheck = end + std::max<std::chrono::steady_clock::duration>(std::chrono::seconds(1), 100 * (end - start));
}

}  // namespace kelvaro
