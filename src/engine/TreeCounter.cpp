#include "engine/TreeCounter.h"

#include <chrono>
#include <utility>
#include <vector>

#include "engine/TreeWalk.h"
#include "platform/FileSystem.h"

namespace kelvaro {

namespace {

// How long Stop waits for a count to notice it: the count looks between every two entries it
// lists, so on a healthy disk this is long enough by far, and short enough that nobody notices.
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

namespace {

// Counts what the walk lists: every entry that is not a folder is a file the run will meet.
class CCountVisitor : public CWalkVisitor {
public:
    explicit CCountVisitor(std::atomic<std::int64_t>& nFiles, std::atomic<std::int64_t>& nBytes,
                           const std::atomic<bool>& bCancel)
        : m_nFiles(nFiles), m_nBytes(nBytes), m_bCancel(bCancel) {}

    bool OnFolder(const std::string& /*strPath*/, const CFolder& /*folder*/,
                  const std::vector<CFolderEntry>& entries) override {
        std::int64_t nFiles = 0;
        std::int64_t nBytes = 0;
        for (const CFolderEntry& entry : entries) {
            if (!entry.IsFolder()) {
                ++nFiles;
                nBytes += entry.kind == EFileKind::Regular ? entry.nSize : 0;
            }
        }
        m_nFiles.fetch_add(nFiles, std::memory_order_relaxed);
        m_nBytes.fetch_add(nBytes, std::memory_order_relaxed);
        return true;
    }

    bool KeepWalking() override { return !m_bCancel.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t>& m_nFiles;
    std::atomic<std::int64_t>& m_nBytes;
    const std::atomic<bool>& m_bCancel;
};

}  // namespace

void CTreeCounter::Count(CShared& shared, const std::string& strRoot, CFileSystem& fs) {
    // The run's own walk, so the count meets what the run meets; it takes each folder's
    // subfolders from the listing it counted, where the run lists them again after its files.
    CCountVisitor visitor(shared.nFiles, shared.nBytes, shared.bCancel);
    CTreeWalk walk(fs, CTreeWalk::ESubfolders::FromListing);
    const bool bWhole = walk.Walk(strRoot, visitor);
    shared.bFinal.store(bWhole && !shared.bCancel.load(), std::memory_order_release);
}

}  // namespace kelvaro
