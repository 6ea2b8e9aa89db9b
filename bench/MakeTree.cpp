// kelvaro_bench_tree: writes a reproducible input tree for the whole-command comparisons.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TreeMaker.h"

namespace {

// Turns the command line into a tree shape and hands it to MakeTree, which does the writing. A
// wrong argument count or a bad number clears bOk, and that keeps pNames null just as an unknown
// naming word does, so a single test catches all three before anything is created. The exit status
// is 2 for those and for counts out of range, 1 when MakeTree returns an error text, 0 otherwise.
const char* const kUsage =
    "Usage: kelvaro_bench_tree ROOT FILES SIZE FOLDERS DAYS unique|same|groups|mixed|card [SEED]\n"
    "Creates ROOT (it must not exist) holding FILES files of SIZE bytes spread over FOLDERS nested\n"
    "folders (0: all in ROOT), last written on DAYS consecutive days from 2023-01-06, named\n"
    "IMG_00000.JPG, IMG_00001.JPG, ... (unique), all IMG_1234.JPG (same, one per folder),\n"
    "IMG_00000.CR2, IMG_00000.JPG, IMG_00000.xmp, ... (groups of three in one folder), the same\n"
    "extensions in turn with a name each (mixed), or every other file notes_NNNNN.txt (card).\n";

struct CNamesArg {
    const char* pszArg;
    kelvaro::bench::ENames names;
};
constexpr CNamesArg kNames[] = {{"unique", kelvaro::bench::ENames::Unique},
                                {"same", kelvaro::bench::ENames::Same},
                                {"groups", kelvaro::bench::ENames::Groups},
                                {"mixed", kelvaro::bench::ENames::Mixed},
                                {"card", kelvaro::bench::ENames::Card}};

// strtoll reports overflow through errno, hence the reset before the call. The pointer tests
// refuse text without digits and trailing characters, so "12x" fails. n is overwritten even when
// the result is false.
bool ParseCount(const char* pszText, long long nMin, long long& n) {
    char* pszEnd = nullptr;
    errno = 0;
    n = std::strtoll(pszText, &pszEnd, 10);
    return errno == 0 && pszEnd != pszText && *pszEnd == '\0' && n >= nMin;
}

}  // namespace

int main(int argc, char** argv) {
    long long aValues[5] = {};
    const long long aMin[5] = {0, 0, 0, 1, 0};
    bool bOk = argc == 7 || argc == 8;
    // FILES, SIZE, FOLDERS and DAYS land in aValues[0] to [3]. DAYS starts at 1 because MakeTree
    // takes a remainder by it.
    for (int i = 0; bOk && i < 4; ++i) {
        bOk = ParseCount(argv[2 + i], aMin[i], aValues[i]);
    }
    aValues[4] = 1;
    if (bOk && argc == 8) {
        bOk = ParseCount(argv[7], 0, aValues[4]);
    }
    const CNamesArg* pNames = nullptr;
    for (const CNamesArg& names : kNames) {
        // bOk is tested first so that argv[6] is not read when there are too few arguments.
        pNames = bOk && std::strcmp(argv[6], names.pszArg) == 0 ? &names : pNames;
    }
    if (pNames == nullptr || aValues[0] > 99999 || aValues[2] > 99999) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    kelvaro::bench::CTreeShape shape;
    shape.nFiles = static_cast<int>(aValues[0]);
    shape.nSize = aValues[1];
    shape.nFolders = static_cast<int>(aValues[2]);
    shape.nDays = static_cast<int>(aValues[3]);
    shape.names = pNames->names;
    shape.nSeed = static_cast<std::uint64_t>(aValues[4]);
    const std::string strError = kelvaro::bench::MakeTree(argv[1], shape);
    if (!strError.empty()) {
        std::fprintf(stderr, "kelvaro_bench_tree: %s\n", strError.c_str());
        return 1;
    }
    return 0;
}
