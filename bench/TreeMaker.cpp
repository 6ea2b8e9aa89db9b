/*
 * Writes a generated tree to disk: the root, then the folders in number order, then the files one
 * by one, each with its last-write time set. A single generator state runs through the whole of
 * it, first filling a shared content buffer and then giving one date per file, so adding, dropping
 * or moving a draw changes the trees that existing seeds produce. Errors travel as text, an empty
 * string meaning success; the first one ends the work and leaves what was already created in
 * place.
 */
#include "TreeMaker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kelvaro::bench {
namespace {

// splitmix64: a small fixed generator, so a seed gives the same tree on every machine.
std::uint64_t Next(std::uint64_t& nState) {
    // The state only advances by a constant; the lines below mix a copy of it, so the caller's
    // state stays a plain counter.
    std::uint64_t z = (nState += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::string Failure(const char* pszWhat, const std::string& strPath) {
    return std::string(pszWhat) + " " + strPath + ": " + std::strerror(errno);
}

std::string WriteFile(const std::string& strPath, const std::vector<char>& contents, std::int64_t nMtime) {
    // O_EXCL makes a name used twice in one folder an error instead of a silent overwrite.
    const int nFd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (nFd < 0) {
        return Failure("cannot create", strPath);
    }
    size_t nDone = 0;
    // write may take only part of the data, so the loop goes on from nDone, and a call interrupted
    // by a signal is repeated. A result of 0 counts as a failure, since retrying it could loop
    // forever.
    while (nDone < contents.size()) {
        const ssize_t n = ::write(nFd, contents.data() + nDone, contents.size() - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(nFd);
            return Failure("cannot write", strPath);
        }
        nDone += static_cast<size_t>(n);
    }
    // Set after the last write, because writing moves the modification time to now.
    const struct timespec aTimes[2] = {{nMtime, 0}, {nMtime, 0}};
    if (::futimens(nFd, aTimes) != 0) {
        ::close(nFd);
        return Failure("cannot set the times of", strPath);
    }
    if (::close(nFd) != 0) {
        return Failure("cannot close", strPath);
    }
    return {};
}

}  // namespace

// Walks from the folder up to the root, putting each parent in front: 10 gives d010, then (10 - 1)
// / 8 = 1 gives d001, then 0 ends the loop, so the result is "d001/d010".
std::string FolderPath(int nFolder) {
    std::string strPath;
    for (int k = nFolder; k > 0; k = (k - 1) / 8) {
        char szName[16];
        std::snprintf(szName, sizeof szName, "d%03d", k);
        strPath = strPath.empty() ? std::string(szName) : std::string(szName) + "/" + strPath;
    }
    return strPath;
}

std::string MakeTree(const std::string& strRoot, const CTreeShape& shape) {
    // Checked before the first mkdir, so a refused shape leaves nothing on disk.
    if (shape.names == ENames::Same && shape.nFolders < shape.nFiles) {
        return "one folder cannot hold the same name twice: use as many folders as files";
    }
    if (::mkdir(strRoot.c_str(), 0755) != 0) {
        return Failure("cannot create", strRoot);
    }
    // The root is entry 0, so a folder's number is also its index here.
    std::vector<std::string> folders{strRoot};
    for (int k = 1; k <= shape.nFolders; ++k) {
        folders.push_back(strRoot + "/" + FolderPath(k));  // a parent always comes before its children
        if (::mkdir(folders.back().c_str(), 0755) != 0) {
            return Failure("cannot create", folders.back());
        }
    }

    std::uint64_t nState = shape.nSeed;
    std::vector<char> contents(static_cast<size_t>(shape.nSize));
    // Only whole 8-byte words are filled: of 20 bytes the last 4 stay zero. A size of 2048 uses
    // 256 draws before the first date, so the dates depend on the file size too.
    for (size_t i = 0; i + 8 <= contents.size(); i += 8) {
        const std::uint64_t nWord = Next(nState);
        std::memcpy(contents.data() + i, &nWord, 8);
    }
    for (int i = 0; i < shape.nFiles; ++i) {
        // Every file differs from the others in its first bytes.
        std::memcpy(contents.data(), &i, std::min(sizeof i, contents.size()));
        // A group's three files lie in one folder; every other tree spreads its files one by one.
        const int nSpread = shape.names == ENames::Groups ? i / 3 : i;
        // With any folders at all, the root itself gets no files. With 4 folders, file 5 goes to
        // folder 2; in groups, files 3, 4 and 5 share nSpread 1 and so all go to folder 2.
        const int nFolder = shape.nFolders == 0 ? 0 : 1 + nSpread % shape.nFolders;
        static const char* const s_extensions[] = {"CR2", "JPG", "xmp"};
        char szName[32];
        switch (shape.names) {
            case ENames::Unique:
                std::snprintf(szName, sizeof szName, "IMG_%05d.JPG", i);
                break;
            case ENames::Same:
                std::snprintf(szName, sizeof szName, "IMG_1234.JPG");
                break;
            case ENames::Groups:
                std::snprintf(szName, sizeof szName, "IMG_%05d.%s", i / 3, s_extensions[i % 3]);
                break;
            case ENames::Mixed:
                std::snprintf(szName, sizeof szName, "IMG_%05d.%s", i, s_extensions[i % 3]);
                break;
            case ENames::Card:
                std::snprintf(szName, sizeof szName, i % 2 == 0 ? "IMG_%05d.JPG" : "notes_%05d.txt", i);
                break;
        }
        // Drawn per file, even in groups, so the three files of one group can have different
        // dates. nDays must be at least 1, or the remainder divides by zero.
        const auto nDay = static_cast<std::int64_t>(Next(nState) % static_cast<std::uint64_t>(shape.nDays));
        if (auto strError =
                WriteFile(folders[static_cast<size_t>(nFolder)] + "/" + szName, contents, kFirstDay + nDay * 86400);
            !strError.empty()) {
            return strError;
        }
    }
    return {};
}

}  // namespace kelvaro::bench
