#include "engine/TreeCounter.h"

#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace kelvaro {

namespace {

// How long Stop waits for a count to notice it: long enough for one listing of a folder on a
// healthy disk to end, short enough that nobody notices the wait.
constexpr auto kStopWait = std::chrono::milliseconds(200);

}  // namespace

void CTreeCounter::Start(const std::string& strRoot, std::shared_ptr<CFileSystem> pFs) {
    Stop();
    m_pShared = std::make_shared<CShared>();
    m_thread = std::thread([pShared = m_pShared, strRoot, pFs = std::move(pFs)]() mutable {
        if (!pFs) {
            // A file system of its own: its buffers are not the run's.
            pFs = std::make_shared<CFileSystem>();
        }
        Count(*pShared, strRoot, *pFs);
        std::lock_guard<std::mutex> lock(pShared->mutex);
        pShared->bEnded = true;
        pShared->ended.notify_all();
    });
}

void CTreeCounter::Stop() {
    if (!m_thread.joinable()) {
        return;
    }
    m_pShared->bCancel = true;
    bool bEnded = false;
    {
        std::unique_lock<std::mutex> lock(m_pShared->mutex);
        bEnded = m_pShared->ended.wait_for(lock, kStopWait, [&] { return m_pShared->bEnded; });
    }
    if (bEnded) {
        m_thread.join();
    } else {
        // Held in the kernel: it ends when its call returns, if ever, and the process need not
        // wait for that. It owns what it uses.
        m_thread.detach();
    }
}

void CTreeCounter::Count(CShared& shared, const std::string& strRoot, CFileSystem& fs) {
    struct CFrame {
        CFolder folder;
        CFileId id;
        std::vector<CFolderEntry> subfolders;
        std::size_t nNext = 0;
    };
    std::vector<CFrame> stack(1);
    if (fs.OpenFolder(strRoot, stack[0].folder)) {
        shared.bFinal = true;
        return;
    }
    stack[0].id = stack[0].folder.Id();
    // Each folder once, as the run walks it: a second way to it (a link, a loop) adds nothing.
    std::set<CFileId> counted;
    std::vector<CFolderEntry> entries;
    const auto enter = [&](CFrame& frame) {
        if (!counted.insert(frame.id).second || fs.ListFolder(frame.folder, EListing::Classify, entries) ||
            shared.bCancel.load(std::memory_order_relaxed)) {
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
        shared.nFiles.fetch_add(nFiles, std::memory_order_relaxed);
        shared.nBytes.fetch_add(nBytes, std::memory_order_relaxed);
        return true;
    };
    if (!enter(stack[0])) {
        shared.bFinal = !shared.bCancel.load();
        return;
    }
    while (!stack.empty() && !shared.bCancel.load(std::memory_order_relaxed)) {
        CFrame& top = stack.back();
        if (top.nNext >= top.subfolders.size()) {
            CFrame child = std::move(stack.back());
            stack.pop_back();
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
        }
    }
    shared.bFinal.store(!shared.bCancel.load(), std::memory_order_release);
}

}  // namespace kelvaro
