#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kelvaro {

// Counts the files (every entry that is not a folder) and their bytes below a folder, on a
// thread of its own, so a run can show how far it is without waiting for the count. It only
// lists folders and reads no file, follows folder links as the run does (never twice into a
// folder on its own descent path), and keeps few folders open whatever the depth. What it has
// counted can be read at any time; Stop ends it early and waits for it.
class CTreeCounter {
public:
    CTreeCounter() = default;
    CTreeCounter(const CTreeCounter&) = delete;
    CTreeCounter& operator=(const CTreeCounter&) = delete;
    ~CTreeCounter() { Stop(); }

    void Start(const std::string& strRoot);
    void Stop();

    std::int64_t Files() const { return m_nFiles.load(std::memory_order_relaxed); }
    std::int64_t Bytes() const { return m_nBytes.load(std::memory_order_relaxed); }
    // The whole tree is counted (an unreadable folder counts as empty).
    bool IsFinal() const { return m_bFinal.load(std::memory_order_acquire); }

private:
    void Count(const std::string& strRoot);

    std::thread m_thread;
    std::atomic<std::int64_t> m_nFiles{0};
    std::atomic<std::int64_t> m_nBytes{0};
    std::atomic<bool> m_bFinal{false};
    std::atomic<bool> m_bCancel{false};
};

}  // namespace kelvaro
