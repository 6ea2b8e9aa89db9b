#include "engine/TreeCounter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace kelvaro {

void CTreeCounter::Start(const std::string& strRoot) {
    Stop();
    m_nFiles = 0;
    m_nBytes = 0;
    m_bFinal = false;
    m_bCancel = false;
    m_thread = std::thread([this, strRoot] { Count(strRoot); });
}

void CTreeCounter::Stop() {
    m_bCancel = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CTreeCounter::Count(const std::string& strRoot) {
    // A file system of its own: its buffers are not the run's.
    CFileSystem fs;
    struct CFrame {
        CFolder folder;
        CFileId id;
        std::vector<CFolderEntry> subfolders;
        std::size_t nNext = 0;
    };
    std::vector<CFrame> stack(1);
    if (fs.OpenFolder(strRoot, stack[0].folder)) {
        m_bFinal = true;
        return;
    }
    stack[0].id = stack[0].folder.Id();
    std::vector<CFileId> descent;
    std::vector<CFolderEntry> entries;
    const auto enter = [&](CFrame& frame) {
        if (std::find(descent.begin(), descent.end(), frame.id) != descent.end() ||
            fs.ListFolder(frame.folder, EListing::Classify, entries)) {
            return false;
        }
        std::int64_t nFiles = 0;
        std::int64_t nBytes = 0;
        for (CFolderEntry& entry : entries) {
            if (entry.IsFolder()) {
                frame.subfolders.push_back(std::move(entry));
            } else {
                ++nFiles;
                nBytes += entry.kind == EFileKind::Regular ? entry.nSize : 0;
            }
        }
        m_nFiles.fetch_add(nFiles, std::memory_order_relaxed);
        m_nBytes.fetch_add(nBytes, std::memory_order_relaxed);
        descent.push_back(frame.id);
        return true;
    };
    if (!enter(stack[0])) {
        m_bFinal = true;
        return;
    }
    while (!stack.empty() && !m_bCancel.load(std::memory_order_relaxed)) {
        CFrame& top = stack.back();
        if (top.nNext >= top.subfolders.size()) {
            CFrame child = std::move(stack.back());
            stack.pop_back();
            descent.pop_back();
            if (!stack.empty() && !stack.back().folder.IsOpen()) {
                // Back through "..": the folder must still be the one we left.
                CFolder up;
                if (fs.OpenParent(child.folder, up) || !(up.Id() == stack.back().id)) {
                    stack.back().nNext = stack.back().subfolders.size();  // moved: count no more of it
                } else {
                    stack.back().folder = std::move(up);
                }
            }
            continue;
        }
        const CFolderEntry& sub = top.subfolders[top.nNext++];
        CFrame child;
        if (fs.OpenFolderIn(top.folder, sub.strName, true, child.folder)) {
            continue;
        }
        child.id = child.folder.Id();
        // Only the root and the parents of folders reached through links stay open.
        if (!sub.bLink && stack.size() > 1) {
            top.folder.Close();
        }
        stack.push_back(std::move(child));
        if (!enter(stack.back())) {
            stack.back().nNext = 0;
            stack.back().subfolders.clear();
            descent.push_back(stack.back().id);  // popped with the frame
        }
    }
    m_bFinal.store(!m_bCancel.load(), std::memory_order_release);
}

}  // namespace kelvaro
