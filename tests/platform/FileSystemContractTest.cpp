// The file system's contract (platform/FileSystem.h), shown on both platforms from this one
// source: built into the Linux platform tests and into the Windows tests run under Wine. What
// a platform cannot show is skipped with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/PathSyntax.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using test::CTempTree;
using test::ReadFile;
using Names = std::vector<std::string>;

constexpr std::int64_t kTime = 1600000000;

// The names of a listing as a set (sorted with the '/' that folders get).
Names NamesOf(const std::vector<CFolderEntry>& entries) {
    Names names;
    for (const CFolderEntry& entry : entries) {
        names.push_back(entry.strName + (entry.IsFolder() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

const CFolderEntry* Find(const std::vector<CFolderEntry>& entries, const std::string& strName) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const CFolderEntry& entry) { return entry.strName == strName; });
    return it == entries.end() ? nullptr : &*it;
}

// A folder of the tree held open, its listing, and a file of it opened as a source.
struct COpened {
    CFolder folder;
    std::vector<CFolderEntry> entries;
    CSourceFile source;
};

std::error_code OpenSourceIn(CFileSystem& fs, const std::string& strFolder, const std::string& strName,
                             COpened& opened) {
    if (auto ec = fs.OpenFolder(strFolder, opened.folder)) {
        return ec;
    }
    if (auto ec = fs.ListFolder(opened.folder, EListing::Classify, opened.entries)) {
        return ec;
    }
    const CFolderEntry* pEntry = Find(opened.entries, strName);
    if (pEntry == nullptr) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    return fs.OpenSource(opened.folder, *pEntry, opened.source);
}

// A listing names every entry but "." and "..", tells files from folders, gives each file its
// size and identity, and can be cancelled between two entries.
TEST(FileSystemContract, ListingClassifiesEveryEntry) {
    CTempTree tree;
    tree.MakeFile("dir/b.txt", "bb", kTime);
    tree.MakeFile("dir/a.txt", "a", kTime);
    tree.MakeFile("dir/sub/inner.txt", "inner", kTime);
    CFileSystem fs;
    CFolder dir;
    ASSERT_FALSE(fs.OpenFolder(tree.Path("dir"), dir));
    std::vector<CFolderEntry> entries;
    ASSERT_FALSE(fs.ListFolder(dir, EListing::Classify, entries));
    EXPECT_EQ(NamesOf(entries), (Names{"a.txt", "b.txt", "sub/"}));
    const CFolderEntry* pB = Find(entries, "b.txt");
    ASSERT_NE(pB, nullptr);
    EXPECT_EQ(pB->kind, EFileKind::Regular);
    EXPECT_EQ(pB->nSize, 2);
    EXPECT_FALSE(pB->bLink);
    bool bExists = false;
    CFileId id;
    ASSERT_FALSE(fs.Identify(dir, "b.txt", bExists, id));
    EXPECT_TRUE(bExists);
    EXPECT_TRUE(id.IsKnown());
    EXPECT_EQ(pB->id, id);
    EXPECT_NE(Find(entries, "a.txt")->id, id);
    ASSERT_FALSE(fs.Identify(dir, "missing", bExists, id));
    EXPECT_FALSE(bExists);

    // Folders only: files are told from folders and no more.
    ASSERT_FALSE(fs.ListFolder(dir, EListing::FoldersOnly, entries));
    EXPECT_EQ(NamesOf(entries), (Names{"a.txt", "b.txt", "sub/"}));
    EXPECT_EQ(Find(entries, "a.txt")->kind, EFileKind::Other);

    // Asked before every entry; a no ends the listing with nothing.
    int nAsked = 0;
    ASSERT_FALSE(fs.ListFolder(dir, EListing::Classify, entries, [&] { return ++nAsked > 0; }));
    EXPECT_GE(nAsked, 3);
    nAsked = 0;
    EXPECT_EQ(fs.ListFolder(dir, EListing::Classify, entries, [&] { return ++nAsked < 2; }),
              std::errc::operation_canceled);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(nAsked, 2);
}

// A listing comes in the byte order of the names' UTF-8, whatever the file system keeps, so a
// run writes its log in the same order everywhere: capitals before small letters (not the
// order of a case-insensitive file system), a character beyond UTF-16's surrogates before an
// emoji (not the order of UTF-16 code units).
TEST(FileSystemContract, ListingIsInTheByteOrderOfTheNames) {
    CTempTree tree;
    const Names sorted{
        "10", "9", "B", "_", "a", "\xc3\xa9", "\xef\xbc\xa1" /* fullwidth A */, "\xf0\x9f\x98\x80" /* emoji */};
    for (const std::size_t nAt : {7, 0, 4, 2, 6, 1, 5, 3}) {
        tree.MakeFile("dir/" + sorted[nAt], "x", kTime);
    }
    CFileSystem fs;
    CFolder dir;
    ASSERT_FALSE(fs.OpenFolder(tree.Path("dir"), dir));
    for (const EListing listing : {EListing::Classify, EListing::FoldersOnly}) {
        std::vector<CFolderEntry> entries;
        ASSERT_FALSE(fs.ListFolder(dir, listing, entries));
        Names names;
        for (const CFolderEntry& entry : entries) {
            names.push_back(entry.strName);
        }
        EXPECT_EQ(names, sorted);
    }
}

// Folders are opened by path and by name below a handle; a file is no folder, and where links
// are not followed nothing but a folder is opened.
TEST(FileSystemContract, FoldersAreOpenedByHandleAndWalkedUp) {
    CTempTree tree;
    tree.MakeFile("root/real/f.txt", "f", kTime);
    tree.MakeFile("root/file.txt", "x", kTime);
    CTempTree other;
    CFileSystem fs;
    CFolder root;
    CFolder real;
    CFolder outside;
    ASSERT_FALSE(fs.OpenFolder(tree.Path("root"), root));
    ASSERT_FALSE(fs.OpenFolderIn(root, "real", false, real));
    ASSERT_FALSE(fs.OpenFolder(other.Root(), outside));
    EXPECT_EQ(fs.OpenFolder(tree.Path("root/file.txt"), real), std::errc::not_a_directory);
    EXPECT_EQ(fs.OpenFolder(tree.Path("root/missing"), real), std::errc::no_such_file_or_directory);
    EXPECT_EQ(fs.OpenFolderIn(root, "file.txt", false, real), EFsError::NotAFolder);
    ASSERT_FALSE(fs.OpenFolderIn(root, "real", false, real));
    CFolder parent;
    ASSERT_FALSE(fs.OpenParent(real, parent));
    EXPECT_EQ(parent.Id(), root.Id());

    // Inside: the folder itself and what lies below it; a folder elsewhere is not.
    for (const CFolder* pFolder : {&real, &root}) {
        bool bWithin = false;
        EXPECT_FALSE(fs.IsWithin(*pFolder, root.Id(), bWithin));
        EXPECT_TRUE(bWithin);
    }
    bool bWithin = true;
    EXPECT_FALSE(fs.IsWithin(outside, root.Id(), bWithin));
    EXPECT_FALSE(bWithin);
    EXPECT_FALSE(fs.IsWithin(root, real.Id(), bWithin));
    EXPECT_FALSE(bWithin);

    // A folder made below a handle; a taken name is said to be taken.
    EXPECT_FALSE(fs.MakeFolderIn(root, "made"));
    EXPECT_EQ(fs.MakeFolderIn(root, "made"), std::errc::file_exists);
    EXPECT_FALSE(fs.CheckWritable(root));
}

// A link to a folder is followed where links are followed, refused where they are not.
TEST(FileSystemContract, ALinkedFolderIsFollowedOnlyWhereAsked) {
    CTempTree tree;
    tree.MakeFile("root/real/f.txt", "f", kTime);
    if (const std::string strWhyNot = tree.MakeFolderLink("root/link", "real"); !strWhyNot.empty()) {
        GTEST_SKIP() << strWhyNot;
    }
    CFileSystem fs;
    CFolder root;
    CFolder real;
    CFolder link;
    ASSERT_FALSE(fs.OpenFolder(tree.Path("root"), root));
    ASSERT_FALSE(fs.OpenFolderIn(root, "real", false, real));
    EXPECT_EQ(fs.OpenFolderIn(root, "link", false, link), EFsError::LinkedFolder);
    ASSERT_FALSE(fs.OpenFolderIn(root, "link", true, link));
    EXPECT_EQ(link.Id(), real.Id());
    std::vector<CFolderEntry> entries;
    ASSERT_FALSE(fs.ListFolder(root, EListing::Classify, entries));
    const CFolderEntry* pLink = Find(entries, "link");
    ASSERT_NE(pLink, nullptr);
    EXPECT_TRUE(pLink->IsFolder());
    EXPECT_TRUE(pLink->bLink);
    EXPECT_EQ(pLink->id, real.Id());
}

// The same bytes at a name, and only those, are the same: sizes first, then every byte to the
// last, never through a link, and what is not a file is never the same.
TEST(FileSystemContract, CompareFindsOnlyTheSameBytes) {
    std::string strLarge(600 * 1024, 'x');  // past one comparison block
    CTempTree tree;
    tree.MakeFile("src/large", strLarge, kTime);
    tree.MakeFile("dst/same", strLarge, kTime);
    strLarge.back() = 'y';
    tree.MakeFile("dst/last-byte", strLarge, kTime);
    tree.MakeFile("dst/shorter", strLarge.substr(1), kTime);
    tree.MakeFolder("dst/folder");
    CFileSystem fs;
    std::int64_t nCompared = 0;
    fs.SetProgressHook([&](std::int64_t nBytes) {
        nCompared += nBytes;
        return true;
    });
    COpened src;
    ASSERT_FALSE(OpenSourceIn(fs, tree.Path("src"), "large", src));
    CFolder dst;
    ASSERT_FALSE(fs.OpenFolder(tree.Path("dst"), dst));
    const struct {
        const char* pszName;
        bool bSame;
    } cases[] = {{"same", true}, {"last-byte", false}, {"shorter", false}, {"folder", false}, {"missing", false}};
    for (const auto& c : cases) {
        bool bSame = !c.bSame;
        EXPECT_FALSE(fs.HasSameContents(src.source, dst, c.pszName, bSame)) << c.pszName;
        EXPECT_EQ(bSame, c.bSame) << c.pszName;
    }
    EXPECT_GE(nCompared, 600 * 1024);
}

// A source that changes after it was opened is never taken for what it was: a copy of it is
// refused and leaves nothing, and bytes compared while it changed prove nothing.
TEST(FileSystemContract, ASourceThatChangedIsNotCopiedNorCompared) {
    CTempTree tree;
    tree.MakeFile("src/grows", "before", kTime);
    tree.MakeFile("src/touched", "same bytes", kTime);
    tree.MakeFile("dst/touched", "same bytes", kTime);
    CFileSystem fs;
    COpened grows;
    COpened touched;
    ASSERT_FALSE(OpenSourceIn(fs, tree.Path("src"), "grows", grows));
    ASSERT_FALSE(OpenSourceIn(fs, tree.Path("src"), "touched", touched));
    tree.MakeFile("src/grows", "before, and more", kTime);
    tree.MakeFile("src/touched", "same bytes", kTime + 60);
    CFolder dst;
    ASSERT_FALSE(fs.OpenFolder(tree.Path("dst"), dst));
    CTempFile temp;
    CCopyNotes notes;
    EXPECT_EQ(fs.WriteCopy(grows.source, dst, temp, notes), EFsError::ChangedWhileCopied);
    bool bSame = true;
    EXPECT_EQ(fs.HasSameContents(touched.source, dst, "touched", bSame), EFsError::ChangedWhileCopied);
    EXPECT_FALSE(bSame);
    EXPECT_EQ(tree.Entries(), (Names{"dst/", "dst/touched", "src/", "src/grows", "src/touched"}));
}

// A progress hook that answers false ends a copy or a comparison between two steps: the copy
// leaves nothing behind, its temporary file included, and neither reads to the end.
TEST(FileSystemContract, AProgressHookEndsACopyOrAComparisonWithinTheFile) {
    const std::string strLarge(8 << 20, 'x');
    CTempTree tree;
    tree.MakeFile("src/large", strLarge, kTime);
    tree.MakeFile("dst/large", strLarge, kTime);
    CFileSystem fs;
    std::int64_t nMoved = 0;
    fs.SetProgressHook([&](std::int64_t nBytes) {
        nMoved += nBytes;
        return false;
    });
    COpened src;
    ASSERT_FALSE(OpenSourceIn(fs, tree.Path("src"), "large", src));
    CFolder dst;
    ASSERT_FALSE(fs.OpenFolder(tree.Path("dst"), dst));
    CTempFile temp;
    CCopyNotes notes;
    EXPECT_EQ(fs.WriteCopy(src.source, dst, temp, notes), std::errc::operation_canceled);
    EXPECT_GT(nMoved, 0);
    EXPECT_LT(nMoved, std::int64_t{8} << 20);
    nMoved = 0;
    bool bSame = true;
    EXPECT_EQ(fs.HasSameContents(src.source, dst, "large", bSame), std::errc::operation_canceled);
    EXPECT_LT(nMoved, std::int64_t{8} << 20);
    EXPECT_EQ(tree.Entries(), (Names{"dst/", "dst/large", "src/", "src/large"}));
}

// A copy is published under a free name only, never over what stands there, and stays ready for
// the next name (the numbered one); "over" replaces whole; names collide as NameKey says; an
// unpublished copy leaves nothing. A copy keeps its source's bytes and last-write time.
TEST(FileSystemContract, PublishNewNeverReplacesPublishOverDoes) {
    CTempTree tree;
    tree.MakeFile("src/s.txt", "copy", kTime);
    tree.MakeFile("dst/taken.txt", "kept", kTime);
    CFileSystem fs;
    CFolder dst;
    ASSERT_FALSE(fs.OpenFolder(tree.Path("dst"), dst));
    // Each copy from a source opened for it, as a run makes it.
    const auto copy = [&](CTempFile& temp) {
        COpened src;
        CCopyNotes notes;
        ASSERT_FALSE(OpenSourceIn(fs, tree.Path("src"), "s.txt", src));
        ASSERT_FALSE(fs.WriteCopy(src.source, dst, temp, notes));
    };

    CTempFile numbered;
    copy(numbered);
    EXPECT_EQ(fs.PublishNew(numbered, "taken.txt"), std::errc::file_exists);
    EXPECT_EQ(fs.PublishNew(numbered, std::string(256, 'n')), std::errc::filename_too_long);
    ASSERT_FALSE(fs.PublishNew(numbered, "taken_0001.txt"));
    EXPECT_EQ(ReadFile(tree.Path("dst/taken.txt")), "kept");
    EXPECT_EQ(ReadFile(tree.Path("dst/taken_0001.txt")), "copy");
    {
        // The copy keeps its source's last-write time.
        COpened published;
        ASSERT_FALSE(OpenSourceIn(fs, tree.Path("dst"), "taken_0001.txt", published));
        EXPECT_EQ(published.source.m_mtime.nSec, kTime);
    }

    CTempFile otherCase;
    copy(otherCase);
    const bool bCaseBlind = CFileSystem::NameKey("taken.txt") == CFileSystem::NameKey("TAKEN.TXT");
    const std::error_code ec = fs.PublishNew(otherCase, "TAKEN.TXT");
    EXPECT_EQ(ec == std::errc::file_exists, bCaseBlind) << ec.message();
    EXPECT_EQ(ReadFile(tree.Path("dst/taken.txt")), "kept");
    otherCase.Discard();

    CTempFile over;
    copy(over);
    ASSERT_FALSE(fs.PublishOver(over, "taken.txt"));
    EXPECT_EQ(ReadFile(tree.Path("dst/taken.txt")), "copy");
    {
        CTempFile dropped;
        copy(dropped);
    }
    CTempFile discarded;
    copy(discarded);
    discarded.Discard();
    Names expected{"dst/", "dst/taken.txt", "dst/taken_0001.txt", "src/", "src/s.txt"};
    if (!bCaseBlind) {
        expected.insert(expected.begin() + 1, "dst/TAKEN.TXT");
    }
    EXPECT_EQ(tree.Entries(), expected);
}

// A temporary copy whose writer is gone is removed when its folder is next used; one being
// written is not, nor a user's file that only looks like one.
TEST(FileSystemContract, OnlyALeftoverWhoseWriterIsGoneIsRemoved) {
    CTempTree tree;
    tree.MakeFile("src/s.txt", "copy", kTime);
    tree.MakeFolder("dst");
    const std::string strLeftover = tree.LeaveTemporaryCopy("dst");
    ASSERT_FALSE(strLeftover.empty());
    ASSERT_EQ(strLeftover.rfind(".kelvaro-", 0), 0u) << strLeftover;
    tree.MakeFile("dst/.kelvaro-notes.tmp", "a user's", kTime);
    CFileSystem fs;
    COpened src;
    ASSERT_FALSE(OpenSourceIn(fs, tree.Path("src"), "s.txt", src));
    CFolder dst;
    ASSERT_FALSE(fs.OpenFolder(tree.Path("dst"), dst));
    CTempFile live;
    CCopyNotes notes;
    ASSERT_FALSE(fs.WriteCopy(src.source, dst, live, notes));

    fs.RemoveStaleTemps(dst);
    ASSERT_FALSE(fs.PublishNew(live, "s.txt"));
    EXPECT_EQ(tree.Entries(), (Names{"dst/", "dst/.kelvaro-notes.tmp", "dst/s.txt", "src/", "src/s.txt"}));
    EXPECT_EQ(ReadFile(tree.Path("dst/s.txt")), "copy");
}

// Paths are trimmed, joined and cut into their name as the system writes them.
TEST(FileSystemContract, PathSyntaxIsTheSystems) {
    const std::string strSep(1, kPathSeparator);
    EXPECT_EQ(TrimTrailingSeparators("out" + strSep + strSep), "out");
    EXPECT_EQ(TrimTrailingSeparators("out/"), IsPathSeparator('/') ? "out" : "out/");
    EXPECT_EQ(TrimTrailingSeparators("out\\"), IsPathSeparator('\\') ? "out" : "out\\");
    EXPECT_EQ(JoinPath("out", "2023-01-06"), "out" + strSep + "2023-01-06");
    EXPECT_EQ(JoinPath("out" + strSep, "a"), "out" + strSep + "a");
    EXPECT_EQ(FileNameStart("a" + strSep + "b.jpg"), 2u);
    EXPECT_EQ(FileNameStart("b.jpg"), 0u);
    EXPECT_EQ(FolderToOpen(strSep + strSep, ""), strSep);
    EXPECT_EQ(FolderToOpen("", ""), "");
}

}  // namespace
}  // namespace kelvaro
