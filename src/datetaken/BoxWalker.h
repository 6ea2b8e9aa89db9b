#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "datetaken/ByteSource.h"
#include "datetaken/TakenOutcome.h"

namespace kelvaro {

// The boxes of ISO base media files (MP4, QuickTime, HEIF) as the parsers of our own read them.

// How many boxes one level may hold before the file counts as made to keep a reader busy.
inline constexpr int kMaxBoxesPerLevel = 4096;

inline std::uint32_t Be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline std::uint64_t Be64(const unsigned char* p) {
    return (std::uint64_t{Be32(p)} << 32) | Be32(p + 4);
}

struct CBox {
    std::uint64_t nStart = 0;  // where its header begins
    std::uint64_t nBody = 0;   // where its contents begin
    std::uint64_t nEnd = 0;    // one past its last byte, within its parent
    char type[4] = {};
    bool Is(const char* pszType) const { return std::memcmp(type, pszType, 4) == 0; }
};

// Reads boxes of one file, and remembers why it stopped when it had to.
class CBoxWalker {
public:
    explicit CBoxWalker(CByteSource& source) : m_source(source) {}

    ETakenOutcome Failure() const { return m_failure; }

    // The box whose header begins at nAt, within a parent that ends at nLimit. A box that
    // claims to run past its parent is cut at the parent's end (a file cut short still has
    // its first boxes). False, with the failure set, where no box can begin there.
    bool Header(std::uint64_t nAt, std::uint64_t nLimit, CBox& box) {
        unsigned char header[16];
        if (nLimit - nAt < 8) {
            return Fail(ETakenOutcome::Damaged);
        }
        if (!Bytes(nAt, 8, header)) {
            return false;
        }
        std::uint64_t nSize = Be32(header);
        box.nStart = nAt;
        box.nBody = nAt + 8;
        std::memcpy(box.type, header + 4, 4);
        if (nSize == 1) {
            // A 64-bit size follows the type (an mdat of more than 4 GiB, or any box at all).
            if (nLimit - nAt < 16) {
                return Fail(ETakenOutcome::Damaged);
            }
            if (!Bytes(nAt + 8, 8, header + 8)) {
                return false;
            }
            nSize = Be64(header + 8);
            box.nBody = nAt + 16;
        } else if (nSize == 0) {
            nSize = nLimit - nAt;  // to the end of its parent
        }
        if (nSize < box.nBody - nAt) {
            return Fail(ETakenOutcome::Damaged);
        }
        box.nEnd = nSize > nLimit - nAt ? nLimit : nAt + nSize;
        return true;
    }

    // Exactly n bytes at nAt. False, with the failure set, when the file ends first or the
    // source refuses.
    bool Bytes(std::uint64_t nAt, std::size_t n, unsigned char* pOut) {
        return m_source.ReadExactly(nAt, n, pOut, m_failure);
    }

    // The contents of a box, when it is no larger than nMax.
    bool Body(const CBox& box, std::uint64_t nMax, std::string& strBody) {
        const std::uint64_t nLength = box.nEnd - box.nBody;
        if (nLength > nMax) {
            return Fail(ETakenOutcome::TooLarge);
        }
        strBody.resize(static_cast<std::size_t>(nLength));
        return nLength == 0 || Bytes(box.nBody, strBody.size(), reinterpret_cast<unsigned char*>(strBody.data()));
    }

    bool Fail(ETakenOutcome failure) {
        m_failure = failure;
        return false;
    }

private:
    CByteSource& m_source;
    ETakenOutcome m_failure = ETakenOutcome::NoDate;
};

}  // namespace kelvaro
