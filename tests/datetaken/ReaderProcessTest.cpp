// The reader process as the copying process sees it: a reader that crashes, hangs, grabs
// memory, asks for too much or talks nonsense costs one file its date taken, with a reason,
// and the next file gets a new reader. And what the real reader may not do.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "datetaken/IsolatedDateTakenReader.h"
#include "datetaken/ReaderFrame.h"
#include "support/ReadTaken.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using Clock = std::chrono::steady_clock;
using test::ReadTaken;

CIsolatedDateTakenReader::CLimits Limits(std::chrono::milliseconds timeout) {
    CIsolatedDateTakenReader::CLimits limits;
    limits.timeout = timeout;
    return limits;
}

// Reads a file and says how it went: "2001-02-03" for a date, else the reason ("" for none).
std::string Outcome(CIsolatedDateTakenReader& reader, const std::string& strBytes,
                    const std::string& strName = "a.jpg") {
    CDateTaken taken;
    if (!ReadTaken(reader, strName, strBytes, taken)) {
        return taken.strWhyNot;
    }
    char szDate[16];
    std::snprintf(szDate, sizeof szDate, "%04d-%02d-%02d", taken.date.nYear, taken.date.nMonth, taken.date.nDay);
    return szDate;
}

std::string ProcText(std::int64_t nPid, const char* pszFile) {
    std::ifstream in("/proc/" + std::to_string(nPid) + "/" + pszFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReaderProcess, ACrashCostsOneFileAndTheNextGetsANewReader) {
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER);
    EXPECT_EQ(Outcome(reader, "fine"), "2001-02-03");
    EXPECT_EQ(Outcome(reader, "CRASH"), "the metadata reader crashed on it (signal 11, Segmentation fault)");
    EXPECT_EQ(Outcome(reader, "fine"), "2001-02-03");
    EXPECT_EQ(reader.Stats().nStarts, 2);
    // Files no reader looks at start none.
    EXPECT_EQ(Outcome(reader, "CRASH", "notes.txt"), "");
    EXPECT_EQ(reader.Stats().nFiles, 3);
}

TEST(ReaderProcess, AReaderThatTakesTooLongIsKilled) {
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER, Limits(std::chrono::milliseconds(300)));
    const auto start = Clock::now();
    EXPECT_EQ(Outcome(reader, "HANG"), "reading its metadata took longer than 300 ms");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // Talking without end is no way round the time limit.
    EXPECT_EQ(Outcome(reader, "FLOOD"), "reading its metadata took longer than 300 ms");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(Outcome(reader, "fine"), "2001-02-03");
}

TEST(ReaderProcess, AfterThreeTimeOutsInARowAFileGetsTheShortLimitUntilOneAnswers) {
    CIsolatedDateTakenReader::CLimits limits = Limits(std::chrono::milliseconds(400));
    limits.shortTimeout = std::chrono::milliseconds(250);
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER, limits);
    const std::string strFull = "reading its metadata took longer than 400 ms";
    EXPECT_EQ(Outcome(reader, "HANG"), strFull);
    // A crash is no answer: it neither counts nor ends the count.
    EXPECT_EQ(Outcome(reader, "CRASH"), "the metadata reader crashed on it (signal 11, Segmentation fault)");
    EXPECT_EQ(Outcome(reader, "HANG"), strFull);
    EXPECT_EQ(Outcome(reader, "HANG"), strFull);
    EXPECT_EQ(Outcome(reader, "HANG"), "reading its metadata took longer than 250 ms");
    EXPECT_EQ(Outcome(reader, "fine"), "2001-02-03");
    EXPECT_EQ(Outcome(reader, "HANG"), strFull);
    // A new run starts with the full limit.
    EXPECT_EQ(Outcome(reader, "HANG"), strFull);
    EXPECT_EQ(Outcome(reader, "HANG"), strFull);
    reader.EndRun();
    EXPECT_EQ(Outcome(reader, "HANG"), strFull);
}

TEST(ReaderProcess, TheWaitHookEndsAWaitAtOnce) {
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER, Limits(std::chrono::seconds(30)));
    int nCalls = 0;
    reader.SetWaitHook([&nCalls] { return ++nCalls == 3; });
    const auto start = Clock::now();
    EXPECT_EQ(Outcome(reader, "HANG"), "");
    EXPECT_EQ(nCalls, 3);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(reader.ReaderProcessId(), 0);  // a reader given up is ended
}

TEST(ReaderProcess, AReaderGetsNoMoreOfAFileThanItsShare) {
    CIsolatedDateTakenReader::CLimits limits;
    limits.nMaxBytes = 3 * 1024 * 1024;
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER, limits);
    EXPECT_EQ(Outcome(reader, "GREEDY" + std::string(2 * 1024 * 1024, 'g')),
              "its metadata is spread over more of the file than a reader may take");
    EXPECT_LE(reader.Stats().nBytes, 3 * 1024 * 1024);
    // A file of nothing to send: the number of requests runs out instead.
    EXPECT_EQ(Outcome(reader, "GREEDY"), "its metadata is spread over more of the file than a reader may take");
    EXPECT_EQ(reader.Stats().nStarts, 1);
}

TEST(ReaderProcess, NonsenseFromAReaderIsNotBelieved) {
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER);
    EXPECT_EQ(Outcome(reader, "GARBAGE"), "the metadata reader gave an answer that makes no sense");
    EXPECT_EQ(Outcome(reader, "fine"), "2001-02-03");
}

TEST(ReaderProcess, AReaderThatCannotStartIsTriedOnceARun) {
    CIsolatedDateTakenReader missing("/nonexistent/kelvaro-reader");
    EXPECT_EQ(Outcome(missing, "fine"), "the metadata reader cannot be started: No such file or directory");
    EXPECT_EQ(Outcome(missing, "fine"), "the metadata reader cannot be started: No such file or directory");
    EXPECT_EQ(missing.Stats().nStarts, 1);
    missing.EndRun();
    Outcome(missing, "fine");
    EXPECT_EQ(missing.Stats().nStarts, 2);

    CIsolatedDateTakenReader silent("/bin/false");
    EXPECT_EQ(Outcome(silent, "fine"), "the metadata reader cannot be started: exit status 1");
}

TEST(ReaderProcess, MemoryIsLimited) {
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER);
    ASSERT_EQ(Outcome(reader, "fine"), "2001-02-03");
    if ((reader.SandboxFlags() & kSandboxMemoryLimit) == 0) {
        GTEST_SKIP() << "no memory limit in this build (AddressSanitizer reserves too much)";
    }
    EXPECT_EQ(Outcome(reader, "ALLOC"), "reading its metadata needed more memory than a reader may use");
}

TEST(ReaderSandbox, AReaderCanOpenNoFile) {
    test::CTempTree tree;
    const std::string strSecret = tree.MakeFile("secret.txt", "secret", test::UtcTime(2023, 5, 1));
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER);
    EXPECT_EQ(Outcome(reader, "OPEN:" + strSecret + "\n"), "");
    EXPECT_NE(reader.SandboxFlags() & (kSandboxNoNewFiles | kSandboxSeccomp | kSandboxLandlock), 0u);
}

// The build's own reader (this program started again), as every run uses it.
TEST(ReaderSandbox, TheRealReaderKeepsNothingButItsPipe) {
    CDateTakenReader& reader = DefaultDateTakenReader();
    auto& isolated = dynamic_cast<CIsolatedDateTakenReader&>(reader);
    const std::string strMovie = std::string(
        "\0\0\0\x14"
        "ftypisom\0\0\0\0isom",
        20);
    CDateTaken taken;
    ReadTaken(isolated, "VID_0001.mp4", strMovie, taken);
    const std::int64_t nPid = isolated.ReaderProcessId();
    ASSERT_GT(nPid, 0);
    const std::uint32_t nFlags = isolated.SandboxFlags();
    const std::string strStatus = ProcText(nPid, "status");
    EXPECT_NE(strStatus.find("NoNewPrivs:\t1"), std::string::npos) << strStatus;
    if ((nFlags & kSandboxSeccomp) != 0) {
        EXPECT_NE(strStatus.find("Seccomp:\t2"), std::string::npos) << strStatus;
    }
    // No capability, even started by root, and none to be had again: only root may empty the
    // bounding set (CI runs as root).
    std::vector<std::string> sets = {"CapInh", "CapPrm", "CapEff", "CapAmb"};
    if (::geteuid() == 0) {
        sets.push_back("CapBnd");
        EXPECT_NE(nFlags & kSandboxNoCapabilities, 0u);
    }
    for (const std::string& strSet : sets) {
        EXPECT_NE(strStatus.find(strSet + ":\t0000000000000000\n"), std::string::npos) << strSet << "\n" << strStatus;
    }
    if ((nFlags & kSandboxMemoryLimit) != 0) {
        EXPECT_NE(ProcText(nPid, "limits").find("Max data size             536870912"), std::string::npos);
    }
    // Standard input and output are its pipe; standard error is ours; nothing else, no source.
    DIR* pDir = ::opendir(("/proc/" + std::to_string(nPid) + "/fd").c_str());
    if (pDir == nullptr) {
        GTEST_SKIP() << "cannot list the reader's descriptors (not root)";
    }
    std::set<std::string> fds;
    while (const dirent* pEntry = ::readdir(pDir)) {
        if (pEntry->d_name[0] != '.') {
            fds.insert(pEntry->d_name);
        }
    }
    ::closedir(pDir);
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
    std::printf("reader sandbox flags: %#x\n", static_cast<unsigned>(nFlags));
}

}  // namespace
}  // namespace kelvaro
