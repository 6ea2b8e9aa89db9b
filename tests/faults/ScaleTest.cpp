/*
 * Sorts inputs at the extremes of size, depth and number, from empty files to gigabytes and a
 * hundred thousand names in one folder. Each test gives its files a fixed last write, so the date
 * folder is known beforehand, then compares the lines of the run and looks at the copies. Big
 * files are written and compared in pieces to keep memory use small. The two gigabyte tests skip
 * themselves where the file system lacks holes or room.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "faults/FaultFixture.h"

namespace kelvaro::test {
namespace {

using Lines = std::vector<std::string>;

// Gives 0 when the file system cannot be asked, which a caller's minimum check takes for no room.
// The block count is widened before the multiplication, so large disks do not overflow it.
std::int64_t FreeBytes(const std::string& strPath) {
    struct statvfs st {};
    return ::statvfs(strPath.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.f_bavail) * st.f_frsize : 0;
}

// Compares two files a megabyte at a time (hashing gigabytes byte by byte would be slow).
bool SameContents(const std::string& strA, const std::string& strB) {
    const int nA = ::open(strA.c_str(), O_RDONLY | O_CLOEXEC);
    const int nB = ::open(strB.c_str(), O_RDONLY | O_CLOEXEC);
    bool bSame = nA >= 0 && nB >= 0;
    std::vector<char> a(1 << 20);
    std::vector<char> b(1 << 20);
    while (bSame) {
        const ssize_t n = ::read(nA, a.data(), a.size());
        // B is asked for just as many bytes as A gave. When A has ended, one more byte is asked of
        // B: if it comes, n is 0 and m is 1, so a longer B is told apart.
        const ssize_t m = n > 0 ? ::read(nB, b.data(), static_cast<size_t>(n)) : ::read(nB, b.data(), 1);
        bSame = n == m && (n <= 0 || std::equal(a.begin(), a.begin() + n, b.begin()));
        if (n <= 0) {
            break;
        }
    }
    ::close(nA);
    ::close(nB);
    return bSame;
}

// Puts a piece of data into a file without truncating what earlier calls wrote, so several calls
// build up one file. The size nSize must reach past the piece, or ftruncate cuts it off. The times
// are set last because writing and resizing move the last write.
void WriteAt(const std::string& strPath, off_t nOffset, const std::string& strData, off_t nSize) {
    const int nFd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(nFd, 0);
    ASSERT_EQ(::pwrite(nFd, strData.data(), strData.size(), nOffset), static_cast<ssize_t>(strData.size()));
    ASSERT_EQ(::ftruncate(nFd, nSize), 0);
    const struct timespec aTimes[2] = {{kMay1, 0}, {kMay1, 0}};
    ASSERT_EQ(::futimens(nFd, aTimes), 0);
    ::close(nFd);
}

// Two sources share the name "empty", so the second becomes empty_0001: having no bytes in common
// to compare does not merge them.
TEST_F(CFaultTest, EmptyFilesAreCopiedAndNumberedLikeAnyOther) {
    m_tree.MakeFile("in/a/empty", "", kMay1);
    m_tree.MakeFile("in/b/empty", "", kMay1);
    m_tree.MakeFile("in/b/.hidden", "", kMay1);
    EXPECT_EQ(Run(Out()), (Lines{"Done!", "Files copied: 3"}));
    EXPECT_EQ(m_tree.Entries(),
              (Lines{"in/", "in/a/", "in/a/empty", "in/b/", "in/b/.hidden", "in/b/empty", "out/", "out/2023-05-01/",
                     "out/2023-05-01/.hidden", "out/2023-05-01/empty", "out/2023-05-01/empty_0001"}));
}

TEST_F(CFaultTest, ASparse5GiBFileStaysSparse) {
    // The shift is done in off_t, because 5 << 30 (5368709120) does not fit a 32-bit int.
    const off_t nSize = off_t{5} << 30;
    m_tree.MakeFolder("in");
    WriteAt(In("/disk.img"), 0, "boot", nSize);
    WriteAt(In("/disk.img"), off_t{3} << 30, "middle", nSize);
    WriteAt(In("/disk.img"), nSize - 4, "tail", nSize);
    struct stat stIn {};
    ASSERT_EQ(::stat(In("/disk.img").c_str(), &stIn), 0);
    // st_blocks counts units of 512 bytes, whatever the block size of the file system. A source
    // that already occupies its full size has no holes to keep.
    if (stIn.st_blocks * 512 >= nSize) {
        GTEST_SKIP() << "this file system does not keep holes";
    }
    EXPECT_EQ(Run(Out()), (Lines{"Done!", "Files copied: 1"}));
    struct stat stOut {};
    ASSERT_EQ(::stat(Out("/2023-05-01/disk.img").c_str(), &stOut), 0);
    EXPECT_EQ(stOut.st_size, nSize);
    // Allows 16 MiB for three tiny pieces of data, far below the 5 GiB that a copy with its holes
    // filled would occupy.
    EXPECT_LT(stOut.st_blocks * 512, 16 << 20);
    // The data where it was, zeros between.
    for (const off_t nAt : {off_t{0}, off_t{3} << 30, nSize - 4, off_t{1} << 30}) {
        char aIn[8] = {};
        char aOut[8] = {};
        const int nIn = ::open(In("/disk.img").c_str(), O_RDONLY | O_CLOEXEC);
        const int nOut = ::open(Out("/2023-05-01/disk.img").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::pread(nIn, aIn, 4, nAt), ::pread(nOut, aOut, 4, nAt));
        EXPECT_EQ(std::string(aIn, 4), std::string(aOut, 4)) << nAt;
        ::close(nIn);
        ::close(nOut);
    }
    ExpectPromiseKept(Out());
}

TEST_F(CFaultTest, A2GiBFileIsCopiedWhole) {
    const off_t nSize = off_t{2} << 30;
    // The file and its copy take 4 GiB; the third share is spare room.
    if (FreeBytes(m_tree.Root()) < 3 * nSize) {
        GTEST_SKIP() << "needs 6 GiB free for a 2 GiB file and its copy";
    }
    m_tree.MakeFolder("in");
    {
        const int nFd = ::open(In("/big.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(nFd, 0);
        std::vector<char> block(8 << 20);
        for (off_t nAt = 0; nAt < nSize; nAt += static_cast<off_t>(block.size())) {
            // Each block is stamped with its own offset in MiB: 0, then 8, then 16. Neighbouring
            // blocks copied in the wrong order would therefore not compare equal.
            for (size_t i = 0; i < block.size(); i += 4096) {
                block[i] = static_cast<char>(nAt >> 20);  // every page differs from its neighbours
            }
            ASSERT_EQ(::write(nFd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        }
        const struct timespec aTimes[2] = {{kMay1, 0}, {kMay1, 0}};
        ASSERT_EQ(::futimens(nFd, aTimes), 0);
        ::close(nFd);
    }
    EXPECT_EQ(Run(Out()), (Lines{"Done!", "Files copied: 1"}));
    EXPECT_TRUE(SameContents(In("/big.bin"), Out("/2023-05-01/big.bin")));
}

TEST_F(CFaultTest, ATreeAThousandFoldersDeep) {
    // The deepest folder's path is 2002 characters long ("in" and a thousand times "/d"), short
    // enough to build by name. Every hundredth level gets a file, ten in all.
    std::string strPath = "in";
    int nFiles = 0;
    for (int nDepth = 1; nDepth <= 1000; ++nDepth) {
        strPath += "/d";
        if (nDepth % 100 == 0) {
            m_tree.MakeFile(strPath + "/f" + std::to_string(nDepth), std::to_string(nDepth), kMay1);
            ++nFiles;
        }
    }
    EXPECT_EQ(Run(Out()), (Lines{"Done!", "Files copied: " + std::to_string(nFiles)}));
    EXPECT_EQ(ReadFile(Out("/2023-05-01/f1000")), "1000");
}

TEST_F(CFaultTest, AFolderOfAHundredThousandFiles) {
    constexpr int kFiles = 100000;
    m_tree.MakeFolder("in");
    // Files are created relative to this handle, which spares resolving the whole path a hundred
    // thousand times.
    const int nDir = ::open(In().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(nDir, 0);
    for (int i = 0; i < kFiles; ++i) {
        const std::string strName = "IMG_" + std::to_string(i) + ".JPG";
        const int nFd = ::openat(nDir, strName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(nFd, 0);
        ASSERT_EQ(::write(nFd, strName.data(), strName.size()), static_cast<ssize_t>(strName.size()));
        // Only the last write varies, by i % 3 days: 0 is May 1, 1 is May 2, 2 is May 3, 3 is May
        // 1 again. As 100000 is 3 * 33333 + 1, the first day gets one file more.
        const struct timespec aTimes[2] = {{kMay1, 0}, {kMay1 + i % 3 * 86400, 0}};
        ASSERT_EQ(::futimens(nFd, aTimes), 0);
        ::close(nFd);
    }
    ::close(nDir);
    const Lines lines = Run(Out());
    EXPECT_EQ(lines, (Lines{"2023-05-01 (33334)", "2023-05-02 (33333)", "2023-05-03 (33333)", "Done!",
                            "Files copied: 100000"}));
    // Counts what is really on disk, independently of the numbers the run printed.
    size_t nCopies = 0;
    for (const char* pszDay : {"/2023-05-01", "/2023-05-02", "/2023-05-03"}) {
        for (auto it = std::filesystem::directory_iterator(Out(pszDay)); it != std::filesystem::directory_iterator();
             ++it) {
            ++nCopies;
        }
    }
    EXPECT_EQ(nCopies, static_cast<size_t>(kFiles));
}

}  // namespace
}  // namespace kelvaro::test
