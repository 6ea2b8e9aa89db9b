/*
 * Drives CFileSystem on real temporary trees under Linux, mostly through a copy's whole path: list
 * the folder, open the source from its entry, write a temporary copy, publish it under a name. A
 * CFaultySysCalls between the file system and the kernel makes chosen calls fail or move fewer
 * bytes. One parameterized suite holds the faults a copy must get round, the other those it must
 * report with the target folder left as it was. The remaining tests look at publishing, sparse
 * files, progress and listings, and check the outcome with stat and the tree's entries.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/CaseName.h"
#include "support/FaultySysCalls.h"
#include "support/TempTree.h"
#include "support/Tmpfs.h"

namespace kelvaro {
namespace {

using test::CFaultySysCalls;
using test::CTempTree;
using test::ESys;
using test::ReadFile;

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Contents without
// a pattern show up a chunk that was skipped, doubled or put in the wrong place, which a file of
// one repeated letter would hide.
std::string RandomBytes(size_t nSize) {
    std::mt19937 random(42);
    std::string str(nSize, '\0');
    for (char& c : str) {
        c = static_cast<char>(random());
    }
    return str;
}

// Opens strName of strFolder as the engine does: listed, classified, then opened.
std::error_code OpenListed(CFileSystem& fs, const std::string& strFolder, const std::string& strName,
                           CSourceFile& source) {
    // The folder handle and the listing end with this function, while the source is read after it
    // returns. An opened source therefore has to stand without the folder it came from.
    CFolder folder;
    std::vector<CFolderEntry> entries;
    if (auto ec = fs.OpenFolder(strFolder, folder)) {
        return ec;
    }
    if (auto ec = fs.ListFolder(folder, EListing::Classify, entries)) {
        return ec;
    }
    for (const CFolderEntry& entry : entries) {
        if (entry.strName == strName) {
            return fs.OpenSource(folder, entry, source);
        }
    }
    return std::make_error_code(std::errc::no_such_file_or_directory);
}

// Copies tree/src into tree/dst/name through fs and returns the error. beforeWrite runs once
// both folders are open, right before the copy is written.
std::error_code CopyThrough(CFileSystem& fs, const CTempTree& tree, const std::string& strName,
                            const std::function<void()>& beforeWrite = {}) {
    // The error of the first step that fails is returned, and the later steps do not run.
    CSourceFile source;
    if (auto ec = OpenListed(fs, tree.Root(), "src", source)) {
        return ec;
    }
    CFolder dst;
    if (auto ec = fs.OpenFolder(tree.Path("dst"), dst)) {
        return ec;
    }
    // A fault armed here cannot be used up by the opens, listing and closes that came before, so
    // its count starts with the write itself.
    if (beforeWrite) {
        beforeWrite();
    }
    // Ends with this function. A copy that was written but not published, as when the name is
    // taken, is dropped then and leaves no file.
    CTempFile temp;
    CCopyNotes notes;
    if (auto ec = fs.WriteCopy(source, dst, temp, notes)) {
        return ec;
    }
    return fs.PublishNew(temp, strName);
}

struct CCopyCase {
    const char* pszName;
    // Found by GoogleTest through the argument's type. Without it a failing case would be printed
    // as the raw bytes of the struct.
    friend void PrintTo(const CCopyCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    // Called without a check, so it must hold a function; a case without faults passes a lambda
    // that does nothing.
    std::function<void(CFaultySysCalls&)> arrange;
};

class CopyPathTest : public ::testing::TestWithParam<CCopyCase> {};

// Every way the bytes can travel ends with the same file, and no temporary file left over.
TEST_P(CopyPathTest, GivesAnExactCopyWithItsTimeAndMode) {
    // Nothing, a single byte, and 307207 bytes, which is no multiple of the transfer limits used
    // below: at 1000 bytes a transfer it takes 307 full ones and a last one of 207.
    for (const size_t nSize : {size_t{0}, size_t{1}, size_t{300 * 1024 + 7}}) {
        CTempTree tree;
        const std::string strContents = RandomBytes(nSize);
        tree.MakeFile("src", strContents, 1600000000);
        tree.MakeFolder("dst");
        // 0640 is neither the 0600 of a private temporary file nor the 0644 a new file usually
        // gets, so a mode that was not carried over is noticed.
        ASSERT_EQ(::chmod(tree.Path("src").c_str(), 0640), 0);
        // New for each size, so that faults and their counts start afresh. It is declared before
        // the file system that works through it and so outlives it.
        CFaultySysCalls sys;
        GetParam().arrange(sys);
        CFileSystem fs(sys);
        ASSERT_FALSE(CopyThrough(fs, tree, "copy")) << nSize;
        EXPECT_EQ(ReadFile(tree.Path("dst/copy")), strContents) << nSize;
        struct stat st {};
        ASSERT_EQ(::stat(tree.Path("dst/copy").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // A temporary file left over would appear here as one more name.
        EXPECT_EQ(tree.Entries(), (std::vector<std::string>{"dst/", "dst/copy", "src"})) << nSize;
    }
}

// Each case shuts one way and leaves the copy another: copy_file_range may be refused, interrupted
// or cut short, an open file may not be linkable directly, and O_TMPFILE may be unsupported. All
// must end in the same result as the case without faults.
INSTANTIATE_TEST_SUITE_P(
    Paths, CopyPathTest,
    ::testing::Values(
        CCopyCase{"Plain", [](CFaultySysCalls&) {}},
        CCopyCase{"CopyRangeAcrossFileSystems", [](CFaultySysCalls& s) { s.Fail(ESys::CopyFileRange, EXDEV); }},
        CCopyCase{"CopyRangeMissing", [](CFaultySysCalls& s) { s.Fail(ESys::CopyFileRange, ENOSYS); }},
        CCopyCase{"CopyRangeInterrupted", [](CFaultySysCalls& s) { s.Fail(ESys::CopyFileRange, EINTR, 1, 2); }},
        CCopyCase{"CopyRangeShort", [](CFaultySysCalls& s) { s.m_nMaxTransfer = 4093; }},
        CCopyCase{"ReadWriteShortAndInterrupted",
                  [](CFaultySysCalls& s) {
                      // With copy_file_range refused the bytes have to go through read and write;
                      // otherwise the two interruptions below might never be met.
                      s.Fail(ESys::CopyFileRange, EOPNOTSUPP);
                      s.Fail(ESys::Read, EINTR, 2, 1);
                      s.Fail(ESys::Write, EINTR, 3, 1);
                      s.m_nMaxTransfer = 1000;
                  }},
        CCopyCase{"NoDirectLinkOfAnOpenFile", [](CFaultySysCalls& s) { s.Fail(ESys::LinkAt, ENOENT, 1, 1); }},
        CCopyCase{"NoTmpFileSupport", [](CFaultySysCalls& s) { s.Fail(ESys::OpenAt, EOPNOTSUPP, 1, -1, O_TMPFILE); }},
        CCopyCase{"NoTmpFileAndNoRenameNoReplace",
                  [](CFaultySysCalls& s) {
                      // EISDIR is what a kernel that does not know O_TMPFILE answers, so it has to
                      // count as missing support just like EOPNOTSUPP.
                      s.Fail(ESys::OpenAt, EISDIR, 1, -1, O_TMPFILE);
                      // The answer of a file system that does not know the flag for renaming
                      // without replacing.
                      s.Fail(ESys::RenameAt2, EINVAL);
                  }}),
    test::CCaseName());

struct CFailCase {
    const char* pszName;
    friend void PrintTo(const CFailCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::function<void(CFaultySysCalls&)> arrange;
    // The error the copy must return, which is that of the fault that ended it and not of one it
    // got round on the way.
    int nErrno;
};

class CopyFailureTest : public ::testing::TestWithParam<CFailCase> {};

// A copy that fails at any step reports the error and leaves the folder as it found it.
TEST_P(CopyFailureTest, LeavesNothingBehind) {
    CTempTree tree;
    tree.MakeFile("src", RandomBytes(100000), 1600000000);
    tree.MakeFolder("dst");
    CFaultySysCalls sys;
    // Splits the 100000 bytes into at least 13 transfers (12 of 8192 and one of 1696), so a fault
    // a few calls in strikes a copy that is partly written.
    sys.m_nMaxTransfer = 8192;
    CFileSystem fs(sys);
    // Armed only once both folders are open, so the fault strikes the write or the publishing and
    // not the setup.
    EXPECT_EQ(CopyThrough(fs, tree, "copy", [&] { GetParam().arrange(sys); }).value(), GetParam().nErrno);
    EXPECT_EQ(tree.Entries(), (std::vector<std::string>{"dst/", "src"}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CopyFailureTest,
    ::testing::Values(
        CFailCase{"DiskFullMidCopy", [](CFaultySysCalls& s) { s.Fail(ESys::CopyFileRange, ENOSPC, 5); }, ENOSPC},
        CFailCase{"ReadErrorMidCopy",
                  [](CFaultySysCalls& s) {
                      // A refusal the copy survives by itself, as CopyRangeAcrossFileSystems
                      // shows; the EIO returned can only come from the read.
                      s.Fail(ESys::CopyFileRange, EXDEV);
                      s.Fail(ESys::Read, EIO, 3);
                  },
                  EIO},
        CFailCase{"DiskFullInANamedTemp",
                  [](CFaultySysCalls& s) {
                      // Without O_TMPFILE the temporary copy has a name in the folder. It does not
                      // vanish with its descriptor, so the failing copy has to remove it.
                      s.Fail(ESys::OpenAt, EOPNOTSUPP, 1, -1, O_TMPFILE);
                      s.Fail(ESys::CopyFileRange, EXDEV);
                      s.Fail(ESys::Write, ENOSPC, 4);
                  },
                  ENOSPC},
        CFailCase{"CloseReportsALateWriteError", [](CFaultySysCalls& s) { s.Fail(ESys::Close, EIO, 1, 1); }, EIO},
        CFailCase{"CloseOfANamedTempFails",
                  [](CFaultySysCalls& s) {
                      s.Fail(ESys::OpenAt, EOPNOTSUPP, 1, -1, O_TMPFILE);
                      // Some file systems report a failed write only at close. That result has to
                      // stop the copy from standing under its final name.
                      s.Fail(ESys::Close, EDQUOT, 1, 1);
                  },
                  EDQUOT},
        CFailCase{"PublishRefused", [](CFaultySysCalls& s) { s.Fail(ESys::LinkAt, EACCES); }, EACCES}),
    test::CCaseName());

TEST(Publish, NewNeverReplacesAndOverReplacesWhole) {
    CTempTree tree;
    tree.MakeFile("src", "new contents", 1600000000);
    tree.MakeFile("dst/taken", "old", 1600000000);
    CFileSystem fs;
    EXPECT_EQ(CopyThrough(fs, tree, "taken"), std::errc::file_exists);
    EXPECT_EQ(ReadFile(tree.Path("dst/taken")), "old");

    CSourceFile source;
    ASSERT_FALSE(OpenListed(fs, tree.Root(), "src", source));
    CFolder dst;
    ASSERT_FALSE(fs.OpenFolder(tree.Path("dst"), dst));
    CTempFile temp;
    CCopyNotes notes;
    ASSERT_FALSE(fs.WriteCopy(source, dst, temp, notes));
    ASSERT_FALSE(fs.PublishOver(temp, "taken"));
    EXPECT_EQ(ReadFile(tree.Path("dst/taken")), "new contents");
    // Neither temporary is left: the refused one went when CopyThrough returned, the second became
    // "taken" itself.
    EXPECT_EQ(tree.Entries(), (std::vector<std::string>{"dst/", "dst/taken", "src"}));
}

TEST(Copy, KeepsTheHolesOfASparseFile) {
    CTempTree tree;
    tree.MakeFolder("dst");
    const std::string strSource = tree.Path("src");
    {
        const int nFd = ::open(strSource.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(nFd, 0);
        ASSERT_EQ(::pwrite(nFd, "head", 4, 0), 4);
        // Writing at 40 MiB leaves a hole behind "head"; the ftruncate below adds another from
        // behind "middle" to 64 MiB.
        ASSERT_EQ(::pwrite(nFd, "middle", 6, 40 << 20), 6);
        ASSERT_EQ(::ftruncate(nFd, 64 << 20), 0);
        ::close(nFd);
    }
    struct stat stSource {};
    ASSERT_EQ(::stat(strSource.c_str(), &stSource), 0);
    // st_blocks counts units of 512 bytes. Where they add up to the full size nothing was left
    // out, and the test would prove nothing.
    if (stSource.st_blocks * 512 >= stSource.st_size) {
        GTEST_SKIP() << "this file system does not keep holes";
    }
    CFileSystem fs;
    ASSERT_FALSE(CopyThrough(fs, tree, "copy"));
    struct stat stCopy {};
    ASSERT_EQ(::stat(tree.Path("dst/copy").c_str(), &stCopy), 0);
    // The last hole counts too: a copy that ended with the last data would be only 40 MiB and 6
    // bytes long.
    EXPECT_EQ(stCopy.st_size, 64 << 20);
    // Ten bytes of data need only a few blocks; 4 MiB leaves room for a generous allocation and is
    // still far from the full 64 MiB.
    EXPECT_LT(stCopy.st_blocks * 512, 4 << 20);
    EXPECT_EQ(ReadFile(tree.Path("dst/copy")), ReadFile(strSource));
}

TEST(Copy, ReportsProgressBetweenChunksOfALargeFile) {
    CTempTree tree;
    tree.MakeFile("src", std::string(40 << 20, 'x'), 1600000000);
    tree.MakeFolder("dst");
    CFileSystem fs;
    int nCalls = 0;
    fs.SetProgressHook([&](std::int64_t) {
        ++nCalls;
        // Answering false would cancel the copy.
        return true;
    });
    ASSERT_FALSE(CopyThrough(fs, tree, "copy"));
    // More than one call shows that progress comes during the file and not just once at its end.
    EXPECT_GE(nCalls, 2);
}

TEST(ListFolder, SortsByBytesAndFollowsLinksToTellFolders) {
    CTempTree tree;
    // "\xFF" is not valid UTF-8 and has to come through unchanged. Compared as signed chars, it
    // and "\xC3\xA9" would sort before the letters.
    for (const char* psz : {"b", "B", "a", "\xC3\xA9", "\xFF", "a b"}) {
        tree.MakeFile(std::string("dir/") + psz, "x", 1600000000);
    }
    tree.MakeFolder("dir/sub");
    ASSERT_EQ(::symlink("sub", tree.Path("dir/to-sub").c_str()), 0);
    // A link without a target must neither fail the listing nor be left out of it; it is listed as
    // something that is no folder.
    ASSERT_EQ(::symlink("nowhere", tree.Path("dir/dangling").c_str()), 0);
    CFileSystem fs;
    CFolder dir;
    ASSERT_FALSE(fs.OpenFolder(tree.Path("dir"), dir));
    std::vector<CFolderEntry> entries;
    ASSERT_FALSE(fs.ListFolder(dir, EListing::Classify, entries));
    std::vector<std::string> listed;
    for (const auto& entry : entries) {
        listed.push_back(entry.strName + (entry.IsFolder() ? "/" : ""));
    }
    EXPECT_EQ(listed,
              (std::vector<std::string>{"B", "a", "a b", "b", "dangling", "sub/", "to-sub/", "\xC3\xA9", "\xFF"}));
    struct stat st {};
    ASSERT_EQ(::stat(tree.Path("dir/a").c_str(), &st), 0);
    // Index 1 is "a", after "B" in the order checked above.
    EXPECT_EQ(entries[1].id, (CFileId{static_cast<std::uint64_t>(st.st_dev), st.st_ino}));
}

// For a walk that opens what it copies, a local disk's listing types plain files itself (one
// look fewer a file) with the identity a stat gives; links, FIFOs and folders are looked at as
// before, and so is everything where the file system is not known to list inode numbers.
TEST(ListFolder, ToOpenTypesPlainFilesWhereTheListingTellsTheirInode) {
    CTempTree tree;
    test::CTmpfs disk(tree.Path("disk"), "size=1m");
    if (!disk.IsMounted()) {
        GTEST_SKIP() << disk.Why();
    }
    // Made after the mount, as files made before it would be hidden beneath it.
    tree.MakeFile("disk/a", "x", 1600000000);
    tree.MakeFolder("disk/sub");
    ASSERT_EQ(::symlink("a", tree.Path("disk/link").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree.Path("disk/fifo").c_str(), 0644), 0);
    struct stat st {};
    ASSERT_EQ(::stat(tree.Path("disk/a").c_str(), &st), 0);
    const CFileId idA{static_cast<std::uint64_t>(st.st_dev), st.st_ino};
    for (const bool bKnown : {true, false}) {
        SCOPED_TRACE(bKnown ? "tmpfs" : "a file system that cannot be asked");
        CFaultySysCalls sys;
        if (!bKnown) {
            // When fstatfs fails the kind of file system is unknown, so the inode numbers of the
            // listing may not be relied on and "a" is looked at like the others.
            sys.Fail(ESys::FStatFs, ENOSYS);
        }
        CFileSystem fs(sys);
        CFolder folder;
        ASSERT_FALSE(fs.OpenFolder(tree.Path("disk"), folder));
        std::vector<CFolderEntry> entries;
        ASSERT_FALSE(fs.ListFolder(folder, EListing::ToOpen, entries));
        ASSERT_EQ(entries.size(), 4U);  // a, fifo, link, sub
        EXPECT_EQ(entries[0].bTyped, bKnown);
        EXPECT_EQ(entries[0].kind, EFileKind::Regular);
        EXPECT_EQ(entries[0].id, idA);
        // A directory listing carries name, type and inode but no size, so a file typed from it
        // has -1; after a look it has its real size of 1.
        EXPECT_EQ(entries[0].nSize, bKnown ? -1 : 1);
        EXPECT_EQ(entries[1].kind, EFileKind::Fifo);
        EXPECT_TRUE(entries[2].bLink);
        // A link has the identity and size of the file it leads to, here those of "a".
        EXPECT_EQ(entries[2].id, idA);
        EXPECT_EQ(entries[2].nSize, 1);
        EXPECT_TRUE(entries[3].IsFolder());
        for (const CFolderEntry& entry : {entries[1], entries[2], entries[3]}) {
            EXPECT_FALSE(entry.bTyped) << entry.strName;
        }
        CSourceFile source;
        ASSERT_FALSE(fs.OpenSource(folder, entries[0], source));
        // The size is filled in on opening, also where the entry had -1.
        EXPECT_EQ(source.m_nSize, 1);
    }
}

TEST(ListFolder, ReportsAFolderThatCannotBeRead) {
    CTempTree tree;
    tree.MakeFile("file", "x", 1600000000);
    CFileSystem fs;
    CFolder folder;
    // The error comes from opening the folder, before there is anything to list.
    EXPECT_EQ(fs.OpenFolder(tree.Path("file"), folder), std::errc::not_a_directory);
    EXPECT_EQ(fs.OpenFolder(tree.Path("missing"), folder), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace kelvaro
