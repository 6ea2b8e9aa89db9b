#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef _WIN32
struct stat;
#endif

namespace kelvaro {

class CSysCalls;

// Identity of a file: device and inode (on Windows: volume serial number and file index).
// Zero inode means "not known".
struct CFileId {
    std::uint64_t nDev = 0;
    std::uint64_t nIno = 0;
    bool IsKnown() const { return nIno != 0; }
    bool operator==(const CFileId&) const = default;
    bool operator<(const CFileId& other) const { return nDev != other.nDev ? nDev < other.nDev : nIno < other.nIno; }
};

// A time stamp with nanoseconds, in seconds since 1970-01-01 00:00:00 UTC.
struct CFileTime {
    std::int64_t nSec = 0;
    std::int64_t nNsec = 0;
    bool operator==(const CFileTime&) const = default;
};

// What an entry is after following links. Missing: a link whose target does not exist.
enum class EFileKind { Regular, Folder, Fifo, Socket, CharDevice, BlockDevice, Link, Missing, Other };

// Reasons of our own, for what the system's error codes cannot say.
enum class EFsError {
    LinkedFolder = 1,    // a folder we must not follow is a link
    NotAFolder,          // a name we write into is taken by something that is not a folder
    ChangedWhileCopied,  // the source's size or times moved, or it gave more bytes than it has
    Replaced,            // what was opened is not the file that was listed
    DanglingLink,        // a link to a missing file
    Moved,               // a folder being sorted was moved or replaced meanwhile
    ReservedName,        // a name the system's own programs cannot open (Windows: CON, NUL, "name.")
};
const std::error_category& FsCategory();
inline std::error_code make_error_code(EFsError e) {
    return {static_cast<int>(e), FsCategory()};
}

}  // namespace kelvaro

template <>
struct std::is_error_code_enum<kelvaro::EFsError> : std::true_type {};

namespace kelvaro {

// The separator the system's paths are written with: trimmed from an output root, put between
// a folder and a name, and where a file-name part begins.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A folder held open: whatever is done through it happens in that folder, even when its path
// is renamed or replaced by a link meanwhile. Closes itself. Only CFileSystem opens one.
class CFolder {
public:
    CFolder() = default;
    CFolder(CFolder&& other) noexcept { Swap(other); }
    CFolder& operator=(CFolder&& other) noexcept {
        CFolder(std::move(other)).Swap(*this);
        return *this;
    }
    ~CFolder() { Close(); }

    bool IsOpen() const { return m_hNative >= 0; }
    // The folder's identity, as it was when opened.
    const CFileId& Id() const { return m_id; }
    void Close() noexcept;

private:
    friend class CFileSystem;
    void Swap(CFolder& other) noexcept {
        std::swap(m_hNative, other.m_hNative);
        std::swap(m_pSys, other.m_pSys);
        std::swap(m_id, other.m_id);
    }
    std::intptr_t m_hNative = -1;
    CSysCalls* m_pSys = nullptr;
    CFileId m_id;
};

// One entry of a folder listing.
struct CFolderEntry {
    std::string strName;  // the name exactly as the folder holds it (any bytes but '/' and NUL; UTF-8 on Windows)
    EFileKind kind = EFileKind::Other;  // after following links; Missing for a link that leads nowhere
    bool bLink = false;                 // the entry itself is a link (it was followed to classify it)
    CFileId id;                         // identity after following links, when classified
    std::int64_t nSize = 0;             // size in bytes, when classified
    std::error_code ecClassify;         // why it could not be classified (kind is then Other or Missing)
    bool IsFolder() const { return kind == EFileKind::Folder; }
};

// How much a listing says of each entry.
enum class EListing {
    Classify,     // kind and identity of every entry, following links (one stat per entry)
    FoldersOnly,  // only which entries are folders (following links); other kinds are left Other
};

// A source file opened for reading. Closes itself.
class CSourceFile {
public:
    CSourceFile() = default;
    CSourceFile(const CSourceFile&) = delete;
    CSourceFile& operator=(const CSourceFile&) = delete;
    ~CSourceFile();

    CFileId m_id;
    std::uint32_t m_nMode = 0;  // permission bits, 07777
    std::int64_t m_nSize = 0;
    std::int64_t m_nBlocks = 0;  // 512-byte blocks allocated
    CFileTime m_atime;
    CFileTime m_mtime;
    CFileTime m_ctime;

    // The open descriptor (a HANDLE on Windows), for readers that look inside the file without
    // opening it again; -1 when nothing is open. Reading through it must not move its file
    // position.
#ifdef _WIN32
    std::intptr_t Handle() const {
        return m_hFile;
    }
#else
    int Handle() const {
        return m_nFd;
    }
#endif

private:
    friend class CFileSystem;
    void Reset() noexcept;
#ifdef _WIN32
    std::intptr_t m_hFile = -1;       // HANDLE
    std::uint32_t m_nAttributes = 0;  // FILE_ATTRIBUTE_* of the source
#else
    CSysCalls* m_pSys = nullptr;
    int m_nFd = -1;
    std::uint32_t m_nGid = 0;  // the owning group
#endif
};

// What a finished copy could not take along from its source (the output cannot hold it). The
// copy itself is whole and never grants access its source does not.
struct CCopyNotes {
    std::string strNotKept;  // "its extended attributes", "its ACL", or both; empty when all was kept
    std::error_code ec;      // why
};

// A copy being written in the target's folder, under no name (O_TMPFILE) or under a hidden
// name of our own. Until it is published it is ours alone; dropping it removes it and nothing
// else. The folder it is written in must stay open until the copy is published or dropped.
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
#ifdef _WIN32
    std::intptr_t m_hFile = -1;       // HANDLE, opened with delete access so it can be renamed and removed
    std::intptr_t m_hFolder = -1;     // the folder the copy is written in (borrowed)
    std::uint32_t m_nAttributes = 0;  // FILE_ATTRIBUTE_* the published copy takes
#else
    CSysCalls* m_pSys = nullptr;
    int m_nFd = -1;
    int m_nFolderFd = -1;         // the folder the copy is written in (borrowed)
    bool m_bAnonymous = false;    // O_TMPFILE: no name until linked
    std::string m_strHiddenName;  // the hidden name in that folder while one exists
#endif
};

// File-system services of the engine. Paths and names are native byte strings, never
// re-encoded. No method throws; failures come back as std::error_code (errno values in the
// generic category, or EFsError). Everything below an opened folder is reached through the
// folder's handle, so a path changed meanwhile cannot redirect it.
class CFileSystem {
public:
#ifndef _WIN32
    explicit CFileSystem(CSysCalls& sys);
#endif
    CFileSystem();

    // True when the path can be stat'ed (following links), file or folder alike.
    bool Exists(const std::string& strPath);

    // Whether the path is a folder (following links); an error when it cannot be stat'ed.
    std::error_code IsFolder(const std::string& strPath, bool& bFolder);

    // Creates one folder (mode 0777 less the umask) whose parent exists.
    std::error_code CreateFolder(const std::string& strPath);

    // Opens the folder a path names, following links (a link typed by the user is theirs).
    std::error_code OpenFolder(const std::string& strPath, CFolder& folder);

    // Opens the entry strName of parent as a folder. With bFollowLinks false, a link is
    // refused (EFsError::LinkedFolder) and so is anything else that is not a folder
    // (EFsError::NotAFolder).
    std::error_code OpenFolderIn(const CFolder& parent, const std::string& strName, bool bFollowLinks, CFolder& folder);

    // Opens the parent of a folder ("..": across a mount point too).
    std::error_code OpenParent(const CFolder& child, CFolder& parent);

    // Creates the folder strName in parent (mode 0777 less the umask); EEXIST when the name is taken.
    std::error_code MakeFolderIn(const CFolder& parent, const std::string& strName);

    // Whether folder is idAncestor or lies somewhere below it, by walking up from it by handle.
    // Anything that keeps this from being decided (an error, a parent that cannot be opened)
    // leaves bWithin true and comes back as the error: when in doubt, inside.
    std::error_code IsWithin(const CFolder& folder, const CFileId& idAncestor, bool& bWithin);

    // Whether this process may create files in the folder (permissions, ACLs, a read-only mount).
    std::error_code CheckWritable(const CFolder& folder);

    // Lists a folder without "." and "..": sorted by name in byte order on POSIX, in the file
    // system's own order on Windows.
    std::error_code ListFolder(const CFolder& folder, EListing listing, std::vector<CFolderEntry>& entries);

    // Identity of what strName in folder is, not following a final link. bExists false (and
    // no error) when nothing is there.
    std::error_code Identify(const CFolder& folder, const std::string& strName, bool& bExists, CFileId& id);

    // Opens a listed regular file (entry.kind Regular) for reading and checks that it is the
    // file that was listed (EFsError::Replaced otherwise). Nothing else is ever opened, not even
    // for a moment: a FIFO's waiting writer would be released and lose its data, a device could
    // act on being opened. What stands at the name is looked at by handle before it is opened.
    std::error_code OpenSource(const CFolder& folder, const CFolderEntry& entry, CSourceFile& source);

    // Whether strName in folder is a regular file (not following a link) with exactly the
    // source's bytes: sizes first, then both files read once in large blocks up to the first
    // difference. bSame false, and no error, for anything else standing there and for a file
    // that cannot be opened or read: what cannot be read is not the same. Only a regular file
    // is ever opened. EFsError::ChangedWhileCopied when the source moved during the comparison.
    std::error_code HasSameContents(CSourceFile& source, const CFolder& folder, const std::string& strName,
                                    bool& bSame);

    // Whether a copy may be given the name strName: EFsError::ReservedName for a name that the
    // system accepts below a handle but its own programs cannot open (on Windows: CON, NUL.txt,
    // COM1, names ending in a dot or a space, ...). Every name passes on POSIX.
    static std::error_code CheckName(const std::string& strName);

    // The form in which two names are the same name in a folder: the name itself on POSIX, its
    // upper case on Windows (names collide whatever their letter case).
    static std::string NameKey(const std::string& strName);

    // Puts everything this process wrote below folder on the disk, so that nothing of it is
    // lost when the power goes or the medium is pulled (POSIX: syncfs on the file system that
    // holds folder). On Windows every copy is flushed before it is published, and this does
    // nothing.
    std::error_code FlushFileSystem(const CFolder& folder);

    // Creates a temporary file, readable by its owner only, in folder and copies the source
    // into it: contents (holes kept), permission bits without setuid, setgid and sticky,
    // extended attributes and ACL where the folder can hold them (notes tells what it could
    // not), last-access and last-write times with nanoseconds. The copy grants no access its
    // source does not, whatever the folder passes on: its group is the source's where this
    // process may set it and has no permissions otherwise, and an ACL the folder's default ACL
    // gave it is removed when the source has none. EFsError::ChangedWhileCopied
    // when the source's size or times moved meanwhile or it gave more bytes than its size.
    // On failure the temporary file is already removed.
    std::error_code WriteCopy(CSourceFile& source, const CFolder& folder, CTempFile& temp, CCopyNotes& notes);

    // Gives the copy the name strName in its folder only if that name is free: EEXIST when
    // it is taken, which is never replaced. On success the temporary file is consumed.
    std::error_code PublishNew(CTempFile& temp, const std::string& strName);

    // Gives the copy the name strName in its folder, replacing whatever file stands there
    // atomically.
    std::error_code PublishOver(CTempFile& temp, const std::string& strName);

    // Called after every chunk of a copy or comparison (a few megabytes at most) with the
    // bytes it moved, so a window can repaint and show progress during one large file. It
    // must not use this object.
    void SetProgressHook(std::function<void(std::int64_t nBytes)> onProgress) {
        m_onProgress = std::move(onProgress);
    }

    // How many folder handles a run may keep open at once for reuse, well within the
    // process's open-file limit.
    std::size_t FolderHandleBudget();

    // Removes the temporary files that a run which ended before it could publish or remove
    // them left in folder: only files that carry our mark, belong to this user and whose
    // writer is gone (no process anywhere holds its lock). Anything it cannot prove is left.
    void RemoveStaleTemps(const CFolder& folder);

private:
#ifdef _WIN32
    std::error_code CopyData(std::intptr_t hIn, std::intptr_t hOut, const CSourceFile& source);
    std::error_code CheckUnchanged(const CSourceFile& source);
    std::error_code Rename(CTempFile& temp, const std::string& strName, bool bReplace);

    unsigned m_nSeq = 0;
    std::vector<char> m_buffer;
    std::vector<char> m_compare;
#else
    std::error_code OpenFolderAt(int nParent, const std::string& strName, bool bFollowLinks, CFolder& folder);
    // Opens strName in nDirFd with nFlags only if it is a regular file (EFsError::Replaced
    // otherwise), st its stat: looked at through an O_PATH handle first, which opens nothing.
    std::error_code OpenRegularAt(int nDirFd, const char* pszName, bool bFollowLinks, int nFlags, struct ::stat& st,
                                  int& nFd);
    std::ptrdiff_t ListXattrNames(const CSourceFile& source);
    std::error_code CopyAttributes(const CSourceFile& source, int nOut, std::ptrdiff_t nNames, bool bForeignGroup,
                                   CCopyNotes& notes);
    std::error_code CopyData(int nIn, int nOut, const CSourceFile& source);
    std::error_code CopySparse(int nIn, int nOut, const CSourceFile& source, bool& bDone);
    std::error_code CopyRange(int nIn, int nOut, std::int64_t nLength, std::int64_t& nDone, bool& bFallback);
    // Copies with read and write: exactly nLength bytes (bExact, fewer at an early end), or
    // everything up to the end but never more than nLength.
    std::error_code ReadWrite(int nIn, int nOut, std::int64_t nLength, bool bExact, std::int64_t& nDone);
    std::error_code CheckUnchanged(const CSourceFile& source);
    std::error_code CreateTemp(int nFolderFd, CTempFile& temp);
    std::error_code LinkTemp(CTempFile& temp, const std::string& strName);
    std::error_code GiveHiddenName(CTempFile& temp);
    std::error_code Flush(CTempFile& temp);

    CSysCalls& m_sys;
    bool m_bProcFd;                // /proc/self/fd is there to link an O_TMPFILE file by
    bool m_bEmptyPathLink = true;  // linkat(AT_EMPTY_PATH) works for us: no /proc path to resolve
    unsigned m_nSeq = 0;
    std::vector<char> m_buffer;
    std::vector<char> m_compare;
    std::vector<char> m_xattrNames;
    std::vector<char> m_xattrValue;
#endif
    void ReportProgress(std::int64_t nBytes) {
        if (m_onProgress) {
            m_onProgress(nBytes);
        }
    }
    std::function<void(std::int64_t)> m_onProgress;
};

// True for errors after which every further copy to the same output would fail too.
bool IsOutputFatal(const std::error_code& ec);

}  // namespace kelvaro
