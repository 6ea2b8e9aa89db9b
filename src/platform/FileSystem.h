#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kelvaro {

class CSysCalls;

// Identity of a file: device and inode. Zero inode means "not known".
struct CFileId {
    std::uint64_t nDev = 0;
    std::uint64_t nIno = 0;
    bool IsKnown() const { return nIno != 0; }
    bool operator==(const CFileId&) const = default;
};

// A time stamp with nanoseconds, in seconds since 1970-01-01 00:00:00 UTC.
struct CFileTime {
    std::int64_t nSec = 0;
    std::int64_t nNsec = 0;
};

enum class EFileKind { Regular, Folder, Fifo, Socket, CharDevice, BlockDevice, Link, Other };

// One entry of a folder listing.
struct CFolderEntry {
    std::string strName;   // the name exactly as the folder holds it (any bytes but '/' and NUL)
    bool bFolder = false;  // a folder after following links
    CFileId id;            // identity as listed (of a link's target); unknown for folders
};

// A source file opened for reading. Closes itself.
class CSourceFile {
public:
    CSourceFile() = default;
    CSourceFile(const CSourceFile&) = delete;
    CSourceFile& operator=(const CSourceFile&) = delete;
    ~CSourceFile();

    EFileKind m_kind = EFileKind::Other;
    CFileId m_id;
    std::uint32_t m_nMode = 0;  // permission bits, 07777
    std::int64_t m_nSize = 0;
    std::int64_t m_nBlocks = 0;  // 512-byte blocks allocated
    CFileTime m_atime;
    CFileTime m_mtime;

private:
    friend class CFileSystem;
    void Reset() noexcept;
    CSysCalls* m_pSys = nullptr;
    int m_nFd = -1;
};

// A copy being written in the target's folder, under no name (O_TMPFILE) or under a hidden
// name. Until it is published it is ours alone; dropping it removes it and nothing else.
class CTempFile {
public:
    CTempFile() = default;
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;
    ~CTempFile();

    // Removes the temporary file. Never touches a published name.
    void Discard() noexcept;

private:
    friend class CFileSystem;
    CSysCalls* m_pSys = nullptr;
    int m_nFd = -1;
    bool m_bAnonymous = false;    // O_TMPFILE: no name until linked
    std::string m_strFolder;      // the folder the copy is written in
    std::string m_strHiddenPath;  // the hidden name while one exists
};

// File-system services of the engine. Paths are native byte strings, never re-encoded.
// No method throws; failures come back as std::error_code (errno values, generic category).
class CFileSystem {
public:
    explicit CFileSystem(CSysCalls& sys);
    CFileSystem();

    // True when the path can be stat'ed (following links), file or folder alike.
    bool Exists(const std::string& strPath);

    // Whether the path is a folder (following links); an error when it cannot be stat'ed.
    std::error_code IsFolder(const std::string& strPath, bool& bFolder);

    // Creates one folder (mode 0777 less the umask) whose parent exists.
    std::error_code CreateFolder(const std::string& strPath);

    // Lists a folder without "." and "..", sorted by name in byte order, and tells the folder's
    // own identity (after following links). An entry whose link cannot be followed is a file.
    std::error_code ListFolder(const std::string& strPath, CFileId& idFolder, std::vector<CFolderEntry>& entries);

    // Identity of what the path names, not following a final link. bExists false (and no
    // error) when nothing is there.
    std::error_code Identify(const std::string& strPath, bool& bExists, CFileId& id);

    // Opens a file for reading without blocking (a FIFO would block here until a writer
    // appears) and describes what was opened. The caller decides what to do with a kind
    // other than Regular; nothing is read yet.
    std::error_code OpenSource(const std::string& strPath, CSourceFile& source);

    // Creates a temporary file, readable by its owner only, in strFolder and copies the
    // source into it: contents (holes kept), permission bits without setuid, setgid and
    // sticky, last-access and last-write times with nanoseconds. On failure the temporary
    // file is already removed.
    std::error_code WriteCopy(CSourceFile& source, const std::string& strFolder, CTempFile& temp);

    // Gives the copy the name strTarget only if that name is free: EEXIST when it is taken,
    // which is never replaced. On success the temporary file is consumed.
    std::error_code PublishNew(CTempFile& temp, const std::string& strTarget);

    // Gives the copy the name strTarget, replacing whatever file stands there atomically.
    std::error_code PublishOver(CTempFile& temp, const std::string& strTarget);

    // Called after every chunk of a copy (a few megabytes at most), so a window can repaint
    // during one large file. It must not use this object.
    void SetProgressHook(std::function<void()> onProgress) { m_onProgress = std::move(onProgress); }

    // Removes the hidden temporary files that a run killed before it could publish or remove
    // them left in strFolder: only names of our own pattern whose process no longer exists.
    void RemoveStaleTemps(const std::string& strFolder);

private:
    std::error_code CopyData(int nIn, int nOut, const CSourceFile& source);
    std::error_code CopyRange(int nIn, int nOut, std::int64_t nLength, bool bToEof, bool& bFallback);
    std::error_code ReadWrite(int nIn, int nOut, std::int64_t nLength, bool bToEof);
    std::string NextHiddenPath(const std::string& strFolder);
    std::error_code CreateTemp(const std::string& strFolder, CTempFile& temp);
    std::error_code LinkTemp(CTempFile& temp, const std::string& strName);
    std::error_code LinkHidden(CTempFile& temp);
    std::error_code CloseTemp(CTempFile& temp);
    void ReportProgress() {
        if (m_onProgress) {
            m_onProgress();
        }
    }

    CSysCalls& m_sys;
    bool m_bProcFd;                // /proc/self/fd is there to link an O_TMPFILE file by
    bool m_bEmptyPathLink = true;  // linkat(AT_EMPTY_PATH) works for us: no /proc path to resolve
    unsigned m_nHiddenSeq = 0;
    std::vector<char> m_buffer;
    std::function<void()> m_onProgress;
};

// True for errors after which every further copy to the same output would fail too.
bool IsOutputFatal(const std::error_code& ec);

}  // namespace kelvaro
