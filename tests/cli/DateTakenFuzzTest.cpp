// kelvaro_date_taken_fuzz: kelvaro-sort --date=taken over damaged photos and videos, batch
// after batch, for a fixed time. Valid small files of every format that is read are the seeds;
// each batch damages them (bytes flipped, cut short, boxes nested, sizes inflated, parts
// repeated) and sorts them among ordinary files. Every run must end with exit status 0 or 1,
// copy every file whole, date the ordinary files right, and give at most one line per
// damaged file, never one for an ordinary file.
//
//   KELVARO_FUZZ_SEED     the seed (printed; set it to repeat a run)
//   KELVARO_FUZZ_SECONDS  the time to run (default 45)
//   KELVARO_FUZZ_KEEP     a folder where the batch that failed is kept

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/MediaFixtures.h"
#include "support/Mutator.h"
#include "support/TempTree.h"
#include "support/TreeCheck.h"

namespace kelvaro {
namespace {

using test::CPhotoDates;
using test::EPhoto;
using test::UtcTime;

// One valid file that batches damage copies of; the bytes held here are never changed, as each
// batch works on the result of Mutate.
struct CSeed {
    std::string strExtension;  // with the dot; empty for none
    std::string strBytes;
    // Handed to Mutate with the bytes. True for the seeds put together from boxes (the movies,
    // HEIC and AVIF), false for JPEG, PNG, WebP and the TIFF kinds.
    bool bBoxes;
};

// The test draws from this list by index, so its order and length are part of what a seed number
// means: adding, dropping or moving an entry changes the files a given number produces. The last
// two fixed entries repeat the .mp4 and .jpg bytes under a name without an extension, which leaves
// the contents alone to tell what they are.
std::vector<CSeed> Seeds() {
    const CPhotoDates dates{"2019:07:04 10:00:00", "2019:07:05 10:00:00", "2018-01-02", "2017-03-04T10:00:00"};
    // The same instant as the 01:30 at +02:00 in the Apple dates below: 23:30 UTC on 4 July is
    // already 5 July there, so the two fields name different days.
    const std::int64_t nCreated = UtcTime(2019, 7, 4, 23, 30);
    std::vector<CSeed> seeds = {
        {".jpg", test::PhotoBytes(EPhoto::Jpeg, dates), false},
        {".png", test::PhotoBytes(EPhoto::Png, dates), false},
        {".webp", test::PhotoBytes(EPhoto::WebP, dates), false},
        {".tif", test::PhotoBytes(EPhoto::Tiff, dates), false},
        {".nef", test::TiffWithFarExif("2004:04:26 10:00:00", 270000, "2004-06-10", 64), false},
        {".mp4", test::MovieBytes("isom", nCreated), true},
        {".mov",
         test::FileType("qt  ") +
             test::Box("moov", test::MovieHeader(nCreated, 1) + test::AppleCreationDate("2019-07-05T01:30:00+0200")),
         true},
        {".3gp",
         test::FileType("3gp4") + test::Box("mdat", std::string(500, 'm'), true) +
             test::Box("moov", test::MovieHeader(nCreated) +
                                   test::Box("trak", test::Box("mdia", test::Box("minf", test::Box("stbl", "")))) +
                                   test::AppleCreationDate("2019-07-05T01:30:00+02:00", true)),
         true},
        {".tif", test::BigTiffBytes("2019:07:04 10:00:00", "2018-01-02"), false},
        {".heic", test::HeicBytes({test::HeifExifItem("2019:07:04 10:00:00"), test::IccProfile(564, 560)}), true},
        {".3g2",
         test::FileType("3g2a") +
             test::Box("moov", test::MovieHeader(nCreated) + test::Track("soun") + test::Track("vide") +
                                   test::Box("udta", test::AppleCreationDate("2019-07-05T01:30:00+02:00", true))),
         true},
        {"", test::MovieBytes("isom", nCreated), true},
        {"", test::PhotoBytes(EPhoto::Jpeg, dates), false},
    };
    std::string strWhyNot;
    // These two depend on what HeifBytes can make here. An empty result adds no seed and is no
    // failure, so the list holds 13 to 15 entries.
    for (const bool bAvif : {false, true}) {
        const std::string strHeif = test::HeifBytes(64, bAvif, "2019:07:04 23:30:00", strWhyNot);
        if (!strHeif.empty()) {
            seeds.push_back({bAvif ? ".avif" : ".heic", strHeif, true});
        }
    }
    return seeds;
}

// Unset, the number is fixed, so plain runs go through the same batches too. Text without leading
// digits gives 0.
std::uint64_t SeedOfThisRun() {
    const char* psz = ::getenv("KELVARO_FUZZ_SEED");
    return psz != nullptr ? std::strtoull(psz, nullptr, 10) : 20261216;
}

// A result of 0 or less means that no batch starts.
int SecondsOfThisRun() {
    const char* psz = ::getenv("KELVARO_FUZZ_SECONDS");
    return psz != nullptr ? std::atoi(psz) : 45;
}

TEST(DateTakenFuzz, DamagedFilesCostOnlyTheirOwnDates) {
    const std::uint64_t nSeed = SeedOfThisRun();
    std::printf("fuzz seed: %llu (KELVARO_FUZZ_SEED=%llu repeats this run)\n", static_cast<unsigned long long>(nSeed),
                static_cast<unsigned long long>(nSeed));
    // One mutator serves all batches, so the files of batch 7 depend on the draws of the six
    // before it. Repeating a failure means starting from the same seed and running long enough to
    // reach that batch.
    test::CMutator mutator(nSeed);
    const std::vector<CSeed> seeds = Seeds();
    const std::string strPhoto = test::PhotoBytes(EPhoto::Jpeg, {"2019:07:04 10:00:00", "", "", ""});
    ::setenv("TZ", "UTC0", 1);

    // The clock is read between batches, so a batch that has begun is finished even past the end.
    // A failed expectation also stops the loop, after its batch.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SecondsOfThisRun());
    int nBatches = 0;
    int nMutants = 0;
    std::map<std::string, int> reasons;
    while (std::chrono::steady_clock::now() < end && !::testing::Test::HasFailure()) {
        test::CTempTree tree;
        std::set<std::string> mutants;
        for (int i = 0; i < 40; ++i) {
            const CSeed& seed = seeds[mutator.Below(seeds.size())];
            const std::string strName = "m" + std::to_string(i) + seed.strExtension;
            // The index in the name keeps the 40 apart, whatever seeds are drawn.
            tree.MakeFile("in/" + strName, mutator.Mutate(seed.strBytes, seed.bBoxes), UtcTime(2022, 2, 2));
            mutants.insert(tree.Path("in/" + strName));
        }
        for (int i = 0; i < 5; ++i) {
            // Last written in 2023 but taken in 2019: a photo dated by its last write would land
            // in another folder and be missed below. The digit added after the image makes the
            // five differ, so swapped contents show.
            tree.MakeFile("in/IMG_" + std::to_string(i) + ".JPG", strPhoto + std::to_string(i), UtcTime(2023, 5, 1));
            tree.MakeFile("in/note" + std::to_string(i) + ".txt", "note", UtcTime(2023, 5, 1));
        }
        // Taken before the run, so the copies are held against the sources as they were: 40
        // damaged files and 10 ordinary ones.
        const auto sources = test::Snapshot(tree.Path("in"));
        const auto result = test::RunCommand({KELVARO_SORT, "--date=taken", tree.Path("in"), tree.Path("out")});
        ++nBatches;
        nMutants += static_cast<int>(mutants.size());

        EXPECT_TRUE(result.nExit == 0 || result.nExit == 1) << result.nExit << "\n" << result.strErr;
        EXPECT_EQ(test::CheckOutput(tree.Path("out"), sources), std::vector<std::string>{});
        EXPECT_EQ(test::Snapshot(tree.Path("out")).size(), sources.size());
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(test::ReadFile(tree.Path("out/2019-07-04/IMG_" + std::to_string(i) + ".JPG")),
                      strPhoto + std::to_string(i));
        }
        std::set<std::string> named;
        std::istringstream out(result.strOut);
        // A file whose date cannot be read, and one dated by what it holds intact of a damaged file.
        const std::string strCannot = "Cannot read the date taken of '";
        const std::string strDated = "Dated '";
        for (std::string strLine; std::getline(out, strLine);) {
            const bool bDated = strLine.rfind(strDated, 0) == 0;
            if (!bDated && strLine.rfind(strCannot, 0) != 0) {
                continue;
            }
            // The path lies between the opening quote and the first separator after it, which
            // differs for the two kinds of line.
            const std::size_t nStart = bDated ? strDated.size() : strCannot.size();
            const std::size_t nEnd = strLine.find(bDated ? "' by the date taken it holds intact: " : "': ", nStart);
            // The positions below need a real end, so the test stops here without one.
            ASSERT_NE(nEnd, std::string::npos) << strLine;
            const std::string strPath = strLine.substr(nStart, nEnd - nStart);
            EXPECT_EQ(mutants.count(strPath), 1u) << strLine;
            EXPECT_TRUE(named.insert(strPath).second) << "twice: " << strLine;
            // Searching again from the end of the path skips the rest of either separator, so one
            // expression finds the reason for both kinds.
            std::string strReason = strLine.substr(strLine.find(": ", nEnd) + 2);
            // Details in brackets are cut off to count like reasons together: "x (y)" counts as
            // "x". Without a bracket the whole text stays.
            strReason = (bDated ? "dated, though " : "") + strReason.substr(0, strReason.find(" ("));
            ++reasons[strReason];
        }
        if (::testing::Test::HasFailure()) {
            std::printf("failed in batch %d of seed %llu\n", nBatches, static_cast<unsigned long long>(nSeed));
            // Done inside the loop, while the batch's tree still exists.
            if (const char* pszKeep = ::getenv("KELVARO_FUZZ_KEEP")) {
                std::filesystem::copy(tree.Path("in"), pszKeep, std::filesystem::copy_options::recursive);
                std::printf("its files are in %s\n", pszKeep);
            }
        }
    }
    std::printf("%d batches, %d damaged files among ordinary ones\n", nBatches, nMutants);
    for (const auto& [strReason, nCount] : reasons) {
        std::printf("  %5d  %s\n", nCount, strReason.c_str());
    }
}

}  // namespace
}  // namespace kelvaro
