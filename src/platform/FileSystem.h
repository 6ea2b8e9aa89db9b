#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

// This platform's private part of the classes below: what a handle is, what each object keeps.
#include "FileSystemNative.h"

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

    bool IsOpen() const { return m_native.h != kNoHandle; }
    // The folder's identity, as it was when opened.
    const CFileId& Id() const { return m_id; }
    void Close() noexcept;

private:
    friend class CFileSystem;
    friend class CPlatformFs;
    void Swap(CFolder& other) noexcept {
        std::swap(m_native, other.m_native);
        std::swap(m_id, other.m_id);
    }
    CFolderNative m_native;
    CFileId m_id;
};

// One entry of a folder listing.
struct CFolderEntry {
    std::string strName;  // the name exactly as the folder holds it (any bytes but '/' and NUL; UTF-8 on Windows)
    EFileKind kind = EFileKind::Other;  // after following links; Missing for a link that leads nowhere
    bool bLink = false;                 // the entry itself is a link (it was followed to classify it)
    CFileId id;                         // identity after following links, when classified
    std::int64_t nSize = 0;             // size in bytes, when classified (-1: not known, see bTyped)
    std::error_code ecClassify;         // why it could not be classified (kind is then Other or Missing)
    // A regular file, and no link, as the listing itself said (EListing::ToOpen): its identity
    // is the one the listing gave, its size is not known until it is opened.
    bool bTyped = false;
    bool IsFolder() const { return kind == EFileKind::Folder; }
};

// How much a listing says of each entry.
enum class EListing {
    Classify,     // kind and identity of every entry, following links (one look at each entry)
    FoldersOnly,  // only which entries are folders (following links); other kinds are left Other
    // As Classify, but on a local file system whose listing gives each entry's type and the
    // number its file is known by, a regular file is taken as the listing says (bTyped, one
    // look fewer a file): for a walk that opens every file it uses with OpenSource, which
    // checks it is that file.
    ToOpen,
};

// Called between two entries of a listing; false ends the listing
// (std::errc::operation_canceled), so a walk can be cancelled within a large folder.
using FKeepListing = std::function<bool()>;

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
    // opening it again; kNoHandle when nothing is open. Reading through it must not move its
    // file position.
    NativeHandle Handle() const { return m_native.h; }

private:
    friend class CFileSystem;
    friend class CPlatformFs;
    void Reset() noexcept;
    CSourceNative m_native;
};

// What a finished copy could not take along from its source (the output cannot hold it). The
// copy itself is whole and never grants access its source does not.
struct CCopyNotes {
    std::string strNotKept;  // "its extended attributes", "its ACL", or both; empty when all was kept
    std::error_code ec;      // why
};

// A copy being written in the target's folder, under no name (POSIX: O_TMPFILE) or under a
// hidden name of our own. Until it is published it is ours alone; dropping it removes it and nothing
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
    friend class CPlatformFs;
    CTempNative m_native;
};

// File-system services of the engine, one contract over POSIX and over Win32 (each promise
// below holds on both unless it names one; tests/platform/FileSystemContractTest.cpp shows them
// on both). Paths and names are byte strings, never re-encoded: the system's own bytes on
// POSIX, UTF-8 on Windows. No method throws; failures come back as std::error_code: the errno
// values the engine tells apart in the generic category on both platforms (ENOENT, EEXIST,
// ENOTDIR, ENAMETOOLONG, ENOSPC, EROFS), EFsError, or the system's own code. Everything below
// an opened folder is reached through the folder's handle, so a path changed meanwhile cannot
// redirect it.
class CFileSystem {
public:
    CFileSystem();
    // POSIX only: every call to the kernel through sys (tests inject faults through it).
    explicit CFileSystem(CSysCalls& sys);

    // Another object over the same system (the same calls on POSIX), for a second thread: an
    // object is used by one thread at a time, handles may be shared between threads.
    std::unique_ptr<CFileSystem> NewLike() const;

    // True when the path's attributes can be read (following links), file or folder alike.
    bool Exists(const std::string& strPath);

    // Whether the path is a folder (following links); an error when it cannot be looked at.
    std::error_code IsFolder(const std::string& strPath, bool& bFolder);

    // Creates one folder whose parent exists (POSIX: mode 0777 less the umask).
    std::error_code CreateFolder(const std::string& strPath);

    // Opens the folder a path names, following links (a link typed by the user is theirs).
    std::error_code OpenFolder(const std::string& strPath, CFolder& folder);

    // Opens the entry strName of parent as a folder. With bFollowLinks false, a link is
    // refused (EFsError::LinkedFolder) and so is anything else that is not a folder
    // (EFsError::NotAFolder).
    std::error_code OpenFolderIn(const CFolder& parent, const std::string& strName, bool bFollowLinks, CFolder& folder);

    // Opens the parent of a folder (POSIX: "..", across a mount point too; Windows: by the
    // folder's file id or its path, and an error at the root of a volume).
    std::error_code OpenParent(const CFolder& child, CFolder& parent);

    // Creates the folder strName in parent (POSIX: mode 0777 less the umask); EEXIST when the
    // name is taken.
    std::error_code MakeFolderIn(const CFolder& parent, const std::string& strName);

    // Whether folder is idAncestor or lies somewhere below it, by walking up from it by handle.
    // Anything that keeps this from being decided (an error, a parent that cannot be opened)
    // leaves bWithin true and comes back as the error: when in doubt, inside.
    std::error_code IsWithin(const CFolder& folder, const CFileId& idAncestor, bool& bWithin);

    // Whether this process may create files in the folder (permissions, ACLs, a read-only mount).
    std::error_code CheckWritable(const CFolder& folder);
    // The same, asked without creating anything, for a preview: on POSIX as CheckWritable; on
    // Windows only creating a file tells, and this says yes.
    std::error_code LooksWritable(const CFolder& folder);

    // Lists a folder without "." and "..", sorted by name in the byte order of the names
    // (UTF-8 on Windows), whatever order the file system keeps. keepListing, when given, is asked before every entry;
    // when it says no, the listing ends with std::errc::operation_canceled and no entries.
    std::error_code ListFolder(const CFolder& folder, EListing listing, std::vector<CFolderEntry>& entries,
                               const FKeepListing& keepListing = nullptr);

    // Identity of what strName in folder is, not following a final link. bExists false (and
    // no error) when nothing is there.
    std::error_code Identify(const CFolder& folder, const std::string& strName, bool& bExists, CFileId& id);

    // Opens a listed regular file (entry.kind Regular) for reading and checks that it is the
    // file that was listed (EFsError::Replaced otherwise); a file typed by the listing must
    // still be no link. Nothing else is ever opened, not even for a moment: a FIFO's waiting
    // writer would be released and lose its data, a device could act on being opened. What
    // stands at the name is looked at by handle before it is opened.
    std::error_code OpenSource(const CFolder& folder, const CFolderEntry& entry, CSourceFile& source);

    // Whether strName in folder is a regular file (not following a link) with exactly the
    // source's bytes: sizes first, then both files read once in large blocks up to the first
    // difference. bSame false, and no error, for anything else standing there and for a file
    // that cannot be opened or read: what cannot be read is not the same (but no descriptor
    // left to open it is an error: see IsOutOfDescriptors). Only a regular file is ever opened.
    // EFsError::ChangedWhileCopied when the source moved during the comparison; std::errc::operation_canceled when the
    // progress hook ended it.
    std::error_code HasSameContents(CSourceFile& source, const CFolder& folder, const std::string& strName,
                                    bool& bSame);

    // Has the system read the first bytes of the source, and of a regular file of its size at
    // strName in folder, into its cache without waiting for them, so that a comparison of the
    // two finds them there: on a cold disk or a share the reads of many files then overlap.
    // Opens only what HasSameContents would open, the same way, and changes nothing.
    void ReadAheadToCompare(const CSourceFile& source, const CFolder& folder, const std::string& strName);

    // Reads up to nWant bytes of an open file at nAt without moving its position (a reader that
    // looks inside a source leaves it where a copy starts); nGot 0 at its end.
    std::error_code ReadAt(const CSourceFile& file, char* pData, std::size_t nWant, std::int64_t nAt,
                           std::size_t& nGot);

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

    // The bytes this process may still write on the file system that holds folder (POSIX: what
    // is free to users who are not root; Windows: what the caller's quota leaves).
    std::error_code FreeSpace(const CFolder& folder, std::int64_t& nFree);

    // Creates a temporary file in folder, that no other user or program can open while it is
    // written, and copies the source into it: its contents and its last-access and last-write
    // times. EFsError::ChangedWhileCopied when the source's size or times moved meanwhile or
    // it gave more bytes than its size; std::errc::operation_canceled when the progress hook
    // ended it between two steps. On failure the temporary file is already removed.
    // POSIX: the file has no name (O_TMPFILE) or one readable by its owner only; holes are
    // kept; the copy takes the permission bits without setuid, setgid and sticky, and the
    // extended attributes and ACL where the folder can hold them (notes tells what it could
    // not), times with nanoseconds.
    // It grants no access its source does not, whatever the folder passes on: its group is the
    // source's where this process may set it and has no permissions otherwise, and an ACL the
    // folder's default ACL gave it is removed when the source has none. Windows: the copy takes
    // the source's attributes (read-only, hidden, system, archive, not indexed), not its ACL,
    // and is flushed to the disk before it can be published.
    std::error_code WriteCopy(CSourceFile& source, const CFolder& folder, CTempFile& temp, CCopyNotes& notes);

    // Gives the copy the name strName in its folder only if that name is free: EEXIST when
    // it is taken (on Windows in any letter case), which is never replaced, and the copy stays
    // ready for another name. On success the temporary file is consumed.
    std::error_code PublishNew(CTempFile& temp, const std::string& strName);

    // Gives the copy the name strName in its folder, replacing whatever file stands there
    // atomically.
    std::error_code PublishOver(CTempFile& temp, const std::string& strName);

    // Called after every step of a copy or comparison with the bytes it moved, so a window can
    // show progress and answer during one large file. A step takes about 10 to 40 ms on the
    // disk at hand (a few megabytes at most, 64 KiB at least). The hook returns false to end the
    // copy or comparison there: it then fails with std::errc::operation_canceled, a copy's
    // temporary file already removed. It must not use this object.
    void SetProgressHook(std::function<bool(std::int64_t nBytes)> onProgress) { m_onProgress = std::move(onProgress); }

    // How many descriptors a run may hold at once for reuse and for work ahead (folders kept
    // open, files opened and copied ahead): the process's open-file limit less what the walk,
    // the window and the standard streams need, at least 4. Windows: a generous fixed number.
    std::size_t DescriptorBudget();

    // When the folder's entries or attributes last changed, as its file system keeps that time
    // (an entry made, removed or renamed away changes it; coarse on some file systems).
    std::error_code ChangeTime(const CFolder& folder, CFileTime& time);

    // Removes the temporary files that a run which ended before it could publish or remove
    // them left in folder: only files that carry our mark and whose writer is gone. POSIX: the
    // mark names the file's own inode, the file belongs to this user and no process anywhere
    // holds its lock. Windows: a file of our name that this process can open alone. Anything
    // it cannot prove is left.
    void RemoveStaleTemps(const CFolder& folder);

private:
    friend class CPlatformFs;

    // What this platform provides under the algorithms both platforms share (FileSystem.cpp).
    // The parent of folder ("..", by handle): bTop, and nothing opened, where folder is the top
    // of the tree it can be walked up in (the file system's root, or its volume's on Windows).
    std::error_code OpenUp(const CFolder& folder, CFolder& up, bool& bTop);
    // Whether a folder of identity id can lie below idAncestor at all (Windows: not from
    // another volume); false needs no walk up.
    static bool MayLieWithin(const CFileId& id, const CFileId& idAncestor);
    // Opens strName in folder for reading only if it is a regular file (not through a link),
    // with its size in file.m_nSize.
    std::error_code OpenToCompare(const CFolder& folder, const std::string& strName, CSourceFile& file);
    // Starts reading the first nBytes of an open file into the system's cache (POSIX: without
    // waiting; Windows: the first block, read here).
    void ReadAhead(const CSourceFile& file, std::int64_t nBytes);
    // Size, last-write and change time of an open file as they are now.
    std::error_code StatOpen(const CSourceFile& file, std::int64_t& nSize, CFileTime& mtime, CFileTime& ctime);

    // EFsError::ChangedWhileCopied when the source's size or times are not what they were when
    // it was opened: what was read of it may be half old, half new.
    std::error_code CheckUnchanged(const CSourceFile& source);

    // False when the hook ends the copy or comparison.
    bool ReportProgress(std::int64_t nBytes) { return !m_onProgress || m_onProgress(nBytes); }

    CFileSystemNative m_native;
    std::vector<char> m_buffer;   // copies and comparisons: the source's bytes
    std::vector<char> m_compare;  // comparisons: the other file's bytes
    std::function<bool(std::int64_t)> m_onProgress;
};

// True for errors after which every further copy to the same output would fail too.
bool IsOutputFatal(const std::error_code& ec);

// True for an output with no room left (a full disk, an exceeded quota): room that copies made
// ahead hold may be what is missing.
bool IsOutOfRoom(const std::error_code& ec);

// True when the process (or the system) has no descriptor left to open another file: it says
// nothing about the file, and descriptors held for reuse or work ahead may be given back.
bool IsOutOfDescriptors(const std::error_code& ec);

}  // namespace kelvaro
