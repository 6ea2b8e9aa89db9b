#pragma once

// What the POSIX files of CFileSystem share: conversions of stat results and the steps one
// concern asks of another (a copy needs a temporary file and the source's attributes; leftover
// temporary files are opened like sources). Private to the platform layer.

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/FileSystem.h"

namespace kelvaro {

class CCopyPace;

inline std::error_code LastError() {
    return {errno, std::generic_category()};
}

inline CFileId IdOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), st.st_ino};
}

inline CFileTime TimeOf(const struct timespec& ts) {
    return {ts.tv_sec, ts.tv_nsec};
}

// The POSIX part of the file-system classes: a friend of each, so the files of one concern can
// reach what another keeps.
class CPlatformFs {
public:
    // Folders.cpp: opens strName in the folder nParent as a folder (O_RDONLY | O_DIRECTORY).
    static std::error_code OpenFolderAt(CFileSystem& fs, int nParent, const std::string& strName, bool bFollowLinks,
                                        CFolder& folder);
    // This process's effective user id, asked once per file-system object.
    static uid_t Euid(CFileSystem& fs);
    // A folder's own descriptor (the platform layer reads it, lends it, never closes it).
    static int Fd(const CFolder& folder) { return folder.m_native.h; }

    // Sources.cpp: opens strName in nDirFd with nFlags only if it is a regular file
    // (EFsError::Replaced otherwise), st its stat: looked at through an O_PATH handle first,
    // which opens nothing.
    static std::error_code OpenRegularAt(CFileSystem& fs, int nDirFd, const char* pszName, bool bFollowLinks,
                                         int nFlags, struct stat& st, int& nFd);

    // TempFiles.cpp: a temporary file in nFolderFd, unnamed (O_TMPFILE) where the file system
    // has them, with the permission bits nUnnamedMode (less the umask); else under a marked
    // name, locked, readable by its owner only.
    static std::error_code CreateTemp(CFileSystem& fs, int nFolderFd, mode_t nUnnamedMode, CTempFile& temp);
    // One try at a named temporary file: created under a first name, locked, renamed to its
    // mark. bLost when another run's clean-up took the first name before it was locked.
    static std::error_code CreateMarkedTemp(CSysCalls& sys, int nFolderFd, CTempNative& native, bool& bLost);
    // Closes a temporary file that did not come to be, and removes its name where it is ours.
    static void DropNewTemp(CSysCalls& sys, CTempNative& native, bool bOwnName);
    // Gives the open temporary file the name strName in its folder; never replaces.
    static std::error_code LinkTemp(CFileSystem& fs, CTempFile& temp, const std::string& strName);
    // A marked name for an unnamed temporary file, so it can be renamed over a target.
    static std::error_code GiveHiddenName(CFileSystem& fs, CTempFile& temp);
    // Brings out a late write error (network file systems report it at close) before the copy
    // gets a name, while our descriptor keeps the file and its lock.
    static std::error_code Flush(CFileSystem& fs, CTempFile& temp);

    // Attributes.cpp: what the copy nOut may be given of the source's group, permission bits,
    // extended attributes and ACL, and no more access than the source grants (notes tells
    // what the output could not hold).
    static std::error_code CopyAccess(CFileSystem& fs, const CSourceFile& source, const CFolder& folder, int nOut,
                                      CCopyNotes& notes);
    // Whether a file made in folder may be given an ACL by it: asked once for a folder of
    // this user's, always yes for anyone else's (its owner may give it a default ACL at any time).
    static bool PassesOnAcl(CFileSystem& fs, const CFolder& folder);

    // Listing.cpp: whether each copy made in folder must be flushed by itself before it gets its
    // name, as a flush of the whole file system at the end would not reach the medium (FUSE).
    static bool FlushesEachCopy(CFileSystem& fs, const CFolder& folder);

    // Copy.cpp: the source's bytes into nOut, holes kept.
    static std::error_code CopyData(CFileSystem& fs, int nIn, int nOut, const CSourceFile& source);

private:
    static std::error_code CopySparse(CFileSystem& fs, int nIn, int nOut, const CSourceFile& source, CCopyPace& pace,
                                      bool& bDone);
    // copy_file_range, in steps of the pace's size; std::errc::operation_canceled when the
    // progress hook ends the copy.
    static std::error_code CopyRange(CFileSystem& fs, int nIn, int nOut, std::int64_t nLength, CCopyPace& pace,
                                     std::int64_t& nDone, bool& bFallback);
    // Copies with read and write: exactly nLength bytes (bExact, fewer at an early end), or
    // everything up to the end but never more than nLength.
    static std::error_code ReadWrite(CFileSystem& fs, int nIn, int nOut, std::int64_t nLength, bool bExact,
                                     std::int64_t& nDone);
    static std::ptrdiff_t ListXattrNames(CFileSystem& fs, const CSourceFile& source);
    static std::error_code CopyAttributes(CFileSystem& fs, const CSourceFile& source, int nOut, std::ptrdiff_t nNames,
                                          bool bForeignGroup, CCopyNotes& notes);
};

}  // namespace kelvaro
