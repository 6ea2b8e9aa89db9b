#include "engine/TreeWalk.h"

#include <utility>

#include "platform/PathSyntax.h"

namespace kelvaro {

bool CTreeWalk::Walk(const std::string& strRoot, CWalkVisitor& visitor) {
    m_pVisitor = &visitor;
    m_bCancelled = false;
    m_keepListing = [this] {
        if (!m_pVisitor->KeepWalking()) {
            m_bCancelled = true;
        }
        return !m_bCancelled;
    };
    m_onDescent.clear();
    m_walked.clear();
    m_reported.clear();
    if (!visitor.KeepWalking()) {
        return false;
    }
    std::vector<CFrame> stack(1);
    stack[0].strPath = strRoot;
    if (auto ec = m_fs.OpenFolder(strRoot, stack[0].folder)) {
        return visitor.OnUnreadable(strRoot, ec);
    }
    stack[0].id = stack[0].folder.Id();
    for (const CFrame* pParent = nullptr;; pParent = &stack[stack.size() - 2]) {
        // The folder on top was just pushed: enter it.
        const EEnter enter = Enter(stack.back(), pParent);
        if (enter == EEnter::Ended) {
            return false;
        }
        if (enter == EEnter::Skipped) {
            stack.back().bAbandoned = true;
        }
        // Up until a folder has a subfolder left to walk, and into that one.
        for (;;) {
            if (stack.empty()) {
                return true;
            }
            if (!visitor.KeepWalking()) {
                return false;
            }
            if (stack.back().bAbandoned || stack.back().nNext >= stack.back().subfolders.size()) {
                Leave(stack);
                continue;
            }
            CFrame& parent = stack.back();
            const CFolderEntry& sub = parent.subfolders[parent.nNext++];
            CFrame child;
            child.strPath = JoinPath(parent.strPath, sub.strName);
            child.strName = sub.strName;
            if (auto ec = m_fs.OpenFolderIn(parent.folder, sub.strName, true, child.folder)) {
                if (!visitor.OnUnreadable(child.strPath, ec)) {
                    return false;
                }
                continue;
            }
            child.id = child.folder.Id();
            // ".." leads back from a folder reached without a link; the root stays open.
            if (!sub.bLink && stack.size() > 1) {
                parent.folder.Close();
            }
            stack.push_back(std::move(child));
            break;
        }
    }
}

std::error_code CTreeWalk::List(const CFolder& folder, EListing listing, std::vector<CFolderEntry>& entries) {
    return m_fs.ListFolder(folder, listing, entries, m_keepListing);
}

CTreeWalk::EEnter CTreeWalk::Enter(CFrame& frame, const CFrame* pParent) {
    if (m_onDescent.count(frame.id) != 0) {
        m_pVisitor->OnLoop(frame.strPath);
        return EEnter::Skipped;
    }
    // Each folder once: folder links may lead to it by many ways (as many as 2^n through n
    // links), and every way would meet its files again.
    if (m_walked.count(frame.id) != 0) {
        if (m_reported.insert(frame.id).second) {
            m_pVisitor->OnWalkedBefore(frame.strPath, WalkedPath(frame.id));
        }
        return EEnter::Skipped;
    }
    if (auto ec = List(frame.folder, m_files, m_entries)) {
        if (m_bCancelled) {
            return EEnter::Ended;
        }
        return m_pVisitor->OnUnreadable(frame.strPath, ec) ? EEnter::Skipped : EEnter::Ended;
    }
    m_walked.emplace(frame.id, pParent == nullptr ? CWalked{{}, frame.strPath} : CWalked{pParent->id, frame.strName});
    m_onDescent.insert(frame.id);
    frame.bEntered = true;
    if (!m_pVisitor->OnFolder(frame.strPath, frame.folder, m_entries)) {
        return EEnter::Ended;
    }
    if (m_subfolders == ESubfolders::ListedAgain) {
        // Subfolders from a fresh listing: a folder made meanwhile is visited too.
        if (auto ec = List(frame.folder, EListing::FoldersOnly, m_entries)) {
            if (m_bCancelled) {
                return EEnter::Ended;
            }
            m_pVisitor->OnLost(frame.strPath, ec);
            return EEnter::Entered;
        }
    }
    for (CFolderEntry& entry : m_entries) {
        if (entry.IsFolder()) {
            frame.subfolders.push_back(std::move(entry));
        }
    }
    m_entries.clear();
    return EEnter::Entered;
}

void CTreeWalk::Leave(std::vector<CFrame>& stack) {
    CFrame child = std::move(stack.back());
    stack.pop_back();
    if (child.bEntered) {
        m_onDescent.erase(child.id);
    }
    if (stack.empty()) {
        return;
    }
    CFrame& parent = stack.back();
    if (parent.folder.IsOpen() || parent.bAbandoned) {
        return;
    }
    CFolder up;
    if (!m_fs.OpenParent(child.folder, up) && up.Id() == parent.id) {
        parent.folder = std::move(up);
        return;
    }
    ReopenByNames(stack);
}

void CTreeWalk::ReopenByNames(std::vector<CFrame>& stack) {
    // The child was moved out from under its parent: go down again by name from the nearest
    // folder still open, checking that every step is the folder it was.
    std::size_t nOpen = stack.size() - 1;
    while (nOpen > 0 && !stack[nOpen].folder.IsOpen()) {
        --nOpen;
    }
    CFolder current;
    const CFolder* pAt = &stack[nOpen].folder;
    for (std::size_t k = nOpen + 1; k < stack.size(); ++k) {
        CFolder next;
        const std::error_code ec = m_fs.OpenFolderIn(*pAt, stack[k].strName, true, next);
        if (ec || !(next.Id() == stack[k].id)) {
            const bool bGone = !ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
            m_pVisitor->OnLost(stack[k].strPath, bGone ? make_error_code(EFsError::Moved) : ec);
            for (std::size_t j = k; j < stack.size(); ++j) {
                stack[j].bAbandoned = true;
            }
            return;
        }
        current = std::move(next);
        pAt = &current;
    }
    stack.back().folder = std::move(current);
}

std::string CTreeWalk::WalkedPath(const CFileId& id) const {
    // Up the ways the folders were reached, to the root.
    std::vector<const std::string*> names;
    for (auto it = m_walked.find(id); it != m_walked.end(); it = m_walked.find(it->second.idParent)) {
        names.push_back(&it->second.strName);
        if (!it->second.idParent.IsKnown()) {
            break;
        }
    }
    std::string strPath;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        strPath = strPath.empty() ? **it : JoinPath(strPath, **it);
    }
    return strPath;
}

}  // namespace kelvaro
