/*
 * Damages a valid file by one to three random edits made in turn on one working copy, so a later
 * edit works on bytes that an earlier one may have cut or garbled. The edits that know boxes
 * therefore look up the box starts afresh each time. All choices come from one seeded generator:
 * adding, dropping or reordering a draw changes what a given seed produces from there on.
 */
#include "support/Mutator.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "support/MovieFixtures.h"

namespace kelvaro::test {
namespace {

// Where the top-level boxes of a box file begin (as far as their sizes hold).
std::vector<std::size_t> BoxStarts(const std::string& str) {
    std::vector<std::size_t> starts;
    std::size_t nAt = 0;
    while (str.size() - nAt >= 8 && starts.size() < 64) {
        starts.push_back(nAt);
        const auto* p = reinterpret_cast<const unsigned char*>(str.data() + nAt);
        const std::size_t nSize =
            (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
        // Size 0 (to the end of the file) and 1 (a 64-bit size follows) end the walk too, but the
        // box's start is already in the list. Sizes 16 and 8 in 24 bytes give the starts 0 and 16.
        // As nSize fits in the rest, the subtraction in the loop's condition cannot wrap.
        if (nSize < 8 || nSize > str.size() - nAt) {
            break;
        }
        nAt += nSize;
    }
    return starts;
}

}  // namespace

std::string CMutator::Mutate(const std::string& strValid, bool bBoxes) {
    std::string str = strValid;
    const std::size_t nSteps = 1 + Below(3);
    for (std::size_t i = 0; i < nSteps; ++i) {
        switch (Below(bBoxes ? 6 : 5)) {
            case 0:
            case 1:
                Flip(str);
                break;
            case 2:
                Cut(str);
                break;
            case 3:
                Inflate(str, bBoxes);
                break;
            case 4:
                Repeat(str);
                break;
            default:
                Nest(str);
                break;
        }
    }
    return str;
}

void CMutator::Flip(std::string& str) {
    const std::size_t nBytes = 1 + Below(8);
    for (std::size_t i = 0; i < nBytes && !str.empty(); ++i) {
        // The right side is evaluated first (C++17), so the value is drawn before the position; it
        // may equal the old byte.
        str[Below(str.size())] = static_cast<char>(Below(256));
    }
}

void CMutator::Cut(std::string& str) {
    str.resize(Below(str.size() + 1));
}

void CMutator::Inflate(std::string& str, bool bBoxes) {
    static const std::uint32_t kSizes[] = {0, 1, 7, 0x7fffffff, 0xfffffff0, 0xffffffff, 0x10000, 0x100000};
    const std::uint32_t nSize = kSizes[Below(std::size(kSizes))];
    // The last start leaves room for four bytes: a file of 10 bytes gives 0 to 6.
    std::size_t nAt = str.size() < 4 ? 0 : Below(str.size() - 3);
    if (bBoxes) {
        const std::vector<std::size_t> starts = BoxStarts(str);
        if (!starts.empty() && Below(2) == 0) {
            nAt = starts[Below(starts.size())];
        }
    }
    if (str.size() >= nAt + 4) {
        str.replace(nAt, 4, Be32(nSize));
    }
}

void CMutator::Nest(std::string& str) {
    // Wrap the file's last box in many boxes of a kind a reader descends into.
    static const char* const kTypes[] = {"moov", "trak", "meta", "iprp", "ipco", "udta", "mdia", "minf"};
    const std::vector<std::size_t> starts = BoxStarts(str);
    if (starts.empty()) {
        return;
    }
    const std::size_t nAt = starts.back();
    std::string strInner = str.substr(nAt);
    const char* pszType = kTypes[Below(std::size(kTypes))];
    const std::size_t nLevels = 1 + Below(Below(2) == 0 ? 8 : 20000);
    std::string strHeaders;
    strHeaders.reserve(nLevels * 8);
    for (std::size_t i = 0; i < nLevels; ++i) {
        // Each size counts its own header and all that is inside it: three levels around 100 bytes
        // give 124, 116 and 108.
        strHeaders += Be32(static_cast<std::uint32_t>(8 * (nLevels - i) + strInner.size())) + pszType;
    }
    str = str.substr(0, nAt) + strHeaders + strInner;
}

void CMutator::Repeat(std::string& str) {
    if (str.empty()) {
        return;
    }
    const std::size_t nFrom = Below(str.size());
    // nFrom is below the size, so at least one byte is left to take.
    const std::size_t nLength = 1 + Below(std::min<std::size_t>(str.size() - nFrom, 4096));
    const std::string strPart = str.substr(nFrom, nLength);
    const std::size_t nCopies = 1 + Below(16);
    std::string strRepeated;
    for (std::size_t i = 0; i < nCopies; ++i) {
        strRepeated += strPart;
    }
    str.insert(Below(str.size() + 1), strRepeated);
}

}  // namespace kelvaro::test
