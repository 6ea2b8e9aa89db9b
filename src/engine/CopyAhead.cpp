/*
 * Opens and copies queued files on worker threads, each with a file system of its own. Submit
 * appends a job; Work takes it, has Run process it without holding the mutex, then marks it done
 * under the mutex, where Wait and IsDone read the mark. The cancel flag and the byte count are
 * atomic, so a running copy can use them without the mutex. Cancel leaves the workers ready for
 * more jobs; the destructor ends them.
 */
#include "engine/CopyAhead.h"

#include <chrono>
#include <utility>

namespace kelvaro {

CCopyAhead::CCopyAhead(const CFileSystem& fs, int nWorkers, std::function<std::string(const CSourceFile&)> keyOf)
    : m_keyOf(std::move(keyOf)) {
    for (int i = 0; i < nWorkers; ++i) {
        m_fileSystems.push_back(fs.NewLike());
    }
    for (auto& pFs : m_fileSystems) {
        CFileSystem& workerFs = *pFs;
        m_threads.emplace_back([this, &workerFs] { Work(workerFs); });
    }
}

CCopyAhead::~CCopyAhead() {
    Cancel();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so no worker can miss it between testing its condition and going to
        // sleep.
        m_bEnd = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void CCopyAhead::Submit(CJob& job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taken jobs stay in the queue behind m_nNext until it has caught up with the end.
        if (m_nNext == m_queue.size()) {
            m_queue.clear();  // every job queued so far is taken
            m_nNext = 0;
        }
        job.bDone = false;
        m_queue.push_back(&job);
    }
    m_wake.notify_one();
}

bool CCopyAhead::IsDone(const CJob& job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return job.bDone;
}

bool CCopyAhead::Wait(CJob& job, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_done.wait_for(lock, timeout, [&] { return job.bDone; });
}

void CCopyAhead::Cancel() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bCancel = true;
    // Jobs not started are done with nothing done.
    for (std::size_t i = m_nNext; i < m_queue.size(); ++i) {
        m_queue[i]->bDone = true;
    }
    m_queue.clear();
    m_nNext = 0;
    // Once no worker holds a job, the caller may free its jobs. The flag is cleared only after
    // that, or a running copy could miss it.
    m_done.wait(lock, [&] { return m_nRunning == 0; });
    m_bCancel = false;
    m_nBytesAhead = 0;
}

void CCopyAhead::KnowDateFolder(const std::string& strKey, std::shared_ptr<CFolder> pFolder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dateFolders[strKey] = std::move(pFolder);
}

void CCopyAhead::ForgetDateFolder(const std::string& strKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dateFolders.erase(strKey);
}

void CCopyAhead::Work(CFileSystem& fs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_bEnd || m_nNext < m_queue.size(); });
        if (m_bEnd) {
            return;
        }
        // Taken and counted under one lock, so Cancel either finds the job still queued or waits
        // for it.
        CJob& job = *m_queue[m_nNext++];
        ++m_nRunning;
        lock.unlock();
        const auto start = std::chrono::steady_clock::now();
        Run(fs, job);
        job.nMicros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        lock.lock();
        --m_nRunning;
        // Set last and under the mutex, so whoever sees it also sees the results written before.
        job.bDone = true;
        m_done.notify_all();
    }
}

void CCopyAhead::Run(CFileSystem& fs, CJob& job) {
    if (m_bCancel) {
        return;
    }
    // The first member that opens dates them all.
    const CSourceFile* pDating = nullptr;
    for (CMember& member : job.members) {
        member.ecOpen = fs.OpenSource(*job.pFolder, *member.pEntry, member.source);
        if (!member.ecOpen && pDating == nullptr) {
            pDating = &member.source;
        }
    }
    if (pDating == nullptr || !(job.bCopy || job.bReadAhead) || m_bCancel) {
        return;
    }
    job.strKey = m_keyOf(*pDating);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_dateFolders.find(job.strKey);
        if (it == m_dateFolders.end()) {
            return;  // a date this run has not met yet: the run makes its folder, then copies
        }
        // The shared handle keeps the folder open for this job even if ForgetDateFolder drops it
        // meanwhile.
        job.pDateFolder = it->second;
    }
    if (job.bReadAhead) {
        for (CMember& member : job.members) {
            if (!member.ecOpen) {
                fs.ReadAheadToCompare(member.source, *job.pDateFolder, member.pEntry->strName);
            }
        }
        job.pDateFolder.reset();
        return;
    }
    job.idDateFolder = job.pDateFolder->Id();
    // A cancelled copy ends at its next step, its temporary file dropped.
    fs.SetProgressHook([this, &job](std::int64_t nBytes) {
        job.nBytes += nBytes;
        m_nBytesAhead += nBytes;
        return !m_bCancel.load();
    });
    // A failed copy does not stop the other members; each keeps its own ecCopy.
    for (CMember& member : job.members) {
        if (!member.ecOpen && !m_bCancel) {
            member.bCopied = true;
            member.ecCopy = fs.WriteCopy(member.source, *job.pDateFolder, member.temp, member.notes);
        }
    }
    // The hook refers to this job, which may be gone when this file system serves the next one.
    fs.SetProgressHook(nullptr);
}

}  // namespace kelvaro
