// The input as an attacker or an odd machine presents it: sources that change while they are
// copied, special files with someone waiting on them, mounts whose inode numbers disagree,
// pseudo-files, and trees deeper than any path can name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>

#include "faults/FaultFixture.h"
#include "support/CaseName.h"
#include "support/Command.h"
#include "support/FaultySysCalls.h"
#include "support/Tmpfs.h"

namespace kelvaro::test {
namespace {

using Lines = std::vector<std::string>;

void Append(const std::string& strPath, const std::string& strData) {
    const int nFd = ::open(strPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(nFd, 0);
    ASSERT_EQ(::write(nFd, strData.data(), strData.size()), static_cast<ssize_t>(strData.size()));
    ::close(nFd);
}

void Rewrite(const std::string& strPath, off_t nSize, char c) {
    const int nFd = ::open(strPath.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(nFd, 0);
    const std::string strData(static_cast<size_t>(nSize), c);
    ASSERT_EQ(::pwrite(nFd, strData.data(), strData.size(), 0), nSize);
    if (nSize == 0) {
        ASSERT_EQ(::ftruncate(nFd, 0), 0);
    }
    ::close(nFd);
}

// A process that opens a FIFO for writing and waits there for a reader, with its data: the
// first process that opens the FIFO for reading releases it, and it writes "data".
class CWaitingWriter {
public:
    explicit CWaitingWriter(const std::string& strFifo) : m_strFifo(strFifo) {
        m_pid = ::fork();
        if (m_pid == 0) {
            const int nFd = ::open(strFifo.c_str(), O_WRONLY);  // waits for a reader
            ::_exit(nFd >= 0 && ::write(nFd, "data", 4) == 4 ? 0 : 1);
        }
        // Until it is really waiting in the kernel, so a reader cannot come before it.
        for (int i = 0; i < 500 && !IsInOpen(); ++i) {
            ::usleep(10000);
        }
    }
    ~CWaitingWriter() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Still waiting: nobody opened the FIFO for reading.
    bool IsWaiting() {
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
        }
        return m_pid > 0;
    }
    // Reads the FIFO as its rightful reader: the writer's data, whole ("" when the writer is
    // gone already).
    std::string Drain() {
        if (!IsWaiting()) {
            return {};
        }
        const int nFd = ::open(m_strFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct pollfd wait = {nFd, POLLIN, 0};
        char szData[8] = {};
        const ssize_t n = nFd >= 0 && ::poll(&wait, 1, 5000) == 1 ? ::read(nFd, szData, sizeof szData) : -1;
        ::close(nFd);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return n < 0 ? std::string() : std::string(szData, static_cast<size_t>(n));
    }

private:
    bool IsInOpen() const {
        std::FILE* pFile = std::fopen(("/proc/" + std::to_string(m_pid) + "/wchan").c_str(), "r");
        char szWchan[64] = {};
        if (pFile != nullptr) {
            if (std::fgets(szWchan, sizeof szWchan, pFile) == nullptr) {
                szWchan[0] = '\0';
            }
            std::fclose(pFile);
        }
        // Where a FIFO's open waits for the other end (fifo_open on older kernels).
        return std::string(szWchan) == "wait_for_partner" || std::string(szWchan) == "fifo_open";
    }
    std::string m_strFifo;
    pid_t m_pid = -1;
};

struct CChangeCase {
    const char* pszName;
    friend void PrintTo(const CChangeCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::function<void(const std::string& strPath)> change;
    bool bEveryTime;  // changes while each attempt is copied, not only the first
};

class SourceChangeTest : public CFaultTest, public ::testing::WithParamInterface<CChangeCase> {};

// A source that changes while its bytes are copied is never published as a copy: a change
// during the first attempt is copied again from the start, a source that keeps changing is
// reported.
TEST_P(SourceChangeTest, IsCopiedAgainOrReportedNeverPublishedHalfWay) {
    constexpr size_t kSize = 300 * 1024;
    m_tree.MakeFile("in/a", "steady", kMay1);
    m_tree.MakeFile("in/moving", std::string(kSize, 'o'), kMay1);
    CFaultySysCalls sys;
    sys.m_nMaxTransfer = 64 * 1024;  // several calls per file: the change lands mid-copy
    int nAttempts = 0;
    bool bInMoving = false;
    sys.m_onCall = [&](ESys op, const char* pszPath) {
        if (op == ESys::OpenAt && pszPath != nullptr && std::string(pszPath) == "moving") {
            bInMoving = true;
            ++nAttempts;
        }
        if (op == ESys::CopyFileRange && bInMoving && (nAttempts == 1 || GetParam().bEveryTime)) {
            bInMoving = false;  // once per attempt
            GetParam().change(In("/moving"));
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    // The change is made at the next transfer after the file is opened, which is its own only
    // when files are copied one after the other (a worker may open it and the run copy it).
    m_host.m_state.m_nJobs = 1;
    const Lines lines = CSortFixture::Run(In(), Out());
    EXPECT_EQ(nAttempts, 2);
    if (GetParam().bEveryTime) {
        EXPECT_EQ(lines, (Lines{"Cannot copy '" + In("/moving") + "': it changed while being copied", "Done!",
                                "Files copied: 1", "Files failed: 1"}));
        EXPECT_FALSE(std::filesystem::exists(Out("/2023-05-01/moving")));
    } else {
        EXPECT_EQ(lines, (Lines{"Done!", "Files copied: 2"}));
        // The copy made from the second attempt, in the date folder of the new last write.
        int nCopies = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Out())) {
            if (entry.path().filename() == "moving") {
                ++nCopies;
                EXPECT_TRUE(ReadFile(entry.path().string()) == ReadFile(In("/moving")));
            }
        }
        EXPECT_EQ(nCopies, 1);
    }
    EXPECT_EQ(CheckOutput(Out(), Snapshot(In())), Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SourceChangeTest,
    ::testing::Values(CChangeCase{"TruncatedOnce", [](const std::string& s) { ::truncate(s.c_str(), 1000); }, false},
                      CChangeCase{"AppendedOnce", [](const std::string& s) { Append(s, "more"); }, false},
                      CChangeCase{"RewrittenInPlaceOnce", [](const std::string& s) { Rewrite(s, 300 * 1024, 'n'); },
                                  false},
                      CChangeCase{"AppendedEveryTime", [](const std::string& s) { Append(s, "more"); }, true},
                      CChangeCase{"RewrittenEveryTime",
                                  [](const std::string& s) {
                                      static char c = 'a';
                                      Rewrite(s, 300 * 1024, ++c);
                                  },
                                  true}),
    CCaseName());

// FIFOs, sockets and devices are never opened: a writer waiting on a FIFO stays waiting with
// its data, and a socket is skipped like the others, not failed.
TEST_F(CFaultTest, SpecialFilesAreNeverOpened) {
    m_tree.MakeFile("in/z", "z", kMay1);
    ASSERT_EQ(::mkfifo(In("/fifo").c_str(), 0644), 0);
    const int nSock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(nSock, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string strSock = In("/sock");
    ASSERT_LT(strSock.size(), sizeof addr.sun_path);
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", strSock.c_str());
    ASSERT_EQ(::bind(nSock, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr), 0);
    const bool bDevice = ::mknod(In("/dev").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;

    const pid_t pidWriter = ::fork();
    if (pidWriter == 0) {
        const int nFd = ::open(In("/fifo").c_str(), O_WRONLY);  // waits for a reader
        ::_exit(nFd >= 0 && ::write(nFd, "data", 4) == 4 ? 0 : 1);
    }
    std::set<std::string> opened;
    CFaultySysCalls sys;
    sys.m_onCall = [&](ESys op, const char* pszPath) {
        if (op == ESys::OpenAt && pszPath != nullptr) {
            opened.insert(pszPath);
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    Lines expected;
    if (bDevice) {
        expected.push_back("Skipped '" + In("/dev") + "': a character device");
    }
    expected.push_back("Skipped '" + In("/fifo") + "': a FIFO");
    expected.push_back("Skipped '" + strSock + "': a socket");
    if (bDevice) {
        expected.push_back("2023-05-01 (1)");  // the fourth entry of the folder
    }
    expected.insert(expected.end(), {"Done!", "Files copied: 1",
                                     "Files skipped (not regular files): " + std::to_string(bDevice ? 3 : 2)});
    EXPECT_EQ(CSortFixture::Run(In(), Out()), expected);
    EXPECT_EQ(m_summary.nFailed, 0);
    EXPECT_EQ(opened.count("fifo") + opened.count("sock") + opened.count("dev"), 0u);

    int nStatus = 0;
    EXPECT_EQ(::waitpid(pidWriter, &nStatus, WNOHANG), 0) << "the FIFO's writer was released";
    const int nFifo = ::open(In("/fifo").c_str(), O_RDONLY | O_CLOEXEC);
    char szData[8] = {};
    EXPECT_EQ(::read(nFifo, szData, sizeof szData), 4);
    EXPECT_STREQ(szData, "data");
    ::close(nFifo);
    ::waitpid(pidWriter, &nStatus, 0);
    ::close(nSock);
}

// Input and output the same folder with "Skip Identical": a FIFO stands at a target name, with
// a writer waiting on it. It is never opened, not even to be compared; the writer keeps waiting.
TEST_F(CFaultTest, SkipIdenticalNeverOpensAFifoAtATargetName) {
    m_tree.MakeFile("in/IMG.JPG", "photo", kMay1);
    m_tree.MakeFolder("in/2023-05-01");
    ASSERT_EQ(::mkfifo(In("/2023-05-01/IMG.JPG").c_str(), 0644), 0);
    CWaitingWriter writer(In("/2023-05-01/IMG.JPG"));
    const Lines lines = CSortFixture::Run(In(), In(), kCollisionSkipIdentical);
    EXPECT_TRUE(writer.IsWaiting()) << "the FIFO's writer was released";
    EXPECT_EQ(ReadFile(In("/2023-05-01/IMG_0001.JPG")), "photo");
    EXPECT_EQ(m_summary.nFailed, 0);
    EXPECT_EQ(writer.Drain(), "data");
}

// A source listed as a regular file and swapped for a FIFO with a waiting writer right before
// it is opened: reported as replaced, and the FIFO is never opened.
TEST_F(CFaultTest, ASourceSwappedForAFifoIsNeverOpened) {
    m_tree.MakeFile("in/a", "a", kMay1);
    m_tree.MakeFile("in/b", "b", kMay1);
    std::unique_ptr<CWaitingWriter> pWriter;
    CFaultySysCalls sys;
    sys.m_onCall = [&](ESys op, const char* pszPath) {
        if (op == ESys::OpenAt && !pWriter && pszPath != nullptr && std::string(pszPath) == "b") {
            std::filesystem::remove(In("/b"));
            ASSERT_EQ(::mkfifo(In("/b").c_str(), 0644), 0);
            pWriter = std::make_unique<CWaitingWriter>(In("/b"));
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(CSortFixture::Run(In(), Out()), (Lines{"Skipped '" + In("/b") + "': it was replaced while being copied",
                                                     "Done!", "Files copied: 1", "Files failed: 1"}));
    ASSERT_TRUE(pWriter);
    EXPECT_TRUE(pWriter->IsWaiting()) << "the FIFO's writer was released";
    EXPECT_EQ(pWriter->Drain(), "data");
}

// A source listed as a regular file and swapped, right before it is opened, for a link to a
// file outside the input (someone else's, in a shared folder): reported as replaced, and
// nothing of the file it leads to is copied.
TEST_F(CFaultTest, ASourceSwappedForALinkIsNotFollowed) {
    m_tree.MakeFile("in/a", "a", kMay1);
    m_tree.MakeFile("in/b", "b", kMay1);
    m_tree.MakeFile("secret", "secret", kMay1);
    CFaultySysCalls sys;
    bool bSwapped = false;
    sys.m_onCall = [&](ESys op, const char* pszPath) {
        if (op == ESys::OpenAt && !bSwapped && pszPath != nullptr && std::string(pszPath) == "b") {
            bSwapped = true;
            std::filesystem::remove(In("/b"));
            std::filesystem::create_symlink(m_tree.Path("secret"), In("/b"));
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(CSortFixture::Run(In(), Out()), (Lines{"Skipped '" + In("/b") + "': it was replaced while being copied",
                                                     "Done!", "Files copied: 1", "Files failed: 1"}));
    EXPECT_FALSE(std::filesystem::exists(Out("/2023-05-01/b")));
}

// "Skip Identical": bytes compared while the source was being rewritten prove nothing. The
// source is looked at again from the start, found different, and copied under a new number.
TEST_F(CFaultTest, ASourceChangedWhileComparedIsNotTakenForIdentical) {
    const std::string strOld(600 * 1024, 'o');
    m_tree.MakeFile("in/IMG.JPG", strOld, kMay1);
    m_tree.MakeFile("out/2023-05-01/IMG.JPG", strOld, kMay1);
    CFaultySysCalls sys;
    int nPReads = 0;
    sys.m_onCall = [&](ESys op, const char*) {
        if (op == ESys::PRead && ++nPReads == 3) {
            // Its first block is compared already: that is where it changes, its time set back.
            Rewrite(In("/IMG.JPG"), 1, 'n');
            const struct timespec aTimes[2] = {{kMay1, 0}, {kMay1, 0}};
            ::utimensat(AT_FDCWD, In("/IMG.JPG").c_str(), aTimes, 0);
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(Run(Out(), kCollisionSkipIdentical), (Lines{"Done!", "Files copied: 1"}));
    EXPECT_EQ(m_summary.nIdentical, 0);
    const std::string strCopy = ReadFile(Out("/2023-05-01/IMG_0001.JPG"));
    EXPECT_TRUE(strCopy == ReadFile(In("/IMG.JPG")));
    EXPECT_EQ(strCopy.substr(0, 2), "no");
}

// A bind-mounted file and the files of an overlay whose layers lie on two file systems: the
// listing's inode numbers are not those of the files opened, and neither is a replaced file.
TEST_F(CFaultTest, BindMountsAndOverlaysAreCopiedNotTakenForReplacedFiles) {
    CTmpfs other(m_tree.Path("other"), "size=1m");
    if (!other.IsMounted()) {
        GTEST_SKIP() << other.Why();
    }
    m_tree.MakeFile("other/photo", "bound", kMay1);
    m_tree.MakeFile("in/bound", "covered", kMay1);
    CMount bind(m_tree.Path("other/photo"), In("/bound"), nullptr, MS_BIND);
    if (!bind.IsMounted()) {
        GTEST_SKIP() << bind.Why();
    }
    CTmpfs upper(m_tree.Path("upper"), "size=1m");
    m_tree.MakeFile("other/lower/low", "from the lower layer", kMay1);
    m_tree.MakeFolder("upper/data");
    m_tree.MakeFolder("upper/work");
    m_tree.MakeFile("upper/data/up", "from the upper layer", kMay1);
    m_tree.MakeFolder("in/ov");
    CMount overlay("overlay", In("/ov"), "overlay", 0,
                   "lowerdir=" + m_tree.Path("other/lower") + ",upperdir=" + m_tree.Path("upper/data") +
                       ",workdir=" + m_tree.Path("upper/work"));
    const bool bOverlay = overlay.IsMounted();
    const Lines lines = Run(Out());
    EXPECT_EQ(lines.back(), "Files copied: " + std::string(bOverlay ? "3" : "1"));
    EXPECT_EQ(m_summary.nFailed, 0);
    EXPECT_EQ(ReadFile(Out("/2023-05-01/bound")), "bound");
    if (bOverlay) {
        EXPECT_EQ(ReadFile(Out("/2023-05-01/low")), "from the lower layer");
        EXPECT_EQ(ReadFile(Out("/2023-05-01/up")), "from the upper layer");
    }
}

// Pseudo-files: a /sys file says 4096 bytes and has no blocks, and what read gives is its
// contents; /proc/self/pagemap says 0 bytes and gives gigabytes, which must not fill the disk.
TEST_F(CFaultTest, PseudoFilesAreCopiedAsReadOrRefusedNeverReadForever) {
    const char* const pszSys = "/sys/devices/system/cpu/online";
    struct stat st {};
    if (::stat(pszSys, &st) != 0 || ::access("/proc/self/pagemap", R_OK) != 0) {
        GTEST_SKIP() << "needs /sys and /proc";
    }
    m_tree.MakeFolder("in");
    ASSERT_EQ(::symlink(pszSys, In("/online").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self/pagemap", In("/pagemap").c_str()), 0);
    const Lines lines = CSortFixture::Run(In(), Out());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Cannot copy '" + In("/pagemap") + "': it changed while being copied");
    EXPECT_EQ(m_summary.nFailed, 1);
    bool bFound = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Out())) {
        if (entry.path().filename() == "online") {
            EXPECT_EQ(ReadFile(entry.path().string()), ReadFile(pszSys));
            bFound = true;
        }
        EXPECT_NE(entry.path().filename(), "pagemap");
    }
    EXPECT_TRUE(bFound);
}

// A folder moved out from under its parent while it is sorted, and the parent renamed: the
// walk cannot find its way back by name and says so once; everything else is sorted.
TEST_F(CFaultTest, AFolderMovedAwayWhileSortedIsReportedOnce) {
    m_tree.MakeFile("in/a/b/f", "f", kMay1);
    m_tree.MakeFile("in/a/c/g", "g", kMay1);
    m_tree.MakeFile("in/z/h", "h", kMay1);
    CFaultySysCalls sys;
    sys.m_onCall = [&](ESys op, const char* pszPath) {
        if (op == ESys::OpenAt && pszPath != nullptr && std::string(pszPath) == "f") {
            std::filesystem::rename(In("/a/b"), In("/b-moved"));
            std::filesystem::rename(In("/a"), In("/a-renamed"));
        }
    };
    CFileSystem fs(sys);
    m_pFs = &fs;
    EXPECT_EQ(CSortFixture::Run(In(), Out()),
              (Lines{"Cannot read folder '" + In("/a") + "': it was moved while being sorted", "Done!",
                     "Files copied: 2", "Files failed: 1"}));
    EXPECT_EQ(ReadFile(Out("/2023-05-01/h")), "h");
}

// Ten thousand folders deep, far past what a path can name, under the usual limit of 1024
// open files: every level is sorted, and the log names each file by its whole path.
TEST_F(CFaultTest, ATreeTenThousandFoldersDeepUnderTheDefaultOpenFileLimit) {
    m_tree.MakeFolder("in");
    int nFd = ::open(In().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(nFd, 0);
    int nFiles = 0;
    for (int nDepth = 1; nDepth <= 10000; ++nDepth) {
        ASSERT_EQ(::mkdirat(nFd, "d", 0755), 0);
        const int nNext = ::openat(nFd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(nFd);
        nFd = nNext;
        ASSERT_GE(nFd, 0);
        if (nDepth % 1000 == 0) {
            const std::string strName = "f" + std::to_string(nDepth);
            const int nFile = ::openat(nFd, strName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_EQ(::write(nFile, strName.data(), strName.size()), static_cast<ssize_t>(strName.size()));
            const struct timespec aTimes[2] = {{kMay1, 0}, {kMay1, 0}};
            ::futimens(nFile, aTimes);
            ::close(nFile);
            ++nFiles;
        }
    }
    ::close(nFd);
    ::setenv("TZ", "UTC0", 1);
    const auto result =
        RunCommand({"/bin/sh", "-c", "ulimit -n 1024 && exec \"$0\" \"$@\"", KELVARO_SORT, In(), Out()});
    EXPECT_EQ(result.nExit, 0) << result.strOut.substr(0, 2000);
    EXPECT_EQ(result.strOut, "Done!\nFiles copied: " + std::to_string(nFiles) + "\n");
    EXPECT_EQ(ReadFile(Out("/2023-05-01/f10000")), "f10000");
    // A walk by paths would take minutes over this tree: rm walks by folder handles.
    EXPECT_EQ(RunCommand({"/bin/rm", "-rf", "--", In()}).nExit, 0);
}

// Reading a source to copy, compare or date it leaves its last-access time alone where the
// user owns it (as a backup or an index reads, not as a person opens it), in a run and in a
// preview alike. The times are set before the last write, where a read would move them on.
TEST_F(CFaultTest, SourcesKeepTheirLastAccessTimes) {
    for (const char* pszName : {"a.jpg", "b.jpg", "c.txt"}) {
        m_tree.MakeFile("in/" + std::string(pszName), std::string("bytes of ") + pszName, kMay1);
    }
    m_tree.MakeFile("out/2023-05-01/a.jpg", "bytes of a.jpg", kMay1);  // compared: the same
    m_tree.MakeFile("out/2023-05-01/b.jpg", "BYTES OF B.JPG", kMay1);  // compared: another
    const auto accessTimes = [&] {
        std::map<std::string, std::int64_t> times;
        for (const auto& entry : std::filesystem::directory_iterator(In())) {
            struct stat st {};
            EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
            times[entry.path().filename().string()] = st.st_atim.tv_sec;
        }
        return times;
    };
    for (const auto& entry : std::filesystem::directory_iterator(In())) {
        const struct timespec times[2] = {{kMay1 - 86400, 0}, {UTIME_OMIT, UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
    }
    const auto before = accessTimes();

    m_host.m_strInputField = In();
    m_host.m_strOutputField = Out();
    m_host.m_nCollisionField = kCollisionSkipIdentical;
    CSortEngine(m_host, *m_pFs).Preview();
    EXPECT_EQ(accessTimes(), before) << "the preview";
    m_host.m_state.m_bDateTaken = true;  // the reader reads the photos' first bytes too
    Run(Out(), kCollisionSkipIdentical);
    EXPECT_EQ(m_host.m_state.m_nFilesCopied, 2);
    EXPECT_EQ(accessTimes(), before) << "the run";
}

}  // namespace
}  // namespace kelvaro::test
