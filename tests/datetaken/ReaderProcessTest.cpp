// The reader process as the copying process sees it: a reader that crashes, hangs, grabs
// memory, asks for too much or talks nonsense costs one file its date taken, with a reason,
// and the next file gets a new reader. And what the real reader may not do.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "datetaken/IsolatedDateTakenReader.h"
#include "datetaken/ReaderFrame.h"
#include "platform/FileSystem.h"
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

// Files in a folder of their own, opened as a run opens its sources, each asked for in its turn
// with the ones after it as those that follow (what the workers have opened ahead).
class CFilesInTurn {
public:
    explicit CFilesInTurn(const std::vector<std::string>& contents) {
        for (std::size_t i = 0; i < contents.size(); ++i) {
            m_names.push_back("IMG_" + std::to_string(1000 + i) + ".JPG");
            m_tree.MakeFile(m_names.back(), contents[i], test::UtcTime(2023, 5, 1));
        }
        std::vector<CFolderEntry> entries;
        EXPECT_FALSE(m_fs.OpenFolder(m_tree.Root(), m_folder));
        EXPECT_FALSE(m_fs.ListFolder(m_folder, EListing::Classify, entries));
        for (const std::string& strName : m_names) {
            m_sources.push_back(std::make_unique<CSourceFile>());
            for (const CFolderEntry& entry : entries) {
                if (entry.strName == strName) {
                    EXPECT_FALSE(m_fs.OpenSource(m_folder, entry, *m_sources.back()));
                }
            }
        }
    }

    // "2001-02-03" for a date, else the reason ("" for none).
    std::string Ask(CIsolatedDateTakenReader& reader, std::size_t i, std::size_t nAhead = 15) {
        std::vector<CFileAhead> next;
        for (std::size_t j = i + 1; j < m_names.size() && j <= i + nAhead; ++j) {
            next.push_back({m_sources[j].get(), &m_names[j]});
        }
        CDateTaken taken;
        if (!reader.ReadWithNext(m_fs, *m_sources[i], m_names[i], next, taken)) {
            return taken.strWhyNot;
        }
        char szDate[16];
        std::snprintf(szDate, sizeof szDate, "%04d-%02d-%02d", taken.date.nYear, taken.date.nMonth, taken.date.nDay);
        return szDate;
    }

private:
    test::CTempTree m_tree;
    CFileSystem m_fs;
    CFolder m_folder;
    std::vector<std::string> m_names;
    std::vector<std::unique_ptr<CSourceFile>> m_sources;
};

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

// The files that follow go to the reader with the first: one turn for all of them, each answered
// in its turn as if alone.
TEST(ReaderProcess, TheFilesThatFollowAreReadInTheSameTurn) {
    CFilesInTurn files({"DATE:2010-01-01", "DATE:2011-02-02", "DATE:2012-03-03", "DATE:2013-04-04", "fine"});
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER);
    EXPECT_EQ(files.Ask(reader, 0), "2010-01-01");
    EXPECT_EQ(files.Ask(reader, 1), "2011-02-02");
    EXPECT_EQ(files.Ask(reader, 2), "2012-03-03");
    EXPECT_EQ(files.Ask(reader, 3), "2013-04-04");
    EXPECT_EQ(files.Ask(reader, 4), "2001-02-03");
    EXPECT_EQ(reader.Stats().nRequests, 1);
    EXPECT_EQ(reader.Stats().nFiles, 5);
    // A file asked for out of turn (those between were dropped) is read again, and so are the
    // ones after it.
    EXPECT_EQ(files.Ask(reader, 0), "2010-01-01");
    EXPECT_EQ(files.Ask(reader, 3), "2013-04-04");
    EXPECT_EQ(files.Ask(reader, 4), "2001-02-03");
    EXPECT_EQ(reader.Stats().nRequests, 3);
    EXPECT_EQ(reader.Stats().nStarts, 2);
}

// A file of the same turn that hangs or crashes costs only its own date; those before it keep
// theirs, those after it go to a new reader, and after the time-out one at a time.
TEST(ReaderProcess, AFileOfTheSameTurnThatFailsCostsOnlyItsOwnDate) {
    CFilesInTurn files({"DATE:2010-01-01", "HANG", "DATE:2012-03-03", "CRASH", "DATE:2014-05-05"});
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER, Limits(std::chrono::milliseconds(300)));
    EXPECT_EQ(files.Ask(reader, 0), "2010-01-01");
    EXPECT_EQ(files.Ask(reader, 1), "reading its metadata took longer than 300 ms");
    EXPECT_EQ(files.Ask(reader, 2), "2012-03-03");
    EXPECT_EQ(files.Ask(reader, 3), "the metadata reader crashed on it (signal 11, Segmentation fault)");
    EXPECT_EQ(files.Ask(reader, 4), "2014-05-05");
    // Three readers; four requests: the five files, then the one after the time-out alone, then
    // the last two, and the last again after the crash.
    EXPECT_EQ(reader.Stats().nStarts, 3);
    EXPECT_EQ(reader.Stats().nRequests, 4);
}

// The time limit is what the run waits for a file: a file the reader works on while the run
// copies the one before is not out of time for the time the copy took.
TEST(ReaderProcess, AFileReadAheadHasItsTimeWhenTheRunAsksForIt) {
    CFilesInTurn files({"fine", "SLOW:1500", "fine"});
    CIsolatedDateTakenReader reader(KELVARO_TEST_READER, Limits(std::chrono::milliseconds(1000)));
    EXPECT_EQ(files.Ask(reader, 0), "2001-02-03");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the run copies the first file
    EXPECT_EQ(files.Ask(reader, 1), "2001-02-03");
    EXPECT_EQ(files.Ask(reader, 2), "2001-02-03");
    EXPECT_EQ(reader.Stats().nStarts, 1);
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
    // Each file of a turn has its own share.
    CFilesInTurn files({"GREEDY" + std::string(2 * 1024 * 1024, 'g'), "GREEDY" + std::string(2 * 1024 * 1024, 'g')});
    const std::int64_t nBefore = reader.Stats().nBytes;
    EXPECT_EQ(files.Ask(reader, 0), "its metadata is spread over more of the file than a reader may take");
    EXPECT_EQ(files.Ask(reader, 1), "its metadata is spread over more of the file than a reader may take");
    EXPECT_GT(reader.Stats().nBytes - nBefore, 4 * 1024 * 1024);
    EXPECT_LE(reader.Stats().nBytes - nBefore, 6 * 1024 * 1024);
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
