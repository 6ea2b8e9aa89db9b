// kelvaro_bench_engine: the engine's inner pieces and whole runs over generated trees, in
// series whose per-file cost stays flat when the cost is linear.
//
//   kelvaro_bench_engine [--tiny] [Google Benchmark flags]
//
// --tiny runs every series on a few files only: a check that the benchmarks still run, not a
// measurement. Trees are generated in $KELVARO_BENCH_DIR, else $TMPDIR, else /tmp.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MediaBytes.h"
#include "TreeMaker.h"
#include "datetaken/IsolatedDateTakenReader.h"
#include "datetaken/MetadataReader.h"
#include "engine/RunLog.h"
#include "engine/RunState.h"
#include "engine/SortEngine.h"
#include "engine/SortHost.h"
#include "engine/TargetNames.h"
#include "platform/FileSystem.h"

namespace kelvaro::bench {
namespace {

// A host with no window: the pumps return at once and no one presses Stop.
class CBenchHost : public CSortHost {
public:
    CRunState& RunState() override { return m_state; }
    void UpdateData(bool /*bSaveAndValidate*/) override {}
    CRunLog& Log() override { return m_log; }
    void SetStatus(const std::string& /*strText*/) override {}
    void RawPump() override {}
    void AppPump() override {}

    CRunState m_state;
    CRunLog m_log;
};

std::string ScratchParent() {
    for (const char* pszName : {"KELVARO_BENCH_DIR", "TMPDIR"}) {
        const char* pszValue = std::getenv(pszName);
        if (pszValue != nullptr && *pszValue != '\0') {
            return pszValue;
        }
    }
    return "/tmp";
}

// A scratch folder of its own, removed with everything in it at the end.
class CScratch {
public:
    CScratch() {
        std::string strTemplate = ScratchParent() + "/kelvaro-bench-XXXXXX";
        if (::mkdtemp(strTemplate.data()) != nullptr) {
            m_strRoot = strTemplate;
        }
    }
    ~CScratch() {
        std::error_code ec;
        std::filesystem::remove_all(m_strRoot, ec);
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;

    bool IsReady() const { return !m_strRoot.empty(); }
    std::string Path(const char* pszName) const { return m_strRoot + "/" + pszName; }

private:
    std::string m_strRoot;
};

// --- the inner pieces -------------------------------------------------------------------

void DateKeyOfTimes(benchmark::State& state) {
    std::int64_t nTime = kFirstDay;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DateKey(nTime));
        nTime += 86400 + 3607;  // a new date almost every call, as in a folder of many days
    }
    state.SetItemsProcessed(state.iterations());
}

void NumberedCandidateOfTarget(benchmark::State& state) {
    const std::string strTarget = "/home/user/Pictures/sorted/2023-01-06/IMG_1234.JPG";
    int k = 0;
    for (auto _ : state) {
        k = k % 9999 + 1;
        benchmark::DoNotOptimize(NumberedCandidate(strTarget, k));
    }
    state.SetItemsProcessed(state.iterations());
}

// A tally update on a log of N date lines: each call replaces one line, cycling through them
// all, so the average line sits in the middle.
void ReplaceOrAppendInLog(benchmark::State& state) {
    const int nLines = static_cast<int>(state.range(0));
    std::vector<std::string> keys;
    CRunLog log;
    for (int i = 0; i < nLines; ++i) {
        keys.push_back(DateKey(kFirstDay + std::int64_t{i} * 86400));
        log.Append(keys.back() + " (1)");
    }
    const std::string strText = " (2)";
    int i = 0;
    for (auto _ : state) {
        const std::string& strKey = keys[static_cast<size_t>(i)];
        log.ReplaceOrAppend(strKey, strKey + strText);
        i = (i + 1) % nLines;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetComplexityN(nLines);
}

// --- whole runs --------------------------------------------------------------------------

enum class ESeries { FilesPerFolder, DatesInFolder, SameNames, UniqueNames };

constexpr std::int64_t kFileSize = 2048;

CTreeShape ShapeOf(ESeries series, int n, bool bTiny) {
    CTreeShape shape;
    shape.nSize = kFileSize;
    switch (series) {
        case ESeries::FilesPerFolder:  // n files in one folder over 30 days
            shape.nFiles = n;
            shape.nDays = 30;
            break;
        case ESeries::DatesInFolder:  // a fixed number of files in one folder over n days
            shape.nFiles = bTiny ? 32 : 4000;
            shape.nDays = n;
            break;
        case ESeries::SameNames:  // n files of one name, one per folder, on one day
        case ESeries::UniqueNames:
            shape.nFiles = n;
            shape.nFolders = n;
            shape.names = series == ESeries::SameNames ? ENames::Same : ENames::Unique;
            break;
    }
    return shape;
}

void SortRun(benchmark::State& state, ESeries series, bool bTiny) {
    const int n = static_cast<int>(state.range(0));
    const CTreeShape shape = ShapeOf(series, n, bTiny);
    CScratch scratch;
    const std::string strInput = scratch.Path("in");
    const std::string strOutput = scratch.Path("out");
    const std::string strError = scratch.IsReady() ? MakeTree(strInput, shape) : "cannot create a scratch folder";
    if (!strError.empty()) {
        state.SkipWithError(strError.c_str());
        return;
    }
    for (auto _ : state) {
        CBenchHost host;
        host.m_state.m_strInput = strInput;
        host.m_state.m_strOutput = strOutput;
        host.m_state.m_nCollision = kCollisionAutoRename;
        CFileSystem fs;
        CSortEngine engine(host, fs);
        engine.Sort();

        state.PauseTiming();
        const int nCopied = host.m_state.m_nFilesCopied;
        std::error_code ec;
        std::filesystem::remove_all(strOutput, ec);
        if (nCopied != shape.nFiles || ec) {
            state.SkipWithError(ec ? "cannot remove the output" : "the run did not copy every file");
            break;
        }
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * shape.nFiles);
    // Seconds per file: flat across a series when the run's cost is linear in the files.
    state.counters["per_file"] =
        benchmark::Counter(shape.nFiles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A photo's bytes in memory, as the reader process has them.
class CMemorySource final : public CByteSource {
public:
    explicit CMemorySource(const std::string& strBytes) : m_strBytes(strBytes) {}
    std::uint64_t Size() const override { return m_strBytes.size(); }
    EStatus Read(std::uint64_t nOffset, std::size_t nLength, unsigned char* pOut, std::size_t& nRead) override {
        nRead = nOffset >= m_strBytes.size() ? 0 : std::min(nLength, m_strBytes.size() - nOffset);
        std::memcpy(pOut, m_strBytes.data() + nOffset, nRead);
        return EStatus::Ok;
    }

private:
    const std::string& m_strBytes;
};

// The date taken of a small JPEG: parsed right here (what each file cost before the reader
// process), and through the reader process, from an open file.
void DateTaken(benchmark::State& state, bool bProcess) {
    const std::string strJpeg = JpegBytes("2019:07:04 10:00:00", 2048);
    CScratch scratch;
    const std::string strFolder = scratch.Path("photos");
    std::filesystem::create_directory(strFolder);
    {
        std::FILE* pFile = std::fopen((strFolder + "/IMG_0001.JPG").c_str(), "wb");
        std::fwrite(strJpeg.data(), 1, strJpeg.size(), pFile);
        std::fclose(pFile);
    }
    CFileSystem fs;
    CFolder folder;
    std::vector<CFolderEntry> entries;
    CSourceFile source;
    if (fs.OpenFolder(strFolder, folder) || fs.ListFolder(folder, EListing::Classify, entries) ||
        fs.OpenSource(folder, entries.at(0), source)) {
        state.SkipWithError("cannot open the photo");
        return;
    }
    CIsolatedDateTakenReader reader;
    PrepareStillReader();
    for (auto _ : state) {
        CDateTaken taken;
        if (bProcess) {
            benchmark::DoNotOptimize(reader.Read(fs, source, "IMG_0001.JPG", taken));
        } else {
            CMemorySource memory(strJpeg);
            benchmark::DoNotOptimize(ReadTakenFrom(EMediaName::Photo, memory, taken));
        }
    }
    reader.EndRun();
}

void Register(bool bTiny) {
    const std::vector<std::int64_t> small{16, 64, 256, 1024, 4096};
    const std::vector<std::int64_t> tiny{4, 8};
    benchmark::RegisterBenchmark("DateKey", DateKeyOfTimes);
    benchmark::RegisterBenchmark("NumberedCandidate", NumberedCandidateOfTarget);
    benchmark::RegisterBenchmark("ReplaceOrAppend", ReplaceOrAppendInLog)
        ->ArgName("lines")
        ->ArgsProduct({bTiny ? tiny : small})
        ->Complexity(benchmark::oN);

    // The cost the goal asks for: linear in the files, independent of the dates (so the
    // RMS of the O(1) fit shows how far the dates series is from flat).
    struct CSeries {
        const char* pszName;
        const char* pszArg;
        ESeries series;
        std::vector<std::int64_t> sizes;
        benchmark::BigO complexity;
    };
    const CSeries aSeries[] = {
        {"SortRun/FilesPerFolder", "files", ESeries::FilesPerFolder, {500, 1000, 2000, 4000, 8000}, benchmark::oN},
        {"SortRun/DatesInFolder", "dates", ESeries::DatesInFolder, {1, 10, 100, 1000, 4000}, benchmark::o1},
        {"SortRun/SameNames", "files", ESeries::SameNames, {250, 500, 1000, 2000, 4000}, benchmark::oN},
        {"SortRun/UniqueNames", "files", ESeries::UniqueNames, {250, 500, 1000, 2000, 4000}, benchmark::oN},
    };
    benchmark::RegisterBenchmark("DateTaken/InProcess", DateTaken, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DateTaken/ReaderProcess", DateTaken, true)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    for (const CSeries& s : aSeries) {
        benchmark::RegisterBenchmark(s.pszName, SortRun, s.series, bTiny)
            ->ArgName(s.pszArg)
            ->ArgsProduct({bTiny ? tiny : s.sizes})
            ->Complexity(s.complexity)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace
}  // namespace kelvaro::bench

int main(int argc, char** argv) {
    // The reader process of the date-taken series is this program started again.
    if (kelvaro::IsMetadataReaderCall(argc, argv)) {
        return kelvaro::RunMetadataReader();
    }
    bool bTiny = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--tiny") == 0) {
            bTiny = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int nArgs = static_cast<int>(args.size());
    benchmark::Initialize(&nArgs, args.data());
    if (benchmark::ReportUnrecognizedArguments(nArgs, args.data())) {
        return 2;
    }
    kelvaro::bench::Register(bTiny);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
