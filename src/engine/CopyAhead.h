#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"

namespace kelvaro {

// Copies that run ahead of a run on worker threads, so files whose every file-system call
// waits on a network or a device wait together. A worker opens a source and, where asked,
// copies it into a temporary file of its date folder (or reads ahead what a comparison will
// read); it never names, publishes, logs or counts anything: the run takes each file's result
// in walk order and goes on with it as if it had done that part itself, so names, log lines
// and counts are those of one file after the other. A copy the run does not take (Stop, an
// output that can take no more, a file that changed) is dropped with its temporary file.
class CCopyAhead {
public:
    // One file of a job, with what a worker made of it (set by the worker, read by the run
    // once Wait says the job is done).
    struct CMember {
        const CFolderEntry* pEntry = nullptr;
        std::error_code ecOpen;
        CSourceFile source;
        bool bCopied = false;  // a temporary copy was tried (ecCopy says how it went)
        std::error_code ecCopy;
        CTempFile temp;
        CCopyNotes notes;
    };

    // The files of the folder being sorted that go together (a photo with its companions, or a
    // file alone): one job, dated by its first member that opens, all copied to that date.
    struct CJob {
        // For nMembers files, the one that dates them first.
        explicit CJob(std::size_t nMembers) : members(nMembers) {}

        const CFolder* pFolder = nullptr;  // the sources' folder, open while the run is in it
        std::vector<CMember> members;
        bool bCopy = false;  // copy them too when their date folder is known, not only open them
        // Or, for "Skip Identical", have the first bytes of each and of the file of its name in
        // its date folder read into the cache, so the run's comparisons do not wait for them.
        bool bReadAhead = false;

        // Set by the worker.
        std::string strKey;                    // the date key the copies were made for
        CFileId idDateFolder;                  // and the identity of the date folder they were written in
        std::shared_ptr<CFolder> pDateFolder;  // the date folder's handle the temporary files lie in
        std::atomic<std::int64_t> nBytes{0};   // bytes moved so far
        std::int64_t nMicros = 0;              // how long the worker took over it
        bool bDone = false;                    // guarded by the queue's mutex
    };

    // nWorkers threads over file systems like fs; keyOf gives a source's date key (it must be
    // safe to call on any thread).
    CCopyAhead(const CFileSystem& fs, int nWorkers, std::function<std::string(const CSourceFile&)> keyOf);
    ~CCopyAhead();
    CCopyAhead(const CCopyAhead&) = delete;
    CCopyAhead& operator=(const CCopyAhead&) = delete;

    int Workers() const { return static_cast<int>(m_threads.size()); }

    // Queues a job; it stays the caller's, and must outlive its work (Cancel, or Wait).
    void Submit(CJob& job);
    // Whether a worker is through with the job.
    bool IsDone(const CJob& job);
    // Waits at most this long for the job: true when it is done.
    bool Wait(CJob& job, std::chrono::milliseconds timeout);
    // Ends every queued and running job (a running copy stops at its next step) and waits for
    // the workers to let go of them.
    void Cancel();

    // The date folders copies may be written in, by key: a handle of their own, so the run may
    // close or reopen its own at any time.
    void KnowDateFolder(const std::string& strKey, std::shared_ptr<CFolder> pFolder);
    void ForgetDateFolder(const std::string& strKey);

    // Bytes copied by jobs not yet taken by the run.
    std::int64_t BytesAhead() const { return m_nBytesAhead.load(); }
    // The run took this job's bytes: they leave the count above.
    void Took(const CJob& job) { m_nBytesAhead -= job.nBytes.load(); }

private:
    void Work(CFileSystem& fs);
    void Run(CFileSystem& fs, CJob& job);

    std::function<std::string(const CSourceFile&)> m_keyOf;
    std::mutex m_mutex;
    std::condition_variable m_wake;  // a job queued, or the end
    std::condition_variable m_done;  // a job done
    std::vector<CJob*> m_queue;      // in the order they are to be taken
    std::size_t m_nNext = 0;         // the next job of the queue to start
    int m_nRunning = 0;
    bool m_bEnd = false;
    std::atomic<bool> m_bCancel{false};
    std::atomic<std::int64_t> m_nBytesAhead{0};
    std::map<std::string, std::shared_ptr<CFolder>> m_dateFolders;  // guarded by m_mutex
    std::vector<std::unique_ptr<CFileSystem>> m_fileSystems;        // one for each worker, and the last for the caller
    std::vector<std::thread> m_threads;
};

}  // namespace kelvaro
