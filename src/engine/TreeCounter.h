#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kelvaro {

class CFileSystem;

// Counts the files (every entry that is not a folder) and their bytes below a folder, on a
// thread of its own, so a run can show how far it is without waiting for the count. It walks
// the tree with the run's own walk (CTreeWalk: each folder once by its identity, loops cut,
// unreadable folders counted as empty, a folder moved away found again or left), only lists
// folders and reads no file. What it has counted can be read at any time. Stop ends it at
// the next entry of the listing it is in, and never waits for it long: a count held in the
// kernel (a mount that stopped answering) is left behind with the state it shares, and its
// numbers are no longer read.
class CTreeCounter {
public:
    CTreeCounter() = default;
    CTreeCounter(const CTreeCounter&) = delete;
    CTreeCounter& operator=(const CTreeCounter&) = delete;
    ~CTreeCounter() { Stop(); }

    // Counts below strRoot through pFs (kept alive by the count as long as it runs), or through
    // a file system of its own when none is given.
    void Start(const std::string& strRoot, std::shared_ptr<CFileSystem> pFs = nullptr);
    void Stop();

    std::int64_t Files() const { return m_pShared ? m_pShared->nFiles.load(std::memory_order_relaxed) : 0; }
    std::int64_t Bytes() const { return m_pShared ? m_pShared->nBytes.load(std::memory_order_relaxed) : 0; }
    // The whole tree is counted (an unreadable folder counts as empty).
    bool IsFinal() const { return m_pShared && m_pShared->bFinal.load(std::memory_order_acquire); }

private:
    // What the counting thread and its owner share: the thread holds it as long as it runs.
    struct CShared {
        std::atomic<std::int64_t> nFiles{0};
        std::atomic<std::int64_t> nBytes{0};
        std::atomic<bool> bFinal{false};
        std::atomic<bool> bCancel{false};
        std::mutex mutex;
        std::condition_variable ended;
        bool bEnded = false;  // under mutex
    };

    static void Count(CShared& shared, const std::string& strRoot, CFileSystem& fs);

    std::shared_ptr<CShared> m_pShared;
    std::thread m_thread;
};

}  // namespace kelvaro
