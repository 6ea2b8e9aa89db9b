// The output as an attacker or an odd machine presents it: date folders swapped for links,
// an output that is also the input, metadata the output cannot hold, a file-size limit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "faults/FaultFixture.h"
#include "support/Command.h"
#include "support/FaultySysCalls.h"
#include "support/FuseLayer.h"
#include "support/Tmpfs.h"

namespace kelvaro::test {
namespace {

using Lines = std::vector<std::string>;

// Another process swaps the date folder for a link right after the run made it: the run never
// writes through the link, and nothing lands outside the output folder.
TEST_F(CFaultTest, ADateFolderSwappedForALinkAfterItWasMadeIsNotFollowed) {
    m_tree.MakeFile("in/a", "a", kMay1);
    m_tree.MakeFile("in/b", "b", kMay1);
    m_tree.MakeFolder("elsewhere");
    CFaultySysCalls sys;
    bool bSwapped = false;
    sys.m_onCall = [&](ESys op, const char* pszPath) {
        if (op == ESys::OpenAt && !bSwapped && pszPath != nullptr && std::string(pszPath) == "2023-05-01") {
            bSwapped = true;
            std::filesystem::remove(Out("/2023-05-01"));
            std::filesystem::create_directory_symlink(m_tree.Path("elsewhere"), Out("/2023-05-01"));
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    const std::string strRefused =
        "': the date folder '" + Out("/2023-05-01") + "' is a link; nothing is written through it";
    EXPECT_EQ(Run(Out()), (Lines{"Cannot copy '" + In("/a") + strRefused, "Cannot copy '" + In("/b") + strRefused,
                                 "Done!", "Files copied: 0", "Files failed: 2"}));
    EXPECT_TRUE(bSwapped);
    EXPECT_TRUE(std::filesystem::is_empty(m_tree.Path("elsewhere")));
}

// Another process moves a date folder out of the output while the run writes into it (and puts
// a link at its name), or removes it with the copies in it: those copies are not in the
// output, and the log says so rather than "Done!" standing on them. Nothing is written through
// the link; a removed folder is made again for the files that follow.
TEST_F(CFaultTest, ADateFolderTakenAwayMidRunTakesNoCopyOutUnsaid) {
    const std::int64_t kDay = UtcTime(2021, 5, 5);
    for (int i = 0; i < 12; ++i) {
        m_tree.MakeFile("in/f" + std::to_string(10 + i), "file " + std::to_string(i), kDay);
    }
    const std::string strDateFolder = Out("/2021-05-05");
    const auto gone = [&](int nCopies) {
        return "The date folder '" + strDateFolder + "' was moved away during the run: " + std::to_string(nCopies) +
               " copies are not in the output";
    };
    const std::string strRefused =
        "': the date folder '" + strDateFolder + "' is a link; nothing is written through it";
    m_tree.MakeFolder("elsewhere");
    // Moved out, a link left at its name: the eight copies made in it go with it (four after the
    // move), the files after those are refused.
    m_host.m_onPump = [&](int nPump, const char*) {
        if (nPump == 1) {  // after the first four copies
            std::filesystem::rename(strDateFolder, m_tree.Path("elsewhere/moved"));
            std::filesystem::create_directory_symlink(m_tree.Path("elsewhere"), strDateFolder);
        }
    };
    EXPECT_EQ(Run(Out()),
              (Lines{"2021-05-05 (12)", gone(8), "Cannot copy '" + In("/f18") + strRefused,
                     "Cannot copy '" + In("/f19") + strRefused, "Cannot copy '" + In("/f20") + strRefused,
                     "Cannot copy '" + In("/f21") + strRefused, "Done!", "Files copied: 0", "Files failed: 12"}));
    std::vector<std::string> elsewhere;
    for (const auto& entry : std::filesystem::directory_iterator(m_tree.Path("elsewhere"))) {
        elsewhere.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(elsewhere, std::vector<std::string>{"moved"});  // nothing through the link
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_tree.Path("elsewhere/moved")),
                            std::filesystem::directory_iterator()),
              8);

    // Removed with its first four copies: the other eight go into it made again.
    std::filesystem::remove_all(Out());
    const int nPumpsBefore = m_host.m_nPumps;
    m_host.m_onPump = [&](int nPump, const char*) {
        if (nPump == nPumpsBefore + 1) {
            std::filesystem::remove_all(strDateFolder);
        }
    };
    EXPECT_EQ(Run(Out()), (Lines{"2021-05-05 (12)", gone(4), "Done!", "Files copied: 8", "Files failed: 4"}));
    ExpectPromiseKept(Out());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(strDateFolder), std::filesystem::directory_iterator()),
              8);

    // Moved away once its copies were found in place, no later copy going there: "Done!" is not
    // said over it either.
    std::filesystem::remove_all(Out());
    std::filesystem::remove_all(m_tree.Path("elsewhere/moved"));
    m_tree.MakeFile("in/z1", "later", kMay1);
    m_tree.MakeFile("in/z2", "later too", kMay1);
    const int nPumpsThen = m_host.m_nPumps;
    m_host.m_onPump = [&](int nPump, const char*) {
        if (nPump == nPumpsThen + 3) {  // after the twelfth copy of 2021-05-05
            std::filesystem::rename(strDateFolder, m_tree.Path("elsewhere/moved"));
        }
    };
    EXPECT_EQ(Run(Out()), (Lines{"2021-05-05 (12)", gone(12), "Done!", "Files copied: 2", "Files failed: 12"}));
}

// syncfs(2) of a FUSE mount never reaches the file system's process, so "Done!" could stand on
// copies its medium never took: there each copy is flushed itself before it gets its name. A
// medium that fails the flush fails the copy, which then stands under no name at all.
TEST_F(CFaultTest, OnAFuseOutputEachCopyIsFlushedBeforeItGetsItsName) {
    m_tree.MakeFile("in/a", "a", kMay1);
    m_tree.MakeFile("in/b", "b", kMay1);
    {
        CFuseLayer layer(m_tree.Path("sound"), m_tree.Path("mnt-sound"), {});
        if (!layer.IsMounted()) {
            GTEST_SKIP() << layer.Why();
        }
        EXPECT_EQ(Run(m_tree.Path("mnt-sound/out")), (Lines{"Done!", "Files copied: 2"}));
        layer.Unmount();
        EXPECT_GE(layer.Count("fsync"), 2);
    }
    CFuseLayer layer(m_tree.Path("broken"), m_tree.Path("mnt-broken"), {"--fsync-error", "EIO"});
    ASSERT_TRUE(layer.IsMounted()) << layer.Why();
    const std::string strOut = m_tree.Path("mnt-broken/out");
    EXPECT_EQ(Run(strOut), (Lines{"Cannot copy '" + In("/a") + "' to '" + strOut + "/2023-05-01/a': Input/output error",
                                  "Cannot copy '" + In("/b") + "' to '" + strOut + "/2023-05-01/b': Input/output error",
                                  "Done!", "Files copied: 0", "Files failed: 2"}));
    layer.Unmount();
    EXPECT_TRUE(std::filesystem::is_empty(m_tree.Path("broken/out/2023-05-01")));
}

// Workers copy ahead into temporary files, which hold room: on a disk that fills up, that room
// is given back and the run goes on one file after the other, so it copies, fails and logs what
// one file after the other would.
TEST_F(CFaultTest, WorkersOnAFillingDiskCopyWhatOneFileAfterTheOtherCopies) {
    CTmpfs disk(m_tree.Path("small"), "size=2m");
    if (!disk.IsMounted()) {
        GTEST_SKIP() << disk.Why();
    }
    for (int i = 0; i < 50; ++i) {
        m_tree.MakeFile("in/f" + std::to_string(10 + i), std::string(150000, static_cast<char>('a' + i % 26)), kMay1);
    }
    Lines logs[2];
    int nCopied[2] = {};
    for (const int nJobs : {1, 8}) {
        std::filesystem::remove_all(m_tree.Path("small/out"));
        m_host.m_state.m_nJobs = nJobs;
        logs[nJobs > 1] = Run(m_tree.Path("small/out"));
        nCopied[nJobs > 1] = m_host.m_state.m_nFilesCopied;
        ExpectPromiseKept(m_tree.Path("small/out"));
    }
    EXPECT_GE(nCopied[0], 10);
    EXPECT_EQ(nCopied[1], nCopied[0]);
    EXPECT_EQ(logs[1], logs[0]);
}

// Input and output the same folder, as the first Folder button sets them: "Overwrite" must not
// replace an original that already stands in a date folder there. It gets a numbered copy.
TEST_F(CFaultTest, OverwriteNeverReplacesAFileOfTheInput) {
    m_tree.MakeFile("in/2023-05-01/IMG_1.JPG", "original", kMay1);
    m_tree.MakeFile("in/sub/IMG_1.JPG", "another photo", kMay1);
    m_tree.MakeFile("in/x/IMG_2.JPG", "first", kMay1);
    m_tree.MakeFile("in/y/IMG_2.JPG", "second", kMay1);  // replaces the copy this run made of x's
    const auto sources = Snapshot(In());
    const Lines lines = CSortFixture::Run(In(), In(), kCollisionOverwrite);
    EXPECT_EQ(m_summary.nFailed, 0);
    for (const auto& [strPath, state] : sources) {
        EXPECT_TRUE(Snapshot(In())[strPath] == state) << strPath << " changed";
    }
    EXPECT_EQ(ReadFile(In("/2023-05-01/IMG_1.JPG")), "original");
    EXPECT_EQ(ReadFile(In("/2023-05-01/IMG_1_0001.JPG")), "another photo");
    EXPECT_EQ(ReadFile(In("/2023-05-01/IMG_2.JPG")), "second");
    EXPECT_FALSE(std::filesystem::exists(In("/2023-05-01/IMG_2_0001.JPG")));
}

// An ACL in the binary form the kernel stores: (tag, permissions, id) entries.
std::string AclValue(const std::vector<std::array<std::uint32_t, 3>>& entries) {
    std::string str;
    const auto put16 = [&](std::uint16_t n) {
        str += static_cast<char>(n & 0xFF);
        str += static_cast<char>(n >> 8);
    };
    const auto put32 = [&](std::uint32_t n) {
        put16(static_cast<std::uint16_t>(n & 0xFFFF));
        put16(static_cast<std::uint16_t>(n >> 16));
    };
    const auto entry = [&](std::uint16_t nTag, std::uint16_t nPerm, std::uint32_t nId) {
        put16(nTag);
        put16(nPerm);
        put32(nId);
    };
    put32(2);
    for (const auto& a : entries) {
        entry(static_cast<std::uint16_t>(a[0]), static_cast<std::uint16_t>(a[1]), a[2]);
    }
    return str;
}

constexpr std::uint32_t kNoId = 0xFFFFFFFF;

// An access ACL: owner rw-, named user 1234 r--, owning group ---, mask r--, others ---. Its
// mode shows the mask as the group bits (0640), though the group may not read.
std::string PrivateAcl() {
    return AclValue({{0x01, 6, kNoId}, {0x02, 4, 1234}, {0x04, 0, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}});
}

// A default ACL that gives user nobody read access to every file made in the folder.
std::string DefaultAclForNobody() {
    return AclValue({{0x01, 7, kNoId}, {0x02, 4, 65534}, {0x04, 7, kNoId}, {0x10, 7, kNoId}, {0x20, 5, kNoId}});
}

// --- a shared output folder --------------------------------------------------------------

// Another user made the date folder first in a shared (sticky) output folder, setgid with her
// own group: the copy takes its source's group, not hers, and she cannot read it. Where the
// run may not give it the source's group (a user who is not in it), her group gets nothing.
TEST_F(CFaultTest, ASetgidDateFolderOfAnotherGroupGivesThatGroupNothing) {
    if (!CanDropPrivileges()) {
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    }
    m_tree.MakeFile("in/private", "secret", kMay1);
    m_tree.MakeFile("in/readable", "for all", kMay1);
    ASSERT_EQ(::chmod(In("/private").c_str(), 0640), 0);
    ASSERT_EQ(::chmod(In("/readable").c_str(), 0664), 0);
    ASSERT_EQ(::chmod(m_tree.Root().c_str(), 0755), 0);
    m_tree.MakeFolder("out/2023-05-01");
    ASSERT_EQ(::chmod(Out().c_str(), 01777), 0);
    ASSERT_EQ(::chown(Out("/2023-05-01").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(Out("/2023-05-01").c_str(), 02777), 0);
    EXPECT_EQ(Run(Out()), (Lines{"Done!", "Files copied: 2"}));
    struct stat st {};
    ASSERT_EQ(::stat(Out("/2023-05-01/private").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(RunCommand({"/bin/cat", Out("/2023-05-01/private")}, true).nExit, 0) << "she reads the copy";

    // Run by user nobody, who is not in the source's group (root): the folder's group stays
    // and gets no permissions.
    m_tree.MakeFile("in2/readable", "for all", kMay1);
    ASSERT_EQ(::chmod(m_tree.Path("in2/readable").c_str(), 0664), 0);
    m_tree.MakeFolder("out2/2023-05-01");
    ASSERT_EQ(::chmod(m_tree.Path("out2").c_str(), 01777), 0);
    ASSERT_EQ(::chown(m_tree.Path("out2/2023-05-01").c_str(), 0, 100), 0);
    ASSERT_EQ(::chmod(m_tree.Path("out2/2023-05-01").c_str(), 02777), 0);
    ::setenv("TZ", "UTC0", 1);
    const auto result = RunCommand({KELVARO_SORT, m_tree.Path("in2"), m_tree.Path("out2")}, true);
    EXPECT_EQ(result.nExit, 0) << result.strOut;
    ASSERT_EQ(::stat(m_tree.Path("out2/2023-05-01/readable").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 100u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// The date folder has a default ACL that grants user nobody read access: a copy of a source
// without an ACL does not carry that entry (cp -a gives none either).
TEST_F(CFaultTest, ADefaultAclOfTheDateFolderIsNotPassedToACopy) {
    m_tree.MakeFile("in/private", "secret", kMay1);
    ASSERT_EQ(::chmod(In("/private").c_str(), 0640), 0);
    m_tree.MakeFolder("out/2023-05-01");
    const std::string strDefault = DefaultAclForNobody();
    if (::setxattr(Out("/2023-05-01").c_str(), "system.posix_acl_default", strDefault.data(), strDefault.size(), 0) !=
        0) {
        GTEST_SKIP() << "this file system holds no ACLs";
    }
    EXPECT_EQ(Run(Out()), (Lines{"Done!", "Files copied: 1"}));
    char szValue[256];
    EXPECT_LT(::getxattr(Out("/2023-05-01/private").c_str(), "system.posix_acl_access", szValue, sizeof szValue), 0)
        << "the copy carries an ACL";
    struct stat st {};
    ASSERT_EQ(::stat(Out("/2023-05-01/private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (CanDropPrivileges()) {
        ASSERT_EQ(::chmod(m_tree.Root().c_str(), 0755), 0);
        EXPECT_NE(RunCommand({"/bin/cat", Out("/2023-05-01/private")}, true).nExit, 0) << "nobody reads the copy";
    }
}

// The date folder is someone else's, without a default ACL when the run starts: she gives it one
// while the run copies into it. The copies made after that carry none of it either.
TEST_F(CFaultTest, ADefaultAclGivenToSomeoneElsesDateFolderDuringTheRunIsNotPassedOn) {
    m_tree.MakeFile("in/a", "first", kMay1);
    m_tree.MakeFile("in/b", "second", kMay1);
    m_tree.MakeFile("in/c", "third", kMay1);
    m_tree.MakeFolder("out/2023-05-01");
    ASSERT_EQ(::chmod(Out("/2023-05-01").c_str(), 0777), 0);
    ASSERT_EQ(::chown(Out("/2023-05-01").c_str(), 65534, 65534), 0);
    const std::string strDefault = DefaultAclForNobody();
    CFaultySysCalls sys;
    bool bGiven = false;
    sys.m_onCall = [&](ESys op, const char*) {
        if (op == ESys::LinkAt && !bGiven) {  // the first copy is being published
            bGiven = ::setxattr(Out("/2023-05-01").c_str(), "system.posix_acl_default", strDefault.data(),
                                strDefault.size(), 0) == 0;
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    m_host.m_state.m_nJobs = 1;
    EXPECT_EQ(Run(Out()), (Lines{"Done!", "Files copied: 3"}));
    if (!bGiven) {
        GTEST_SKIP() << "this file system holds no ACLs";
    }
    for (const char* pszName : {"/a", "/b", "/c"}) {
        char szValue[256];
        EXPECT_LT(::getxattr(Out(std::string("/2023-05-01") + pszName).c_str(), "system.posix_acl_access", szValue,
                             sizeof szValue),
                  0)
            << pszName << " carries an ACL";
    }
}

class MetadataTest : public CFaultTest {
protected:
    void SetUp() override {
        m_tree.MakeFile("in/private", "secret", kMay1);
        const std::string strAcl = PrivateAcl();
        if (::setxattr(In("/private").c_str(), "user.origin", "camera", 6, 0) != 0 ||
            ::setxattr(In("/private").c_str(), "system.posix_acl_access", strAcl.data(), strAcl.size(), 0) != 0) {
            GTEST_SKIP() << "this file system holds no user attributes or ACLs";
        }
    }
    static std::string Xattr(const std::string& strPath, const char* pszName) {
        char szValue[256];
        const ssize_t n = ::getxattr(strPath.c_str(), pszName, szValue, sizeof szValue);
        return n < 0 ? std::string() : std::string(szValue, static_cast<size_t>(n));
    }
    static mode_t Mode(const std::string& strPath) {
        struct stat st {};
        ::stat(strPath.c_str(), &st);
        return st.st_mode & 07777;
    }
};

// A copy keeps its source's extended attributes and ACL, as cp -a does.
TEST_F(MetadataTest, ACopyKeepsItsExtendedAttributesAndACL) {
    EXPECT_EQ(Run(Out()), (Lines{"Done!", "Files copied: 1"}));
    EXPECT_EQ(Xattr(Out("/2023-05-01/private"), "user.origin"), "camera");
    EXPECT_EQ(Xattr(Out("/2023-05-01/private"), "system.posix_acl_access"), PrivateAcl());
    EXPECT_EQ(Mode(Out("/2023-05-01/private")), Mode(In("/private")));
}

// Where the output cannot hold them, the copy is made, one line says what was lost, and the
// group bits are what the ACL gave the owning group (none), never its mask.
TEST_F(MetadataTest, AnOutputThatCannotHoldThemGetsTheCopyALineAndNoWiderAccess) {
    CFaultySysCalls sys;
    sys.Fail(ESys::FSetXattr, EOPNOTSUPP);
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(Run(Out()),
              (Lines{"Copied '" + In("/private") + "' without its extended attributes and ACL: Operation not supported",
                     "Done!", "Files copied: 1"}));
    EXPECT_EQ(ReadFile(Out("/2023-05-01/private")), "secret");
    EXPECT_EQ(Mode(In("/private")), 0640u);
    EXPECT_EQ(Mode(Out("/2023-05-01/private")), 0600u);
}

// A file-size limit fails the one file over it with its reason; the run goes on and says so.
TEST_F(CFaultTest, AFileOverTheFileSizeLimitFailsAloneNotTheRun) {
    m_tree.MakeFile("in/big", std::string(200 * 1024, 'b'), kMay1);
    m_tree.MakeFile("in/small", "small", kMay1);
    m_sources = Snapshot(In());
    ::setenv("TZ", "UTC0", 1);
    const auto result = RunCommand({"/bin/sh", "-c", "ulimit -f 100 && exec \"$0\" \"$@\"", KELVARO_SORT, In(), Out()});
    EXPECT_EQ(result.nExit, 1);
    EXPECT_EQ(result.strOut, "Cannot copy '" + In("/big") + "' to '" + Out("/2023-05-01/big") +
                                 "': File too large\nDone!\nFiles copied: 1\nFiles failed: 1\n");
    ExpectPromiseKept(Out());
}

}  // namespace
}  // namespace kelvaro::test
